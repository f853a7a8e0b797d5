// Skindialog: the dialog base of client modules that draw their whole user interface with
// the skin engine. A derived dialog gets an empty dialog window (popup or child) from this
// library's own templates, builds a skin surface on it, finds skin controls and resources by
// name, sets their texts, and receives every skin notification and every life-cycle event of
// the window as a call of a virtual hook. Every hook is empty by default; all behaviour lives
// in the derived class.
//
// Ownership: the skin belongs to the caller (never closed here); the surface belongs to the
// skin engine (it goes with the window or the skin, never released here).
//
// Threads: everything runs on the thread that owns the dialog's window; no locks.
#pragma once

#include "mfc/afxwin.h"
#include "mfc/runtime_class.h"
#include "velum/Velum.h"

// Messages of the dialog's own (outside the skin engine's notifications).
enum : UINT {
    // A derived class's message: its result is what __OnCustomMessage returns.
    WM_SKINDIALOG_CUSTOM = 0x7FFF,
};

// The library's dialog templates: hidden, at 0,0, 316 x 182 dialog units, no controls.
enum : UINT {
    IDD_SKINDIALOG_POPUP = 101,
    IDD_SKINDIALOG_CHILD = 102,
};

class Skindialog : public CDialog {
    DECLARE_DYNAMIC(Skindialog)

  public:
    // Keeps `parent` and `skin` (either may be null) and prepares the popup template for a
    // modal run (DoModal). Creates no window.
    explicit Skindialog(HWND parent = nullptr, IDUIRes* skin = nullptr);
    // Forgets parent, skin and surface; releases neither the surface nor the skin.
    ~Skindialog() override;

    // Creates the dialog modeless and hidden under `parent`: a popup when `popup` is non-zero,
    // else a child. Keeps parent and skin. Non-zero on success.
    virtual int CreateWnd(HWND parent, IDUIRes* skin, int popup);

    // ---- Life-cycle hooks ----
    // The result of WM_SKINDIALOG_CUSTOM.
    virtual int __OnCustomMessage(UINT wParam, unsigned long lParam);
    // After the window is made (WM_CREATE): where a derived class builds its surface.
    virtual void __InitWnd();
    // When the window is destroyed, before the base's own handling.
    virtual void __UnInitWnd();
    // After the window's size changed.
    virtual void __OnSizeChanged();
    virtual void __OnTimerEvent(UINT id);
    // Enter, Escape and the close command: the dialog stays open unless the hook ends it.
    virtual void __OnOK();
    virtual void __OnCancel();
    // Every message that reaches default processing (no handler of the map took it).
    virtual void __DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // ---- Skin notification hooks (the arguments as the engine carries them) ----
    virtual void __OnLButtonDown(ISkinObjResBase* object);
    virtual void __OnLButtonUp(ISkinObjResBase* object);
    virtual void __OnLButtonDblClick(ISkinObjResBase* object);
    virtual void __OnMouseEnter(ISkinObjResBase* object);
    virtual void __OnMouseLeave(ISkinObjResBase* object);
    virtual void __OnCmdMouseLeave(ICmdButton* button);
    virtual void __OnRadioChange(IRadioBox* radio, int value);
    virtual void __OnCheckChange(IDUICheckBox* check, DUICHECKBOX_VALUE value);
    virtual void __OnTabSelChanged(unsigned newIndex, int oldIndex);
    virtual void __OnTabItemClosed(unsigned long item, int value);
    virtual void __OnTabItemDblClick(unsigned long item, int value);
    virtual void __OnLVNotify(DUILVNotifyInfo* info);
    virtual void __OnLVHeaderItemMove(IDUIHeaderCtrl* header);
    virtual void __OnCBSelChange(IDUIComboBox* combo);
    virtual void __OnCBButtonClick(IDUIComboBox* combo);
    virtual void __OnEditChange(IDUIEditCtrl* edit);
    virtual void __OnEditSetFocus(IDUIEditCtrl* edit);
    virtual void __OnEditKillFocus(IDUIEditCtrl* edit);
    virtual void __OnEditPreReturn(IDUIEditCtrl* edit);
    virtual void __OnTreeLButtonUp(IDUISimpleTree* tree, unsigned item);
    virtual void __OnTreeRButtonUp(IDUISimpleTree* tree, unsigned item);
    virtual void __OnTreeItemCheck(IDUISimpleTree* tree, unsigned item);
    virtual void __OnTreeItemChange(IDUISimpleTree* tree, unsigned item);
    virtual void __OnTreeRButtonDown(IDUISimpleTree* tree, unsigned item);
    virtual void __OnTreeLButtonDBClick(IDUISimpleTree* tree, unsigned item);
    virtual void __OnTreeMouseMove(IDUISimpleTree* tree, unsigned item);
    virtual void __OnTreeCustomClick(DUITreeTool_MsgInfo* info);
    virtual void __OnTreeUpdateItem(IDUITreeItem** item, int value);
    virtual void __OnSliderThumbTrack(IDUISliderbar* slider, int position);
    virtual void __OnSliderLButtonDown(IDUISliderbar* slider, int position);
    virtual void __OnSliderLButtonUp(IDUISliderbar* slider, int position);
    virtual void __OnSplitterMouseDown(IDUISplitter* splitter);
    virtual void __OnSplitterMouseMove(IDUISplitter* splitter);
    virtual void __OnSplitterMouseUp(IDUISplitter* splitter);

    // A second entry of the default window procedure, with the same behaviour.
    virtual LRESULT DefWindowProcA(UINT message, WPARAM wParam, LPARAM lParam);

    // ---- Notification handlers of the message map: each calls its hook and returns 0 ----
    LRESULT OnDUILButtonDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUILButtonUp(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUILButtonDblClick(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUIMouseEnter(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUIMouseLeave(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUICmdMouseLeave(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUIRadioChange(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUICheckChange(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUITabSelChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUITabItemClosed(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUITabItemDblClick(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUILVNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUILVHeaderItemMove(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUICBSelChange(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUICBButtonClick(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUIEditChange(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUIEditSetFocus(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUIEditKillFocus(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUIEditPreReturn(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUITreeLButtonUp(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUITreeRButtonUp(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUITreeItemCheck(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUITreeItemChange(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUITreeRButtonDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUITreeLButtonDBClick(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUITreeMouseMove(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUITreeCustomClick(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUITreeUpdateItem(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUISliderThumbTrack(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUISliderLButtonDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUISliderLButtonUp(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUISplitterMouseDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUISplitterMouseMove(WPARAM wParam, LPARAM lParam);
    LRESULT OnDUISplitterMouseUp(WPARAM wParam, LPARAM lParam);
    LRESULT OnCustomMessage(WPARAM wParam, LPARAM lParam);

  protected:
    // ---- Accessors for derived classes ----
    // Texts are narrow strings in the ANSI code page; null and "" both mean an empty text.

    // Builds the skin's surface `caption` on this dialog's window and keeps it (null when
    // the skin fails). Without a skin or a caption: null, and the kept surface stays.
    IDirectUI* __CreateDirectUI(const char* caption);
    // The control `caption`: inside `parent` when given (which gets selected), else on the
    // kept surface. Null for a null caption, no surface, or no such control.
    IDUIControlBase* __GetControlObject(const char* caption, IDUIControlBase* parent);
    // Skin resources by name; null without a skin or a name, or when the skin has none.
    IDUICursor* __GetCursorObject(const char* name);
    IDUITextStyle* __GetTextStyleObject(const char* name);
    IDUIImageBase* __GetImageObject(const char* name);
    IDUIPopupMenu* __GetPopupMenuObject(const char* name);
    // A new bitmap of the whole image `name` (the caller deletes it), null when there is
    // no such image.
    HBITMAP __GetImageHBitmap(const char* name);

    // Text setters: the control's text, and its tooltip the same text when `tip` is
    // non-zero, else empty. Nothing for a null caption or text, or an unknown control.
    void __SetStaticText(const char* caption, const char* text, int tip);
    void __SetButtonText(const char* caption, const char* text, int tip);
    void __SetCheckBoxText(const char* caption, const char* text, int tip);
    void __SetRadioBoxText(const char* caption, const char* text, int tip);
    // The cue text an empty edit shows.
    void __SetEditDefaultText(const char* caption, const char* text, int tip);
    // The text of item `item` of a tab control; nothing when it has no such item.
    void __SetTabCtrlItemText(const char* caption, const char* text, int item, int tip);

    // Default processing: __DefWindowProc first, then the base's.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    int OnCreate(LPCREATESTRUCT create) override;
    void OnDestroy() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnTimer(UINT_PTR id) override;
    // Only the hooks: the dialog is not ended.
    void OnOK() override;
    void OnCancel() override;

    HWND m_hParentWnd = nullptr;
    IDUIRes* m_pSkinRes = nullptr;
    IDirectUI* m_pDirectUI = nullptr;

  private:
    void SetTextAndTip(const char* caption, const char* text, int tip, bool radio);
};
