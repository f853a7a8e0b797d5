// The window system's table of windows, thread queues, timers and hooks, shared by the files
// of the window part (window.cpp: the table, messages, timers, geometry; window_activation.cpp:
// focus, activation and capture; window_input.cpp: the pointer, the keyboard state and input at
// a point of a window). Not a public header.
//
// One mutex (State::mu) guards every record here; each thread's queue has its own condition
// variable on it. Functions named ...Locked need the mutex held; the others take it themselves.
// No window procedure, hook or timer procedure is ever called with the mutex held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32/testing.h"
#include "win32/types.h"
#include "win32/window.h"

typedef struct _cairo_surface cairo_surface_t;

namespace win32::detail::table {

using Lock = std::unique_lock<std::mutex>;

struct ThreadQueue;

struct SentMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT result = 0;
    bool done = false;
    ThreadQueue* sender = nullptr;
};

// A change of a thread's activation that another thread saw coming.
struct PressActivation {
    HWND target;   // the window pressed, or to activate; null: the program lost the activation
    UINT message;  // the press (WM_LBUTTONDOWN, ...); 0: an activation without a press
};

struct ThreadQueue {
    DWORD tid = 0;
    bool dead = false;
    std::deque<MSG> posted;
    std::deque<SentMessage*> sent;
    std::condition_variable cv;
    bool quit = false;
    int quitCode = 0;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    int modalDepth = 0;
    int serving = 0;
    DWORD lastTime = 0;
    POINT lastPos{0, 0};
    // Presses of other threads that activate a top-level window of this thread, and the
    // program's loss of the activation to another program: done here, in order, before any
    // posted message is taken (so before the press itself arrives).
    std::deque<PressActivation> pressActivations;
};

struct ClassRec {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int wndExtra = 0;
    HBRUSH brush = nullptr;
    HCURSOR cursor = nullptr;
    HICON icon = nullptr;
    HINSTANCE instance = nullptr;
    ATOM atom = 0;
};

struct Window {
    HWND handle = nullptr;
    std::string cls;
    UINT classStyle = 0;
    WNDPROC proc = nullptr;
    HBRUSH brush = nullptr;
    HINSTANCE instance = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;           // the parent of a child window
    HWND owner = nullptr;            // the owner of a top-level window
    int foreignParent = 0;           // a parent handle that is not a window of this process
    POINT foreignOrigin{0, 0};       // where that parent's client area is on the screen, once known
    int x = 0, y = 0, w = 0, h = 0;  // relative to the parent's client area, or screen
    bool visible = false;
    bool enabled = true;
    bool zoomed = false;
    bool iconic = false;
    std::string text;
    std::shared_ptr<ThreadQueue> queue;
    DWORD tid = 0;
    LONG_PTR userdata = 0;
    LONG_PTR id = 0;
    std::vector<LONG_PTR> extra;
    void* object = nullptr;
    std::vector<HWND> children;  // bottom to top
    cairo_surface_t* surface = nullptr;
    bool invalid = false;
    bool erase = false;
    RECT update{0, 0, 0, 0};
    bool destroying = false;
    bool desktop = false;
    int zBand = 0;  // 1 for topmost top-level windows
};

struct Timer {
    HWND hwnd;
    ThreadQueue* queue;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    uint64_t due = 0;
    uint64_t seq;
};

struct Hook {
    HHOOK handle;
    int idHook;
    HOOKPROC proc;
    DWORD tid;
};

struct State {
    std::mutex mu;
    std::vector<std::unique_ptr<Window>> slots{1};  // slot 0 is never used
    std::vector<uint16_t> gens{0};
    std::vector<uint32_t> freeSlots;
    std::vector<HWND> topLevel;  // bottom to top
    std::map<std::string, ClassRec> classes;
    ATOM nextAtom = 0xC000;
    std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    std::vector<Timer> timers;
    uint64_t timerSeq = 0;
    UINT_PTR nextThreadTimerId = 0x1000;
    std::vector<Hook> hooks;
    int nextHook = 1;
    std::vector<win32::testing::Monitor> monitors;
    bool monitorsSet = false;
    POINT cursor{0, 0};
    HCURSOR currentCursor = nullptr;
    int cursorCount = 0;
    BYTE keys[256] = {};
    HWND foreground = nullptr;
    HWND desktop = nullptr;
    std::map<std::string, UINT> registeredMessages;
    UINT nextRegistered = 0xC000;
    int failCreates = 0;
    std::function<void(HWND)> modalHook;
    DWORD idleLimit = 0;
    int stuck = 0;
    std::vector<win32::testing::AnimateCall> animateCalls;
    // The pointer: the window its input goes to (null: none of ours) once that is known, and
    // the windows that asked for WM_MOUSELEAVE (TrackMouseEvent with TME_LEAVE).
    HWND pointerWindow = nullptr;
    bool pointerKnown = false;
    std::vector<HWND> leaveTracked;
    // The last button press, which a second one may make a double click.
    struct Press {
        HWND hwnd = nullptr;
        UINT message = 0;
        uint64_t time = 0;
        bool serverTime = false;  // `time` is the X server's, not the platform clock's
        POINT screen{0, 0};
    } lastPress;
};

// Two presses of a button make a double click when the second comes within this time of the
// first (GetDoubleClickTime) and within a rectangle of this size centred on it
// (SM_CXDOUBLECLK, SM_CYDOUBLECLK).
constexpr UINT kDoubleClickTimeMs = 500;
constexpr int kDoubleClickSize = 4;

// The one window system state; never destroyed (threads that end after main returns still
// reach it).
State& S();
// The window of a handle; null for a stale one. Mutex held.
Window* Find(HWND hwnd);
// The calling thread's queue, made on first use. Call without the mutex held.
ThreadQueue* Me();
// The platform clock in milliseconds (the virtual clock while a test runs one).
uint64_t NowMs();
// The time a message posted now by the calling thread carries (GetMessageTime): the moment of
// the server's input it hands on (ServerInputScope), else NowMs().
DWORD MessageTimeNow();

// ---- Geometry (mutex held) ----
// The window's client origin in screen coordinates.
POINT OriginLocked(const Window* w);
bool VisibleLocked(const Window* w);
bool IsDescendantLocked(HWND ancestor, HWND hwnd);
HWND TopLevelOfLocked(HWND hwnd);
// Puts the window at the top of its siblings (of its band, for top-level windows).
void RaiseLocked(Window* w);
// The deepest visible window at a screen point inside `w` (which must contain it).
HWND DeepestAtLocked(Window* w, POINT screen);
// The thread's focus window while it is alive, else null.
HWND CurrentFocusLocked(ThreadQueue* me);

// Calls the window's procedure on the calling thread (DefWindowProcA when it has none).
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// A button press activates the top-level window it lands in, on the thread that owns it
// (window_activation.cpp). Any thread; without the mutex.
void ActivateOnPress(HWND target, UINT message);
// Runs the calling thread's waiting press activations (the thread's message pump calls it
// without the mutex, before it takes a posted message).
void RunPressActivations(ThreadQueue* me);

// The window is going away: the pointer no longer knows where it is if it was over it, and
// the window's mouse tracking ends (window_input.cpp). Mutex held.
void ForgetPointerWindowLocked(HWND hwnd);

}  // namespace win32::detail::table
