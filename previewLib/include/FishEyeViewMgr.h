// CFishEyeViewMgr: the fisheye side of one tile of a fisheye wall. It owns the tile's
// correction sub-port (CFishEyeLogic), keeps the boxes that show on the main tile where each
// PTZ view looks, lets the user draw, move and resize the selected box, turns drags and the
// wheel on a view into view moves, and draws the selected box and the view number.
//
// Threads: every operation on the host's UI thread. The drawing (DrawOnVideo, and the
// sub-port's drawing) runs on the play library's render thread; the box map is guarded by a
// lock, the other fields are single words read there without one.
#pragma once

#include <atomic>
#include <map>
#include <memory>

#include "FishEyeLogic.h"
#include "krt/krt.h"
#include "win32/types.h"

// A box as fractions of the picture.
struct FishEyeBox {
    int id = 0;
    float left = 0, right = 0, top = 0, bottom = 0;
};

class CFishEyeViewMgr;
// The user changed something: kind 0, box `id` was drawn, moved or resized (data = left,
// right, top, bottom; size 16); kind 1, PTZ view `id` was moved (data = x, y of its new
// centre; size 8).
typedef void (*FishEyeViewChangeCB)(CFishEyeViewMgr* mgr, int kind, int id, const float* data, int size,
                                    void* user);

class CFishEyeViewMgr {
  public:
    // Text and line colour of the boxes and view numbers.
    static constexpr COLORREF kColor = 0x38D6FE;
    // The smallest box, in pixels.
    static constexpr int kMinBoxPixels = 20;

    CFishEyeViewMgr() = default;
    // Closes the sub-port and forgets every box.
    ~CFishEyeViewMgr();
    CFishEyeViewMgr(const CFishEyeViewMgr&) = delete;
    CFishEyeViewMgr& operator=(const CFishEyeViewMgr&) = delete;

    // Makes the sub-port object on `wnd`; a second creation is refused (false).
    bool Create(HWND wnd);
    // Opens the sub-port on `playport` into the manager's window and starts drawing over it.
    bool Open(int playport, bool reopen, int placetype, int correcttype);
    void Close();
    // A new window for the manager and its open sub-port.
    void SetWnd(HWND wnd);
    HWND GetWnd() const { return m_wnd; }
    CFishEyeLogic* Logic() const { return m_logic.get(); }
    int GetCorrectType() const { return m_correctType; }

    void SetDrawEnable(bool enable) { m_drawEnabled = enable; }
    void SetChangeCallBack(FishEyeViewChangeCB callback, void* user);
    void SetViewId(int id) { m_viewId = id; }
    int GetViewId() const { return m_viewId; }
    void SetSelBox(int id) { m_selBox = id; }
    int GetSelBox() const { return m_selBox; }

    // Box storage.
    void SetBox(const FishEyeBox& box);      // adds, or replaces the box with its id
    bool ReplaceBox(const FishEyeBox& box);  // only when a box with its id exists
    bool FindBox(int id, FishEyeBox* out) const;
    void GetBoxes(std::map<int, FishEyeBox>* out) const;
    void ClearBoxes();

    // Another tile's view changed: kind 0 with a box (16 bytes) points this PTZ view at the
    // box's centre; kind 1 with a point (8 bytes) centres box `id` there, kept inside the
    // picture. False for anything else, a missing box or without a sub-port object.
    bool MoveView(int kind, int id, const float* data, int size);

    // A mouse message of the tile (512..522, lParam the cursor in screen coordinates).
    void OnMouseMsg(unsigned message, int wParam, int lParam);
    // Draws the selected box into the tile's video picture.
    void DrawOnVideo(HDC dc, const RECT& rect);

    // The box in pixels of a width x height surface: floor for left and top, ceil for right
    // and bottom.
    static RECT BoxToPixels(const FishEyeBox& box, int width, int height);
    // The part of the selected box under a client point: 0 outside (more than 2 pixels off)
    // or without a selected box, 1 inside, 2..5 the left, right, top, bottom edge, 6..9 the
    // top-left, top-right, bottom-left, bottom-right corner.
    int HitZone(POINT client) const;

  private:
    static void SubPortDraw(HDC dc, int width, int height, void* user);
    void DrawSelectedBox(HDC dc, int width, int height, bool onSubPort);
    void DrawViewId(HDC dc, int width, int height);
    void UpdateDragRect(POINT point, int dx, int dy);
    void CommitBox();
    void PtzDrag(int dx, int dy);
    RECT ClientRect() const;
    static void SetZoneCursor(int zone);

    std::unique_ptr<CFishEyeLogic> m_logic;
    HWND m_wnd = nullptr;
    std::atomic<bool> m_drawEnabled{true};
    int m_correctType = VPLAY_FEC_CORRECT_PANORAMA_FULL;
    FishEyeViewChangeCB m_changeCB = nullptr;
    void* m_changeUser = nullptr;
    int m_pressZone = -1;
    int m_dragMode = -1;
    std::atomic<bool> m_buttonDown{false};
    POINT m_press{0, 0};
    POINT m_last{0, 0};
    // The drag rectangle, read by the render thread while the button is down.
    std::atomic<int> m_dragLeft{0}, m_dragTop{0}, m_dragRight{0}, m_dragBottom{0};
    std::atomic<int> m_selBox{-1};
    std::atomic<int> m_viewId{-1};
    std::map<int, FishEyeBox> m_boxes;
    mutable KRT_Mutex m_boxLock;
};
