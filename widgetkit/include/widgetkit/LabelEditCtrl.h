// CLabelEditCtrl: a modal dialog (title "标签") to add a label to a stretch of recorded
// video or edit one: name, description, start and end picked with date popups, and in lock
// mode whether to lock the stretch and for how many days.
//
// In asynchronous mode OK starts the caller's operation through the start callback and
// waits (30 s by default, widgetkit/testing.h) for NoticeOperateLabelDone from the caller's
// worker; a failure or the time-out is shown in an information box, and the dialog closes
// with 1 in every case.
//
// Threads: everything on the thread that runs ShowModal, except NoticeOperateLabelDone,
// which may come from any thread at any time, also while or after the window is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "win32/types.h"

typedef int64_t __int64;

// A label. Copies keep every field.
struct LabelWndParamInfo {
    __int64 startTime = 0;  // seconds since 1970-01-01 UTC
    __int64 endTime = 0;
    std::string name;            // trimmed of spaces at both ends
    std::string description;     // trimmed of spaces at both ends
    __int64 lockExpireTime = 0;  // moment of OK + days x 86400
    bool locked = false;         // the lock box was ticked at OK
    int callerId = -1;           // caller data, never read or written by the dialog
    std::string callerText1;
    std::string callerText2;
    int callerValue1 = 0;
    int callerValue2 = 0;
    int callerValue3 = 0;
};

// Starts the caller's operation; `label` is valid during the call only, `operation` is 1.
typedef void (*StartOperateLabelCBK)(const LabelWndParamInfo& label, int operation, void* user);

class CLabelEditWnd;
namespace widgetkit {
class LabelCompletion;
}

// Owns its window (the destructor destroys and deletes it), so it cannot be copied.
class CLabelEditCtrl {
  public:
    CLabelEditCtrl();
    virtual ~CLabelEditCtrl();
    CLabelEditCtrl(const CLabelEditCtrl&) = delete;
    CLabelEditCtrl& operator=(const CLabelEditCtrl&) = delete;

    // Creates the centred dialog (not shown until ShowModal); false when the handle already
    // has one or creation fails.
    bool CreateWnd(HWND parent, const RECT& rc, bool addMode, bool adjustable, bool lockMode, bool async);
    void CenterWnd();
    // 1 after an accepted OK, 2 after Cancel or Close; 2 without window.
    unsigned int ShowModal();
    void SetLabelInfo(const LabelWndParamInfo& info);
    void GetLabelInfo(LabelWndParamInfo& info);
    void SetSearchTimeSpan(const __int64& start, const __int64& end);
    // A null fn keeps the previous callback.
    void SetStartOperateLabelCBK(StartOperateLabelCBK fn, void* user);
    // Reports the end of the operation (0 success). Any thread.
    void NoticeOperateLabelDone(int result);
    void DestroyWnd();

  private:
    CLabelEditWnd* m_pWnd = nullptr;
    // Shared with the window; lives as long as either, so a late notice finds it.
    std::shared_ptr<widgetkit::LabelCompletion> m_completion;
};
