// CPreviewDlg: the wall's callbacks and the dialog's messages.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "HostLog.h"
#include "HostMessages.h"
#include "LableDlg.h"
#include "MultiLanHelper.h"
#include "PreviewDlg.h"
#include "PreviewDlgShared.h"
#include "mainframe.pb.h"
#include "win32/codepage.h"

using namespace previewdlg;

namespace {

// Null text gives an empty string, so a null result means only that memory ran out. The copy
// travels as a message's wParam or lParam. Once posted it belongs to the handler, which frees it
// through unique_ptr<char[]>; if the post fails, the caller must delete[] it.
char* HeapCopy(const char* text) {
    const size_t length = text ? std::strlen(text) : 0;
    char* copy = new (std::nothrow) char[length + 1];
    if (copy) {
        if (length) std::memcpy(copy, text, length);
        copy[length] = 0;
    }
    return copy;
}

// The PTZ command and action of a window's PTZ code (action 0 starts, 1 stops).
struct PtzAction {
    int command;
    int action;
};
PtzAction PtzActionOf(long code) {
    // Each command owns two neighbouring codes, the start and then the stop. 0x2100001 gives n =
    // 0, command 25, action 0; 0x2100002 gives n = 1, command 25, action 1; the last, 0x2100010,
    // gives n = 15, commands[7] = 23, action 1. Reordering the table changes what the codes do.
    static const int commands[] = {25, 21, 26, 24, 28, 22, 27, 23};
    if (code >= 0x2100001 && code <= 0x2100010) {
        const long n = code - 0x2100001;
        return {commands[n / 2], static_cast<int>(n % 2)};
    }
    // These codes lie outside the pair scheme: 11 and 12 have their stops three codes after their
    // starts, and 99 and 301 have a start only.
    switch (code) {
        case 0x2100011:
            return {11, 0};
        case 0x2100012:
            return {12, 0};
        case 0x2100013:
            return {99, 0};
        case 0x2100014:
            return {11, 1};
        case 0x2100015:
            return {12, 1};
        case 4048:
            return {301, 0};
        default:
            return {0, 0};
    }
}

// The snapshot tip's entry for the wall's report "path|camera code". A report without a path
// (the tile had no picture yet, or the file could not be kept) says so in words: the camera's
// code alone would stand where a picture's name goes, with nothing to open.
std::string SnapTipText(const std::string& report) {
    // A '|' at position 0 means the path half is empty: "|cam1" gets the words put in front, while
    // "a.jpg|cam1" passes through unchanged.
    if (report.find('|') != 0) return report;
    return LanText("LAN_SNAP_NOTHING_SAVED") + report;
}

}  // namespace

// ---- the wall's callbacks

void CALLBACK CPreviewDlg::BusinessMsgExFunc(int window, int code, const char* text, long param1, long param2,
                                             const char* text2, long user) {
    auto* dlg = reinterpret_cast<CPreviewDlg*>(user);
    if (!dlg) return;
    if (code == BUSINES_MSG_START_PREVIEW) {
        HOST_LOG(3, "CPreviewDlg::BusinessMsgExFunc", "BUSINES_MSG_START_PREVIEW");
        dlg->PostMessage(WM_PREVIEW_STARTED, static_cast<WPARAM>(window), 0);
        return;
    }
    // Builds the "text|text2" report on the heap, a null half becoming empty, so the '|' is there
    // even when both are missing. The callback's own strings are not relied on after it returns.
    // The result is null when memory runs out, which the handlers test for.
    auto joined = [&] {
        auto* s = new (std::nothrow) std::string(text ? text : "");
        if (s) *s += std::string("|") + (text2 ? text2 : "");
        return s;
    };
    // A posted string belongs to its message handler. When the post fails no handler will run, so
    // it is deleted here.
    auto post = [&](UINT message, WPARAM wParam, std::string* s) {
        if (!dlg->PostMessage(message, wParam, reinterpret_cast<LPARAM>(s))) delete s;
    };
    switch (code) {
        case BUSINES_MSG_SNAP_DONE:
            // With param1 equal to 1 no tip is shown and the file goes to HandOverSnapshot on this
            // thread. That call returns before kSnapReported is posted below, so the hand-over of
            // one picture comes before the message that lets the next be taken.
            if (param1 != 1)
                post(WM_PREVIEW_SNAPDONE, static_cast<WPARAM>(param2), joined());
            else
                dlg->HandOverSnapshot(window, text);
            // A picture of an explicit path (param2 0) lets the next one be taken.
            if (param2 == 0) dlg->PostMessage(kSnapReported, param1 == 1 && text && *text ? 1 : 0, 0);
            break;
        case BUSINES_MSG_RECORD:
            post(WM_PREVIEW_RECORDMSG, static_cast<WPARAM>(window), joined());
            break;
        case BUSINES_MSG_PLAY_END:
            // The window whose play ended, with the token of the start it belongs to.
            dlg->PostMessage(kPlayEndedOnUi, static_cast<WPARAM>(window), static_cast<LPARAM>(param1));
            break;
        case BUSINES_MSG_PLAY_FAILED:
            // The window whose play failed; the tile has stopped it itself.
            dlg->PostMessage(WM_PREVIEW_CLOSEONE, static_cast<WPARAM>(window), 0);
            break;
        case BUSINES_MSG_PTZ_FAILED:
            dlg->PostMessage(WM_PREVIEW_PTZFAILED, 0, 0);
            break;
        default:
            break;
    }
}

// Turns a tile's window messages into posted PTZ codes, with `text` as the camera code. It touches
// m_ptzBoxes without a lock, so it must run on the UI thread, where OnPTZMsg empties that queue.
int CALLBACK CPreviewDlg::WindowMsgFunc(int message, unsigned, long lParam, const char* text, long user) {
    auto* dlg = reinterpret_cast<CPreviewDlg*>(user);
    if (!dlg) return 0;
    // True only when the message has been posted and owns the copy of the camera code; otherwise
    // nothing is left allocated.
    auto postPtz = [&](long code) {
        char* copy = HeapCopy(text);
        if (!copy) return false;
        if (dlg->PostMessage(WM_PREVIEW_PTZMSG, reinterpret_cast<WPARAM>(copy), code)) return true;
        delete[] copy;
        return false;
    };
    if (message >= 0x2100000 && message <= 0x2100015) {
        // The 3D box comes with its corners, which the tile has scaled to 0..255 of its video:
        // they wait here, in the order of the codes, for the code's message.
        const int* box = message == PTZ_WND_3D_POSITION ? reinterpret_cast<const int*>(lParam) : nullptr;
        // The box is queued only if its code was really posted. A box without a message would stay
        // at the front and be taken for the next 3D code, shifting every later pair. Queuing after
        // the post is in time because the handler runs on this same thread, after this function
        // returns.
        if (postPtz(message) && box) dlg->m_ptzBoxes.push_back({box[0], box[1], box[2], box[3]});
    } else if (message == WM_LBUTTONDOWN) {
        // The click message goes first: OnWndClick must store the cursor position before OnPTZMsg
        // handles code 4048 and scales that point. In the other order the camera would aim at the
        // previous click.
        dlg->PostMessage(WM_PREVIEW_WNDCLICK, 0, 0);
        if (dlg->m_wall.GetEagleMode()) postPtz(4048);
    }
    return 0;
}

// Decides whether a toolbar button may act, and posts the work that the dialog has to do for it. A
// refusal returns false, for the folder, 3D, eagle-eye and switch checks together with a tip that
// gives the reason. Buttons not listed are allowed.
bool CALLBACK CPreviewDlg::ToolBarMsgExFunc(int buttonId, bool, long, const char* text, int window,
                                            void* user) {
    auto* dlg = static_cast<CPreviewDlg*>(user);
    if (!dlg) return false;
    const std::string code = text ? text : "";
    // The tip is posted, not shown from within the toolbar's call. `kind` selects the sort of tip
    // in OnShowTip, which also frees the string.
    auto tip = [&](int kind, const std::string& message) {
        auto* s = new (std::nothrow) std::string(message);
        if (s && !dlg->PostMessage(WM_PREVIEW_SHOWTIP, kind, reinterpret_cast<LPARAM>(s))) delete s;
    };
    std::string message;
    switch (buttonId) {
        case 13:
            if (dlg->m_fishEyeMode) dlg->PostMessage(WM_PREVIEW_EXITFISHEYE, 0, 0);
            return true;
        case 1009:
            dlg->PostMessage(WM_PREVIEW_REPORTSEL, 0, 0);
            return true;
        case 10:
            if (dlg->CheckRecordFolder(message)) return true;
            tip(1, message);
            return false;
        case 12:
        case 17:
            if (dlg->CheckSnapFolder(message)) return true;
            tip(0, message);
            return false;
        case 22:
            if (dlg->IsNationalCamera(code)) {
                tip(2, LanText("LAN_NATIONAL_NOT_SUP_3D"));
                return false;
            }
            dlg->PostMessage(WM_PREVIEW_3DZOOM, 0, 0);
            return true;
        case 207:
            dlg->PostMessage(WM_PREVIEW_ADDLABELEX, 0, 0);
            return true;
        case 21: {
            char* copy = HeapCopy(code.c_str());
            if (!copy) return false;
            if (!dlg->PostMessage(WM_PREVIEW_FISHEYE, static_cast<WPARAM>(window),
                                  reinterpret_cast<LPARAM>(copy)))
                delete[] copy;
            return true;
        }
        case 1007:
        case 6: {
            bool allowed = true;
            {
                // The cache holds raw pointers that other code may replace or drop, so the block
                // is read only under the lock. Just the boolean leaves this scope, and the tip is
                // posted after the lock is released.
                std::lock_guard<std::mutex> lock(dlg->m_cacheLock);
                auto it = dlg->m_previewCache.find(code);
                const PreviewParamBlock* block = it == dlg->m_previewCache.end() ? nullptr : it->second;
                // A camera that is not cached is treated in opposite ways: button 1007 is refused,
                // since it needs a known kind 2, while button 6 is allowed, since nothing known
                // forbids it. The comparison takes in the terminator, so "db33" matches but
                // "db331" does not.
                if (buttonId == 1007)
                    allowed = block && block->cameraKind == 2 && block->eagleEyeKind != 1;
                else
                    allowed = !block || (!block->cascade && std::strncmp(block->protocol, "db33", 32) != 0);
            }
            if (!allowed)
                tip(4, LanText(buttonId == 1007 ? "LAN_ZEB_PREVIEW_TOOLBAR_MSGNOEAGLEYE"
                                                : "LAN_DOWNLOAD_CAS_FORBID_SWITCH"));
            return allowed;
        }
        default:
            return true;
    }
}

// ---- messages

BOOL CPreviewDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Stays 0 for the messages whose handlers return nothing.
    LRESULT r = 0;
    switch (message) {
        case kStartOnUi: {
            // The message owns the block, so it is wrapped first and freed on leaving the case;
            // StartOnUiThread gets only a reference and must copy what it keeps.
            std::unique_ptr<PreviewParamBlock> block(reinterpret_cast<PreviewParamBlock*>(lParam));
            if (block) StartOnUiThread(*block);
            break;
        }
        case kTipOnUi:
            r = OnShowTip(wParam, lParam);
            break;
        case kSnapOnUi:
            r = OnSnapOnUiThread(lParam);
            break;
        case kSnapReported:
            OnSnapshotReported(wParam != 0);
            break;
        case kPlayEndedOnUi:
            OnPlayEnded(static_cast<int>(wParam), static_cast<int>(lParam));
            break;
        case WM_PREVIEW_STOPALL:
            r = OnStopAll();
            break;
        case WM_PREVIEW_RECORDALL:
            r = OnRecordAll(wParam);
            break;
        case WM_PREVIEW_SNAPALL:
            r = OnSnapAll(wParam);
            break;
        case WM_PREVIEW_AUTOSIZE: {
            // The message carries no state: it flips whatever the wall has now, and the toolbar is
            // then set to the same value so the two agree.
            int on = m_wall.IsAutoSize() ? 0 : 1;
            m_wall.SetAutoSize(on);
            m_toolBar.SetAdaptiveState(on);
            break;
        }
        case WM_PREVIEW_LAYOUT:
            r = OnLayoutChange(wParam);
            break;
        case WM_PREVIEW_FULLSCREEN:
            r = OnFullScreen(wParam);
            break;
        case WM_PREVIEW_STARTED:
            r = OnStartPreviewResult(wParam);
            break;
        case WM_PREVIEW_SNAPDONE: {
            // Wrapped before the tip manager is tested, so the string is freed even when there is
            // nowhere to show it.
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
            if (m_pMsgTip && text)
                m_pMsgTip->AddSnapTip(static_cast<int>(wParam), SnapTipText(*text).c_str());
            break;
        }
        case WM_PREVIEW_RECORDMSG: {
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
            if (m_pMsgTip && text) m_pMsgTip->AddRecordTip(static_cast<int>(wParam), *text);
            // One window's report does not mean that the others have stopped. The button goes off
            // only when the whole wall has ceased recording.
            if (!m_wall.IsRecording()) m_toolBar.SetRecordState(0);
            break;
        }
        case WM_PREVIEW_CLOSEONE:
            r = OnCloseOne(wParam, lParam);
            break;
        case WM_PREVIEW_WNDCLICK:
            OnWndClick();
            break;
        case WM_PREVIEW_PTZMSG:
            r = OnPTZMsg(wParam, lParam);
            break;
        case WM_PREVIEW_SHOWTIP:
            r = OnShowTip(wParam, lParam);
            break;
        case WM_PREVIEW_DISKLOW:
            r = OnDiskLow();
            break;
        case WM_PREVIEW_ADDLABEL:
            r = OnAddLabel(false);
            break;
        case WM_PREVIEW_FISHEYE:
            r = OnFishEye(wParam, lParam);
            break;
        case WM_PREVIEW_ADDLABELEX:
            r = OnAddLabel(true);
            break;
        case WM_PREVIEW_EXITFISHEYE:
            LeaveFishEye();
            break;
        case WM_PREVIEW_REPORTSEL:
            ReportSelWnd();
            break;
        case WM_PREVIEW_3DZOOM:
            break;
        case WM_PREVIEW_PTZFAILED:
            // "PTZ control failed": the tip takes its text in the ANSI code page.
            if (m_pMsgTip) m_pMsgTip->AddPTZTip(0, win32::WideToAnsi(L"云台控制失败"));
            break;
        case WM_PREVIEW_SELWNDINFO:
            r = OnSelWndInfo(wParam);
            break;
        case WM_PREVIEW_SET3DMODE:
            r = OnSet3DModeMsg(wParam, lParam);
            break;
        // Returns before the assignment below, so the base class's own result is not overwritten
        // with 0.
        default:
            return CDialog::OnWndMsg(message, wParam, lParam, result);
    }
    if (result) *result = r;
    return TRUE;
}

void CPreviewDlg::DisableWallButtons() {
    m_toolBar.EnableCloseAll(FALSE);
    m_toolBar.EnableRecord(FALSE);
    m_toolBar.EnableSnapshot(FALSE);
    m_toolBar.EnableLabel(FALSE);
}

// Fisheye mode is left first, which brings back the normal menu, toolbar and window switching. The
// selection is reported last, so the page hears of the wall as it is after the stop.
LRESULT CPreviewDlg::OnStopAll() {
    if (m_fishEyeMode) LeaveFishEye();
    m_wall.StopAllPrview();
    DisableWallButtons();
    ReportSelWnd();
    return 0;
}

LRESULT CPreviewDlg::OnRecordAll(WPARAM start) {
    std::string message;
    // Without a tip manager the folder is not checked at all. The else branch is therefore reached
    // only with one present and can use it untested.
    if (!m_pMsgTip || CheckRecordFolder(message)) {
        if (start == 1)
            m_wall.StartRecord();
        else if (start == 0)
            m_wall.StopRecord();
        m_toolBar.SetRecordState(static_cast<int>(start));
    } else {
        m_pMsgTip->AddRecordTip(0, message);
        m_toolBar.SetRecordState(0);
    }
    return 0;
}

LRESULT CPreviewDlg::OnSnapAll(WPARAM multi) {
    std::string message;
    // As in OnRecordAll, the folder is checked only when a tip can be shown; a failed check takes
    // no picture.
    if (m_pMsgTip && !CheckSnapFolder(message)) {
        m_pMsgTip->AddSnapTip(0, message);
        return 0;
    }
    m_wall.SnapShot(multi != 0);
    return 0;
}

LRESULT CPreviewDlg::OnLayoutChange(WPARAM layout) {
    m_wall.SetLayoutType(static_cast<int>(layout));
    m_wall.UpdateLayout();
    // Read again after the layout is updated, because OnStartPreviewResult and OnCloseOne check
    // window indexes against this count.
    m_windowCount = static_cast<int>(m_wall.GetWindowCount());
    return 0;
}

LRESULT CPreviewDlg::OnStartPreviewResult(WPARAM window) {
    // These buttons come on whether or not the start succeeded; DisableWallButtons turns them off
    // again once OnCloseOne finds the whole wall idle.
    m_toolBar.EnableRecord(TRUE);
    m_toolBar.EnableLabel(TRUE);
    m_toolBar.EnableSnapshot(TRUE);
    const int index = static_cast<int>(window);
    // This report takes a further message to reach OnSelWndInfo, so the page gets the result event
    // below first and the selection's event after it.
    if (index == m_wall.GetSelWndIndex()) ReportSelWnd();
    if (!m_pParent) return -1;
    // The result describes the window that started, whichever is selected by now.
    const bool plays = index >= 0 && index < m_windowCount && !m_wall.IsWndIdle(index);
    HOST_LOG(3, "CPreviewDlg::OnStartPreviewResult", "window %d %s", index,
             plays ? "plays" : "does not play");
    PostPreviewEvent(plays ? oc::EVENT_PREVIEW_SUC : oc::EVENT_PREVIEW_FAIL, index);
    return 0;
}

void CPreviewDlg::OnPlayEnded(int window, int token) {
    // A start into a tile whose earlier play has not reported its end yet ends that play. Its
    // end, reported as OnCloseOne does, would tell the page that the new start (still
    // connecting) does not play; the new start reports its own result.
    if (token != 0) {
        // Say a tile was started with token 5 and then with 6. The end of 5 finds 6 as the latest
        // and is dropped; the end of 6 matches and is reported. Token 0, or a tile with no
        // recorded start, is reported too. The lookup goes by tile window because indexes change
        // when tiles swap places.
        auto latest = m_tileStarts.find(TileWindow(window));
        if (latest != m_tileStarts.end() && latest->second != token) return;
    }
    OnCloseOne(static_cast<WPARAM>(window), 0);
}

// Tells the page about the wall after a window closed. The event describes the selected window,
// not the closed one, unless nothing plays any more. A zero `stop` means the play has already
// ended and only the report is due.
LRESULT CPreviewDlg::OnCloseOne(WPARAM windowParam, LPARAM stop) {
    const int window = static_cast<int>(windowParam);
    if (stop && window >= 0 && window < m_windowCount)
        m_wall.StopPreviewByIndex(static_cast<unsigned>(window));
    const int selected = m_wall.GetSelWndIndex();
    if (window == selected) ReportSelWnd();
    int type = 0, index = 0;
    if (m_wall.IsAllIdle()) {
        DisableWallButtons();
        // Posted, so the selected window's own event follows the all-idle event sent below.
        PostMessage(WM_PREVIEW_REPORTSEL, 1, 0);
        type = oc::EVENT_ALL_WNDIDLE;
        // Not a wall index: those start at 0, so -10 cannot be mistaken for a window.
        index = -10;
    } else {
        type = m_wall.IsSelWndPlay() ? oc::EVENT_PREVIEW_SUC : oc::EVENT_PREVIEW_FAIL;
        index = selected;
    }
    HOST_LOG(3, "CPreviewDlg::OnCloseOne", "iType = %d,  iWndIdx = %d", type, index);
    PostPreviewEvent(type, index);
    return 0;
}

// Outside those two modes an earlier stored point is left as it was.
void CPreviewDlg::OnWndClick() {
    // In 3D or eagle-eye mode a click is where the camera is to look.
    if (m_wall.Get3DMode() || m_wall.GetEagleMode()) m_clickValid = GetCursorPos(&m_clickPoint) != FALSE;
    ReportSelWnd();
}

// Example: with scale 1000, a click 100 pixels into a cell 400 wide gives x = 250; a point left of
// the cell is clamped to 0. On false, x and y are not written, so the caller's values stand.
bool CPreviewDlg::ClickInSelectedCell(int scale, int* x, int* y) {
    if (!m_clickValid) return false;
    std::vector<HWND> cells;
    m_wall.GetAllWndHwnds(cells);
    const int selected = m_wall.GetSelWndIndex();
    // The selection can be none, or lie beyond the listed cells.
    if (selected < 0 || static_cast<size_t>(selected) >= cells.size()) return false;
    RECT client{};
    // ScreenToClient converts in place, so it works on a copy; m_clickPoint must stay in screen
    // coordinates for the next call.
    POINT at = m_clickPoint;
    if (!::GetClientRect(cells[selected], &client) || !::ScreenToClient(cells[selected], &at)) return false;
    const int w = client.right - client.left, h = client.bottom - client.top;
    // Guards the divisions below against a cell without size.
    if (w <= 0 || h <= 0) return false;
    *x = std::clamp(static_cast<int>(static_cast<long long>(at.x) * scale / w), 0, scale);
    *y = std::clamp(static_cast<int>(static_cast<long long>(at.y) * scale / h), 0, scale);
    return true;
}

// Builds the PTZ request in steps: aim, command, then the camera's cached speed and second text.
// It goes to the selected window only if that window plays.
LRESULT CPreviewDlg::OnPTZMsg(WPARAM codeParam, LPARAM ptzCode) {
    std::unique_ptr<char[]> camera(reinterpret_cast<char*>(codeParam));
    const PtzAction ptz = PtzActionOf(static_cast<long>(ptzCode));
    _tagPtzReq request{};
    // Where the command aims: the 3D box's corners (0..255 of the video, from the tile) or the
    // eagle-eye point (0..1000 of the selected cell, from the last click).
    if (ptzCode == PTZ_WND_3D_POSITION && !m_ptzBoxes.empty()) {
        const std::array<int, 4> box = m_ptzBoxes.front();
        // Removed before any of the early returns below. A box left behind by a refused command
        // would be used for the next 3D code.
        m_ptzBoxes.pop_front();
        request.pointCount = 2;
        std::copy(box.begin(), box.end(), request.points);
    } else if (ptz.command == 301 && ClickInSelectedCell(1000, &request.points[0], &request.points[1])) {
        request.pointCount = 1;
    }
    if (!camera) return 0;
    request.action = ptz.action;
    request.command = ptz.command;
    // The request's copy is cut to 63 characters, but the cache lookup below uses the whole code,
    // since a shortened key would miss a longer one.
    CopyField(request.cameraIndexCode, std::string(camera.get(), strnlen(camera.get(), 63)));
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        auto it = m_previewCache.find(camera.get());
        // An uncached camera is not refused: its request goes out with speed and second text still
        // zero.
        if (it != m_previewCache.end()) {
            // A camera without the PTZ right moves not at all; a start tells the user why.
            if (it->second->rights[1] == 0) {
                if (ptz.action == 0 && m_pMsgTip) {
                    HOST_LOG(3, "CPreviewDlg::OnPTZMsg", "m_pMsgTip->AddPTZTip(0,LAN_NO_PTZ_RIGHT)");
                    m_pMsgTip->AddPTZTip(0, LanText("LAN_NO_PTZ_RIGHT"));
                }
                return 0;
            }
            const char* second = it->second->secondCameraText;
            CopyField(request.text2, std::string(second, strnlen(second, 63)));
            request.speed = it->second->ptzSpeed;
        }
    }
    // Tested after the PTZ right, so a user without it gets the tip even when the selected window
    // is not playing.
    if (!m_wall.IsSelWndPlay()) return 0;
    // An immediate failure takes the same message as one the wall reports later, so both show the
    // same tip.
    if (!m_wall.StartPtz(m_wall.GetSelWndIndex(), &request)) PostMessage(WM_PREVIEW_PTZFAILED, 0, 0);
    return 0;
}

// Serves both WM_PREVIEW_SHOWTIP and kTipOnUi. The text is owned from the first line, so an
// unknown kind shows nothing but still frees it.
LRESULT CPreviewDlg::OnShowTip(WPARAM kind, LPARAM textParam) {
    std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(textParam));
    if (!m_pMsgTip || !text) return 0;
    switch (kind) {
        case 0:
            m_pMsgTip->AddSnapTip(0, *text);
            break;
        case 1:
            m_pMsgTip->AddRecordTip(0, *text);
            break;
        case 2:
        case 3:
        case 4:
            m_pMsgTip->AddPTZTip(0, *text);
            break;
        default:
            break;
    }
    return 0;
}

// Works as a toggle: a press while the mode is on leaves it, whichever window or camera the
// message names. Entering needs a cached camera of kind 1 and layout 2 or 3.
LRESULT CPreviewDlg::OnFishEye(WPARAM window, LPARAM codeParam) {
    std::unique_ptr<char[]> camera(reinterpret_cast<char*>(codeParam));
    if (m_fishEyeMode) {
        LeaveFishEye();
        return 0;
    }
    if (!camera) return -1;
    PreviewParamBlock block{};
    if (!GetCachedParams(camera.get(), &block)) return -1;
    if (block.cameraKind != 1) {
        if (m_pMsgTip) m_pMsgTip->AddPTZTip(0, LanText("LAN_PTZ_NOT_SUPPORT_FISH_ADJUST"));
        return 0;
    }
    m_wall.SetAllowSwitchWnd(0);
    const int layout = m_wall.GetLayoutType();
    if (layout == 2 || layout == 3) {
        m_wall.ConfigMenu(m_fishEyeMenu, -1);
        m_wall.SetToolBar(m_fishEyeToolbar, -1);
        // Goes through 64 indexes whatever the layout shows, so only the fisheye window keeps
        // playing.
        for (unsigned i = 0; i < 64; ++i)
            if (i != window) m_wall.StopPreviewByIndex(i);
        m_fishEyeMode = true;
        m_wall.SetFishEyePlaceType(block.fishEyePlaceType);
        m_wall.AdjustFishEyeView(false);
    }
    return 0;
}

// Undoes what OnFishEye set on the wall. The windows stopped on entry are not started again.
void CPreviewDlg::LeaveFishEye() {
    m_fishEyeMode = false;
    m_wall.StopAllFishEyeView(true);
    m_wall.SetAllowSwitchWnd(1);
    m_wall.ConfigMenu(m_menu, -1);
    m_wall.SetToolBar(m_normalToolbar, -1);
    m_wall.SetFishEyePlaceType(3);
}

LRESULT CPreviewDlg::OnAddLabel(bool fromTile) {
    // The selected window's whole camera code (the tile keeps up to 63 characters): a label
    // under a shortened code would name another camera or none.
    char code[128] = {};
    m_wall.GetSelWndCameraIndexCode(code, sizeof code);
    if (!code[0]) {
        if (m_pMsgTip) m_pMsgTip->AddPTZTip(0, LanText("LAN_SELET_PREVIEW_WIND"));
        return -1;
    }
    std::string labelCode = code;
    if (fromTile) {
        // A tile's own label button: a cascaded camera is labelled under its label code.
        PreviewParamBlock block{};
        if (!GetCachedParams(code, &block)) return -1;
        const char* chosen = block.cascade ? block.labelCode : block.cameraCode;
        // Copies up to the terminator or the size of labelCode, so a field filled to its end is
        // not read past that length.
        labelCode.assign(chosen, strnlen(chosen, sizeof block.labelCode));
    }
    if (!m_pSkin) return -1;
    // The label goes to the main dialog also while full screen has made this dialog a child
    // of the full-screen window.
    CLableDlg dialog(this, m_pSkin, labelCode.c_str(), m_wall.GetPlayTimeByWndIndex(m_wall.GetSelWndIndex()),
                     m_pParent ? m_pParent->GetSafeHwnd() : nullptr);
    HOST_LOG(3, "CPreviewDlg::OnAddLabel", "label for %s", labelCode.c_str());
    // The dialog's outcome is not looked at: the 0 below means only that it was shown.
    dialog.DoModal();
    return 0;
}

void CPreviewDlg::ReportSelWnd() {
    char code[128] = {};
    m_wall.GetSelWndCameraIndexCode(code, sizeof code);
    // Zeroed and posted even when no camera is selected or its parameters are not cached.
    // OnSelWndInfo sends no event for a null block, so the page would otherwise not learn that the
    // selected window is idle.
    auto* block = new (std::nothrow) PreviewParamBlock{};
    if (!block) return;
    if (code[0]) GetCachedParams(code, block);
    if (!PostMessage(WM_PREVIEW_SELWNDINFO, reinterpret_cast<WPARAM>(block), m_wall.IsSelWndPlay()))
        delete block;
}

LRESULT CPreviewDlg::OnSelWndInfo(WPARAM blockParam) {
    std::unique_ptr<PreviewParamBlock> block(reinterpret_cast<PreviewParamBlock*>(blockParam));
    if (!m_pParent || !block) return 0;
    // Asked again here instead of taken from the message, because the play may have started or
    // ended since ReportSelWnd posted it.
    const bool plays = m_wall.IsSelWndPlay() || m_wall.IsSelWndInstPlay();
    PostPreviewEvent(plays ? oc::EVENT_PREVIEW_SUC : oc::EVENT_PREVIEW_FAIL, m_wall.GetSelWndIndex());
    return 0;
}
