// The busy indicator: a small topmost window with an animated wait symbol over a background
// picture and a line of text, animated by a thread of its own while the caller's thread is
// busy. Pictures come from "skin\public\BusyWait\Res\" in the module folder and are decoded
// with GDI+, which must already be running (the snapshot list starts it, or the host).
//
// Threads: create, change the text and end it from the caller's thread; the animation
// thread only paints. The text may be replaced at any time; the painter always draws a whole
// text, old or new.
#pragma once

#include "win32/types.h"

// Any other value shows the caller's text, hence the fixed type.
enum BUSY_WAIT_TYPE : int {
    BUSY_WAIT_LOADING = 1,  // "LAN_ONLOAD_WAITING"
    BUSY_WAIT_CLOSING = 2,  // "LAN_ONCLOSE_WAITING"
    BUSY_WAIT_EXITING = 3,  // "LAN_ONEXIT_WAITING"
};

class CBusyWaitWndEx;

// Shows an indicator for its life. It owns the indicator, so it cannot be copied.
class CBusyWait {
  public:
    explicit CBusyWait(BUSY_WAIT_TYPE type = BUSY_WAIT_LOADING, const char* text = nullptr);
    virtual ~CBusyWait();
    CBusyWait(const CBusyWait&) = delete;
    CBusyWait& operator=(const CBusyWait&) = delete;

    // Replaces the text (at most 1023 characters); null is ignored.
    void SetText(const char* text);

  private:
    CBusyWaitWndEx* m_pWnd = nullptr;
};

// Shows an indicator: the language text of the type, or for another type the caller's text.
// Returns its handle (also when its window could not be created), null when it could not be
// made.
void* ShowBusyWait(BUSY_WAIT_TYPE type, const char* text);
// Replaces the text; nothing for a null handle or text.
void SetBusyText(void* handle, const char* text);
// Ends the indicator and frees it; the handle is invalid afterwards.
void HideBusyWait(void* handle);
