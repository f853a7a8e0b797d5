// CScenehostDlg: the numbered commands (pipe thread) and the events to the control (UI thread).
#include <cstdio>
#include <memory>
#include <new>

#include "HostLog.h"
#include "HostText.h"
#include "MultiLanHelper.h"
#include "PreviewJson.h"
#include "PreviewXml.h"
#include "ScenehostDlg.h"
#include "TerminalImply.h"
#include "win32/codepage.h"
#include "win32/files.h"

namespace {

// Null becomes an empty text, which the XML parsers refuse; handlers that pass their text straight
// through Narrow therefore need no null check of their own.
std::string Narrow(const wchar_t* text) {
    return text ? win32::WideToAnsi(text) : std::string();
}

std::string LanText(const char* key) {
    return CMultiLanHelper::GetInstance()->GetLanText(key);
}

// The detail text of a preset or cruise failure code.
std::string PtzNameErrorText(int result) {
    switch (result) {
        case -4:
            return LanText("LAN_PTZ_EXIST_SAME_NAME");
        case -3:
            return LanText("LAN_PTZ_NO_ADMIT_ALL_DIGIT");
        case -2:
            return LanText("LAN_PTZ_CONTAIL_INVALID_CHAR");
        // Other codes add no detail, so the caller's general message stands alone.
        default:
            return {};
    }
}

}  // namespace

int CScenehostDlg::PVX_StartPreview(const wchar_t* text) {
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    if (!text) return -1;
    std::string narrow = Narrow(text);
    HOST_LOG(3, "CScenehostDlg::PVX_StartPreview", "preview parameter : %s",
             qlog::WithoutUrlQueries(narrow).c_str());
    // The block is freed when this method returns, so StartPreview must not keep the pointer.
    auto block = std::make_unique<PreviewParamBlock>();
    if (!__ParsePreviewJson(narrow.c_str(), block.get())) return -1;
    return m_dlgMain.StartPreview(block.get());
}

void CScenehostDlg::PVX_Snap(const wchar_t* text) {
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    if (!text) {
        HOST_LOG(5, "CScenehostDlg::PVX_Snap", "the parameter of snap is null");
        return;
    }
    std::string narrow = Narrow(text);
    HOST_LOG(3, "CScenehostDlg::PVX_Snap", "snap parameter : %s", qlog::WithoutUrlQueries(narrow).c_str());
    SnapUploadTask task;
    // A text that doesn't parse is dropped here without a result, as the command has no return
    // value.
    if (__ParseSnapJson(narrow.c_str(), &task)) m_dlgMain.SnapAndUpload(task);
}

void CScenehostDlg::PVX_Set3DMode(const wchar_t* text) {
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    std::string code;
    int open3d = 0;
    if (ParsePtz3dModeXml(Narrow(text), &code, &open3d)) m_dlgMain.Set3DMode(code, open3d);
}

void CScenehostDlg::PVX_SetSpeed(const wchar_t* text) {
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    std::string code;
    int speed = 0;
    if (ParsePtzSpeedXml(Narrow(text), &code, &speed)) m_dlgMain.SetPTZSpeed(code, speed);
}

// Reached from two threads: the pipe thread for the page's command, and the UI thread when the PTZ
// message handlers below pass it a tip they built. ShowExceptionTip must cope with both.
void CScenehostDlg::PVX_ShowExceptionMsg(const wchar_t* text) {
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    std::string code, content;
    if (ParseExceptionInfoXml(Narrow(text), &code, &content)) m_dlgMain.ShowExceptionTip(code, content);
}

void CScenehostDlg::PVX_SetPTZPoint(const wchar_t* text) {
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    // Preset is the starting value, so a "typename" that is neither "preset" nor "cruise" is
    // handled as a preset.
    int kind = 1;
    PtzPointRecord point{};
    std::string code;
    if (ParsePtzSetResultXml(Narrow(text), &code, &point, &kind)) m_dlgMain.SetPTZPoint(code, &point, kind);
}

void CScenehostDlg::PVX_SetLanguageType(const wchar_t*) {
    __SwitchLanguage(LanguageKind::Chinese);
}

bool CScenehostDlg::__ParsePreviewJson(const char* text, PreviewParamBlock* block) {
    return ParsePreviewJson(text, block);
}

bool CScenehostDlg::__ParseSnapJson(const char* text, SnapUploadTask* task) {
    return ParseSnapJson(text, task);
}

// ---- Events to the control (UI thread) ----

void CScenehostDlg::FireEvent(int type, const std::string& xml, const int* intParam) {
    // Uses m_pTerminalImp unchecked; OnFileEvent, the caller, has already made sure that it is
    // set.
    oc::FireEventReq request;
    request.set_evttype(static_cast<oc::EventType>(type));
    request.set_xml(xml);
    // Text events pass null and leave the field unset, which differs from sending 0.
    if (intParam) request.set_intparam(*intParam);
    oc::FireEventRsp response;
    ipc::CRpcControllerEx controller;
    static_cast<TerminalService*>(m_pTerminalImp)
        ->PostFireEventInfo(&controller, &request, &response, nullptr);
    // A failed call is logged and not repeated, and the caller isn't told.
    if (controller.Failed())
        HOST_LOG(4, "CScenehostDlg::OnFileEvent", "event %d lost: %s", type, controller.ErrorText().c_str());
}

// Moves the block from wParam of this message to lParam of WM_FILE_EVENT, so the call to the
// control is made from a later message and not while the sender's is handled. Ownership goes along
// with the post; if posting fails, the block is freed here.
LRESULT CScenehostDlg::OnPreviewEvent(WPARAM wParam, LPARAM) {
    auto* block = reinterpret_cast<PreviewEventBlock*>(wParam);
    if (!PostMessage(WM_FILE_EVENT, FILE_EVENT_BLOCK, reinterpret_cast<LPARAM>(block))) delete block;
    return 0;
}

// wParam says what lParam owns: FILE_EVENT_BASE + 1 to + 6 carry a std::wstring, FILE_EVENT_BLOCK
// carries a PreviewEventBlock, and for other values lParam is left untouched. The event number is
// the distance from the base, so FILE_EVENT_BASE + 3 is sent as event 3.
LRESULT CScenehostDlg::OnFileEvent(WPARAM wParam, LPARAM lParam) {
    bool text_event = wParam >= FILE_EVENT_BASE + 1 && wParam <= FILE_EVENT_BASE + 6;
    if (!m_pTerminalImp) {
        // No control to tell: the carried text or block is still freed here.
        if (text_event) delete reinterpret_cast<std::wstring*>(lParam);
        if (wParam == FILE_EVENT_BLOCK) delete reinterpret_cast<PreviewEventBlock*>(lParam);
        return -1;
    }
    if (text_event) {
        // Owning the text from here on frees it on each return path.
        std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lParam));
        if (!text) return -1;
        FireEvent(static_cast<int>(wParam - FILE_EVENT_BASE), win32::WideToAnsi(*text), nullptr);
        return 0;
    }
    if (wParam == FILE_EVENT_BLOCK) {
        std::unique_ptr<PreviewEventBlock> block(reinterpret_cast<PreviewEventBlock*>(lParam));
        if (!block) return -1;
        FireEvent(block->EvtType, block->xml, &block->intParam);
        // The order of the conditions matters: DeleteFileA comes last, so the file is removed only
        // for an upload result with intParam 1 and a known path, and the log line appears only if
        // that removal fails. It runs after FireEvent has returned.
        if (block->EvtType == oc::EVENT_UPLOADRESULT && block->intParam == 1 && !block->filePath.empty() &&
            !DeleteFileA(block->filePath.c_str())) {
            HOST_LOG(5, "CScenehostDlg::OnFileEvent", "delete uploaded file %s failed.",
                     block->filePath.c_str());
        }
        return 0;
    }
    return 0;
}

bool CScenehostDlg::PostPtzLogEvent(const std::string& text) {
    // The text must live on the heap because the message is handled after this method returns.
    // Once posted it belongs to the message and must not be touched here.
    auto* wide = new (std::nothrow) std::wstring(win32::AnsiToWide(text));
    if (!wide) return false;
    if (!PostMessage(WM_FILE_EVENT, FILE_EVENT_BASE + oc::EVENT_PTZLOG, reinterpret_cast<LPARAM>(wide)))
        delete wide;
    return true;
}

// Owns the record in wParam and frees it on return; only the XML built from it travels on, as a
// text event.
LRESULT CScenehostDlg::OnInsertLabel(WPARAM wParam, LPARAM) {
    std::unique_ptr<VideoTagRecord> record(reinterpret_cast<VideoTagRecord*>(wParam));
    if (!record) return 0;
    std::string xml = BuildVideoTagXml(*record);
    auto* wide = new (std::nothrow) std::wstring(win32::AnsiToWide(xml));
    if (!wide) return -1;
    if (!PostMessage(WM_FILE_EVENT, FILE_EVENT_BASE + oc::EVENT_INSERTLABLE, reinterpret_cast<LPARAM>(wide)))
        delete wide;
    return 0;
}

// Owns the record. A non-zero result becomes a tip for the user, zero becomes a log event for the
// control.
LRESULT CScenehostDlg::OnPtzCtrlResult(WPARAM wParam, LPARAM) {
    std::unique_ptr<PtzResultRecord> record(reinterpret_cast<PtzResultRecord*>(wParam));
    if (!record) return 0;
    if (record->result != 0) {
        // The tip takes the same route as one sent by the page: built as XML, then parsed again by
        // PVX_ShowExceptionMsg. Empty content builds an empty text, which the parser refuses, so
        // no tip is shown.
        std::wstring tip = win32::AnsiToWide(BuildExceptionInfoXml(record->cameraCode, record->content));
        PVX_ShowExceptionMsg(tip.c_str());
        return 0;
    }
    return PostPtzLogEvent(BuildPtzLogXml(record.get())) ? 0 : -1;
}

// Unlike the other PTZ results, the record comes in lParam, because wParam holds the kind. An
// unknown kind does nothing except free the record.
LRESULT CScenehostDlg::OnPtzSetResult(WPARAM wParam, LPARAM lParam) {
    std::unique_ptr<PtzResultRecord> record(reinterpret_cast<PtzResultRecord*>(lParam));
    if (!record) return -1;
    auto show = [&](const std::string& message) {
        std::wstring tip = win32::AnsiToWide(BuildExceptionInfoXml(record->cameraCode, message.c_str()));
        PVX_ShowExceptionMsg(tip.c_str());
    };
    // The type name is all that tells PVX_SetPTZPoint whether this is a preset or a cruise.
    auto apply = [&](const char* type_name) {
        std::wstring point = win32::AnsiToWide(BuildPtzSetResultXml(type_name, record.get()));
        PVX_SetPTZPoint(point.c_str());
    };
    if (wParam == PTZ_SET_KIND_PRESET) {
        if (record->result != 0) {
            // General message first, then the detail: result -4 appends the
            // LAN_PTZ_EXIST_SAME_NAME text, while -9 appends nothing.
            show(LanText("LAN_ZEB_PTZCTRL_EXEPTZERR_PRESETCONFFAIL") + PtzNameErrorText(record->result));
        } else {
            apply("preset");
            if (!PostPtzLogEvent(BuildPtzLogXml(record.get()))) return -1;
        }
    } else if (wParam == PTZ_SET_KIND_CRUISE) {
        if (record->result != 0) {
            show(LanText("LAN_PTZ_SET_CRUISE_FAILED") + m_dlgMain.GetPTZErrReason(record->result) +
                 PtzNameErrorText(record->result));
        } else {
            // A stored cruise updates the view but, unlike a preset, posts no log event.
            apply("cruise");
        }
    }
    return 0;
}

LRESULT CScenehostDlg::OnPtzParamResult(WPARAM wParam, LPARAM) {
    std::unique_ptr<PtzResultRecord> record(reinterpret_cast<PtzResultRecord*>(wParam));
    if (!record) return 0;
    if (record->result != 0) {
        // Result 111 has a message of its own; any other non-zero result, such as 5, gets the
        // general one.
        const char* key =
            record->result == 111 ? "LAN_PTZ_NATIONAL_FORBID_PARA_SET" : "LAN_ZEB_PARA_SET_FAILED";
        std::wstring tip = win32::AnsiToWide(BuildExceptionInfoXml(record->cameraCode, LanText(key).c_str()));
        PVX_ShowExceptionMsg(tip.c_str());
        return 0;
    }
    return PostPtzLogEvent(BuildPtzLogXml(record.get())) ? 0 : -1;
}

LRESULT CScenehostDlg::OnPtzException(WPARAM wParam, LPARAM) {
    std::string text;
    if (auto* record = reinterpret_cast<PtzExceptionRecord*>(wParam)) {
        text = BuildExceptionInfoXml(record->cameraCode, record->content);
        // The XML holds its own copy of the strings, so the record can go before the tip is shown.
        // Without a record the text stays empty and no tip appears.
        delete record;
    }
    std::wstring wide = win32::AnsiToWide(text);
    PVX_ShowExceptionMsg(wide.c_str());
    return 0;
}

LRESULT CScenehostDlg::OnReleaseRecord(WPARAM wParam, LPARAM) {
    // The records of this message are plain byte records of the senders.
    if (!wParam) return -1;
    // Senders must allocate with new char[] to match this delete[]; no destructor runs, so a
    // record with members that own memory can't be released this way.
    delete[] reinterpret_cast<char*>(wParam);
    return 0;
}
