// The control module's own windows besides the control: the about box (dialog 1), the
// property page's window (dialog 200) and the frame the Properties verb shows the pages in.
// They are built from the module's window classes: a dialog class, static texts (an icon
// static draws the control's picture) and push buttons, which tell their parent with
// WM_COMMAND (BN_CLICKED). The classes are removed when the module unloads.
//
// Threads: everything here runs on the caller's UI thread; the modal runs pump its messages.
#pragma once

#include <string>
#include <vector>

#include "com/com.h"
#include "win32/messages.h"
#include "win32/window.h"

namespace scenecontrol {

// Resources of the module.
inline constexpr UINT IDS_SCENECONTROL = 1;
inline constexpr UINT IDS_SCENECONTROL_PPG = 2;
inline constexpr UINT IDS_SCENECONTROL_PPG_CAPTION = 200;
inline constexpr UINT IDD_ABOUTBOX_SCENECONTROL = 1;
inline constexpr UINT IDD_PROPPAGE_SCENECONTROL = 200;
inline constexpr char kControlTypeName[] = "Scenecontrol Control";     // string 1
inline constexpr char kPropPageName[] = "Scenecontrol Property Page";  // string 2
inline constexpr char kPropPageCaption[] = "常规";                     // string 200
inline constexpr char kVerbProperties[] = "&Properties...";
inline constexpr char kAboutCaption[] = "About Scenecontrol Control";
inline constexpr char kAboutVersion[] = "Version 1.0";
inline constexpr char kPropPageNote[] = "The control has no properties to set.";

// Child ids of the dialogs.
inline constexpr int IDC_ABOUT_ICON = 100;
inline constexpr int IDC_ABOUT_NAME = 101;
inline constexpr int IDC_ABOUT_VERSION = 102;
inline constexpr int IDC_PROPPAGE_NOTE = 201;
inline constexpr int IDC_FRAME_TAB = 300;

inline constexpr char kDialogClass[] = "ScenecontrolDialog";
inline constexpr char kStaticClass[] = "ScenecontrolStatic";
inline constexpr char kButtonClass[] = "ScenecontrolButton";
// Static style that draws the control's picture in place of a text.
inline constexpr DWORD SS_ICON = 0x3;

bool EnsureDialogClasses();
void RemoveDialogClasses();

// Shows the about box over `owner` (which is disabled meanwhile) until OK, Enter, Escape or
// its close: IDOK or IDCANCEL, -1 when it could not be made.
int RunAboutBox(HWND owner);

// The property page's window: dialog 200 as a hidden child of `parent` over `rect`.
HWND CreatePropPageWindow(HWND parent, const RECT& rect);
// Its size in pixels (the template's dialog units).
SIZE PropPageSize();

// Shows the pages of `object` modally in a frame captioned `caption`, each page made by its
// class through the registry. OK applies the pages that have changes. S_OK after OK or
// Cancel; the failure of making a page otherwise.
HRESULT ShowPropertyFrame(HWND owner, const std::string& caption, IUnknown* object,
                          const std::vector<CLSID>& pages);

}  // namespace scenecontrol
