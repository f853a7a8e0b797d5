// The window table, message queues, timers, geometry, hooks, monitors, the clock, the modal
// loop and the test hooks that drive them. Focus and activation live in window_activation.cpp,
// the pointer, the keyboard and input at a point in window_input.cpp (see window_table.h).
#include "win32/window.h"

#include <cairo.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "internal.h"
#include "qlog/qlog.h"
#include "win32/gdi.h"
#include "win32/sysinfo.h"
#include "win32/testing.h"
#include "window_table.h"

namespace win32::detail {

// Formats into a fixed buffer, so a line longer than 1023 bytes is cut. The finished text is
// passed on as an argument to "%s", because a percent sign in it, say from a class name, must not
// be read as a format again.
void LogLine(int level, const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    qlog::log(level, "win32", "%s", buf);
}

}  // namespace win32::detail

namespace win32::detail::table {

using win32::detail::LogLine;

// Never destroyed: threads that end after main returns still reach it.
State& S() {
    static State* state = new State;
    return *state;
}

const win32::testing::Monitor kDefaultMonitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true};

// The default monitor is filled in only when no list was ever set. A test may set an empty list
// and it stays empty, so callers must cope with that. The reference points into the shared state:
// copy the list before releasing the mutex.
std::vector<win32::testing::Monitor>& MonitorsLocked() {
    if (!S().monitorsSet) {
        S().monitors = {kDefaultMonitor};
        S().monitorsSet = true;
    }
    return S().monitors;
}

// ---- Clock ----
std::atomic<bool> g_virtual{false};
// The clock values are atomic because NowMs is also read without the mutex, for example by
// TickCount.
std::atomic<uint64_t> g_virtualNow{0};

// The steady clock is used so that a change of the wall clock neither fires timers early nor holds
// them back.
uint64_t RealNow() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
uint64_t NowMs() {
    return g_virtual.load() ? g_virtualNow.load() : RealNow();
}

// ---- Handles ----
Window* Find(HWND hwnd) {
    // A handle holds the slot in its low 16 bits and the slot's generation in the high ones:
    // 0x00050003 is slot 3, generation 5. A handle kept after its window went finds an empty slot
    // or another generation and gives null. Call with the mutex held, and use the pointer no
    // longer than that, since the slot owns the window.
    State& s = S();
    int v = HandleToInt(hwnd);
    if (v <= 0) return nullptr;
    uint32_t slot = static_cast<uint32_t>(v) & 0xFFFF;
    uint16_t gen = static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16);
    if (slot == 0 || slot >= s.slots.size() || !s.slots[slot] || s.gens[slot] != gen) return nullptr;
    return s.slots[slot].get();
}

// Handles cross pipes to other processes (a window to embed in); a generation that starts
// from the process id keeps the handles of two processes apart.
uint16_t FirstGeneration() {
    static const uint16_t first = static_cast<uint16_t>(getpid() % 0x3FFF);
    return first;
}

// Takes over the window and files it under a new handle, or returns null when the table is full.
// Fresh slots are used until the table has more than 32767 of them, and after that the slot freed
// longest ago, so a handle value is slow to come back and stale handles are caught.
HWND AllocHandle(std::unique_ptr<Window> w) {
    State& s = S();
    uint32_t slot;
    if (!s.freeSlots.empty() && s.slots.size() > 0xFFFF / 2) {
        slot = s.freeSlots.front();
        s.freeSlots.erase(s.freeSlots.begin());
    } else if (s.slots.size() <= 0xFFFF) {
        slot = static_cast<uint32_t>(s.slots.size());
        s.slots.emplace_back();
        s.gens.push_back(FirstGeneration());
    } else if (!s.freeSlots.empty()) {
        slot = s.freeSlots.front();
        s.freeSlots.erase(s.freeSlots.begin());
    } else {
        return nullptr;
    }
    // The generation runs from 1 to 0x3FFF and then starts at 1 again. It is never 0, and the top
    // bit of the handle stays clear, so handles are positive integers as Find requires.
    uint16_t gen = static_cast<uint16_t>((s.gens[slot] % 0x3FFF) + 1);
    s.gens[slot] = gen;
    HWND h = IntToHandle<HWND>(static_cast<int>((static_cast<uint32_t>(gen) << 16) | slot));
    w->handle = h;
    s.slots[slot] = std::move(w);
    return h;
}

// The handle must be live: the slot is used without a check. The generation stays as it is until
// AllocHandle reuses the slot; until then the empty slot alone makes the old handle stale.
void FreeHandle(HWND hwnd) {
    State& s = S();
    uint32_t slot = static_cast<uint32_t>(HandleToInt(hwnd)) & 0xFFFF;
    if (s.slots[slot] && s.slots[slot]->surface) cairo_surface_destroy(s.slots[slot]->surface);
    s.slots[slot].reset();
    s.freeSlots.push_back(slot);
}

// Class names and registered message names are looked up in this form, so they match in any letter
// case. Null becomes an empty string. The cast to unsigned char matters because tolower is
// undefined for negative values.
std::string Lower(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// ---- Thread queues ----
void ThreadExit(const std::shared_ptr<ThreadQueue>& q) {
    // Ends a thread's part in the window system. Windows may still hold the queue through their
    // shared pointer, so it is marked dead for later senders and posters to see.
    State& s = S();
    Lock lk(s.mu);
    q->dead = true;
    auto it = s.queues.find(q->tid);
    // Erased only if the entry is still this queue, because the system can give the id of an ended
    // thread to a new one.
    if (it != s.queues.end() && it->second == q) s.queues.erase(it);
    // Threads waiting in SendMessageA would otherwise wait for ever. Their messages are marked
    // done with the result left at 0. The records live on the senders' stacks and remain valid
    // here because a sender cannot return before it gets the mutex.
    for (SentMessage* m : q->sent) {
        m->done = true;
        m->sender->cv.notify_all();
    }
    q->sent.clear();
    q->posted.clear();
    q->pressActivations.clear();
    // Timers hold a plain pointer to the queue, so they must go before the last shared pointer
    // does.
    s.timers.erase(
        std::remove_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.queue == q.get(); }),
        s.timers.end());
}

// A thread-local holder whose destructor runs when the thread ends, which is how ThreadExit gets
// called without any call from the thread's own code.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> q;
    ~QueueHolder() {
        if (q) ThreadExit(q);
    }
};
thread_local QueueHolder t_queue;

DWORD OwnTid() {
    return static_cast<DWORD>(syscall(SYS_gettid));
}

// The calling thread's queue, made on first use. Call without the mutex held.
ThreadQueue* Me() {
    // The pointer is touched by its own thread alone, so this test needs no lock; the mutex is
    // taken just once, to enter the new queue in the shared table.
    if (!t_queue.q) {
        auto q = std::make_shared<ThreadQueue>();
        q->tid = OwnTid();
        State& s = S();
        Lock lk(s.mu);
        s.queues[q->tid] = q;
        t_queue.q = q;
    }
    return t_queue.q.get();
}

// Call with the mutex held, since it walks the table of queues. It is used when the clock changes:
// timers of any thread may have become due, and each sleeping thread has to look again.
void NotifyAllQueues() {
    for (auto& [tid, q] : S().queues) q->cv.notify_all();
}

// ---- Geometry helpers (mutex held) ----
POINT OriginLocked(const Window* w) {
    // Adds up positions from the window to its top-level ancestor. A child at (10, 5) in a child
    // at (20, 30) of a top-level window at (100, 200) lies at (130, 235). The climb stops at a
    // window that is no child, whose position is already on the screen; owners play no part.
    POINT p{0, 0};
    while (w) {
        p.x += w->x;
        p.y += w->y;
        // Inside another process's window the position is relative to that window, whose own place
        // was told to us through SetForeignParentOrigin.
        if (w->foreignParent) {
            p.x += w->foreignOrigin.x;
            p.y += w->foreignOrigin.y;
        }
        w = (w->style & WS_CHILD) ? Find(w->parent) : nullptr;
    }
    return p;
}

// A window shows only when it and each of its ancestors are marked visible, so hiding a parent
// hides the children without changing their own flags.
bool VisibleLocked(const Window* w) {
    while (w) {
        if (!w->visible) return false;
        w = (w->style & WS_CHILD) ? Find(w->parent) : nullptr;
    }
    return true;
}

// A window is not its own descendant, which is why callers test for equality as well. Only the
// parent chain counts: a pop-up owned by the ancestor is not found.
bool IsDescendantLocked(HWND ancestor, HWND hwnd) {
    Window* w = Find(hwnd);
    while (w && (w->style & WS_CHILD)) {
        if (w->parent == ancestor) return true;
        w = Find(w->parent);
    }
    return false;
}

// Climbs while the window is a child with a live parent. A top-level window gives itself, a stale
// handle null.
HWND TopLevelOfLocked(HWND hwnd) {
    Window* w = Find(hwnd);
    while (w && (w->style & WS_CHILD) && Find(w->parent)) w = Find(w->parent);
    return w ? w->handle : nullptr;
}

// Sibling lists run from the bottom of the Z-order to the top, so the last entry is the topmost
// window. The pointer leads into the shared state and is valid only under the mutex.
std::vector<HWND>* SiblingListLocked(Window* w) {
    if ((w->style & WS_CHILD) && Find(w->parent)) return &Find(w->parent)->children;
    return &S().topLevel;
}

void RemoveFromSiblingsLocked(Window* w) {
    // Both lists are searched, the top-level one and the parent's; erasing from a list that does
    // not hold the window changes nothing. It relies on w->parent, so call it before the parent is
    // changed.
    for (auto* list : {&S().topLevel})
        list->erase(std::remove(list->begin(), list->end(), w->handle), list->end());
    if (Window* p = Find(w->parent))
        p->children.erase(std::remove(p->children.begin(), p->children.end(), w->handle), p->children.end());
}

// Moves the window to the top of its band, or enters it when it is in no list yet, as creation and
// SetParent need. With the top-level list A, B, T and T topmost, raising A gives B, A, T. Children
// have no bands and go to the very end.
void RaiseLocked(Window* w) {
    auto* list = SiblingListLocked(w);
    list->erase(std::remove(list->begin(), list->end(), w->handle), list->end());
    if (list == &S().topLevel && w->zBand == 0) {
        // Non-topmost windows go below the first topmost one.
        auto it = std::find_if(list->begin(), list->end(), [](HWND h) {
            Window* o = Find(h);
            return o && o->zBand == 1;
        });
        list->insert(it, w->handle);
    } else {
        list->push_back(w->handle);
    }
}

void ResizeSurfaceLocked(Window* w) {
    // Cairo cannot make a surface of negative size, so both sides are held at zero or more.
    int width = std::max(w->w, 0), height = std::max(w->h, 0);
    if (w->surface && cairo_image_surface_get_width(w->surface) == width &&
        cairo_image_surface_get_height(w->surface) == height)
        return;
    cairo_surface_t* next = win32::detail::NewWindowSurface(width, height);
    cairo_t* cr = cairo_create(next);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The old picture is copied to the top left corner, so growing a window keeps its pixels and
    // adds white. The destroy drops just the table's own reference: code that took one through
    // WindowSurfaceRef keeps the old surface alive.
    if (w->surface) {
        cairo_set_source_surface(cr, w->surface, 0, 0);
        cairo_paint(cr);
        cairo_surface_destroy(w->surface);
    }
    cairo_destroy(cr);
    w->surface = next;
}

// Adds to the area that needs painting; null means the whole client area. One bounding rectangle
// is kept, so {0,0,10,10} and {50,50,60,60} become {0,0,60,60}. A given rectangle that misses the
// client area changes nothing.
void InvalidateLocked(Window* w, const RECT* rect, bool erase) {
    RECT r = rect ? *rect : RECT{0, 0, w->w, w->h};
    RECT client{0, 0, w->w, w->h};
    IntersectRect(&r, &r, &client);
    if (IsRectEmpty(&r) && rect) return;
    if (w->invalid)
        UnionRect(&w->update, &w->update, &r);
    else
        w->update = r;
    w->invalid = true;
    // A request to erase sticks until the area is painted or validated, even if later
    // invalidations do not ask for it.
    w->erase = w->erase || erase;
    // WM_PAINT is not queued but made by Fetch, so the owning thread has to be woken to look for
    // it.
    if (w->queue) w->queue->cv.notify_all();
}

// ---- Calling procedures ----
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    WNDPROC proc;
    {
        Lock lk(S().mu);
        Window* w = Find(hwnd);
        if (!w) return 0;
        proc = w->proc;
    }
    return proc ? proc(hwnd, msg, wp, lp) : DefWindowProcA(hwnd, msg, wp, lp);
}

// Delivers a notification the way a send does: on the window's own thread when another live
// thread owns it (the caller waits until it ran), else right here.
LRESULT CallOnOwner(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    ThreadQueue* me = Me();
    bool foreign;
    {
        Lock lk(S().mu);
        Window* w = Find(hwnd);
        if (!w) return 0;
        foreign = w->queue && w->queue.get() != me && !w->queue->dead;
    }
    return foreign ? SendMessageA(hwnd, msg, wp, lp) : CallProc(hwnd, msg, wp, lp);
}

// Runs a message sent by another thread and hands back its result. The counter is touched by the
// receiving thread alone and tells InSendMessage that a send is being served.
void Serve(ThreadQueue* me, SentMessage* in) {
    me->serving++;
    LRESULT r = CallProc(in->hwnd, in->msg, in->wp, in->lp);
    me->serving--;
    Lock lk(S().mu);
    in->result = r;
    in->done = true;
    // The notification must come before the mutex is released. The record lives on the sender's
    // stack, and once the sender can see done it may return and the record is gone.
    in->sender->cv.notify_all();
}

bool IsKeyMessage(UINT m) {
    return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP;
}

// Runs the keyboard hook chain for a key message; non-zero drops the message.
LRESULT RunKeyboardHooks(DWORD tid, const MSG& m) {
    HHOOK first = nullptr;
    HOOKPROC proc = nullptr;
    {
        Lock lk(S().mu);
        // New hooks are added at the end, so the reverse walk finds the newest one that applies;
        // thread id 0 stands for all threads. Just that one is called here. Older hooks get the
        // key only if it passes it on with CallNextHookEx.
        for (auto it = S().hooks.rbegin(); it != S().hooks.rend(); ++it) {
            if (it->idHook == WH_KEYBOARD && (it->tid == 0 || it->tid == tid)) {
                first = it->handle;
                proc = it->proc;
                break;
            }
        }
    }
    if (!proc) return 0;
    (void)first;
    return proc(HC_ACTION, m.wParam, m.lParam);
}

// Decides whether a message fits a caller's filter. A window filter also lets through messages for
// its descendants, and a range of 0 to 0 means all messages. Messages without a window pass only
// when there is no window filter. The mutex must be held.
bool MatchesFilter(const MSG& m, HWND filter, UINT mn, UINT mx) {
    if (filter && m.hwnd != filter && !IsDescendantLocked(filter, m.hwnd)) return false;
    if (mn == 0 && mx == 0) return true;
    return m.message >= mn && m.message <= mx;
}

bool InRange(UINT msg, UINT mn, UINT mx) {
    return (mn == 0 && mx == 0) || (msg >= mn && msg <= mx);
}

// Finds a window of this thread that needs painting, in slot order rather than Z-order. A hidden
// window is passed over but stays invalid, so it is painted once it and its ancestors show.
Window* PaintCandidateLocked(ThreadQueue* me, HWND filter) {
    for (auto& w : S().slots) {
        if (!w || w->queue.get() != me || !w->invalid || w->destroying) continue;
        if (filter && w->handle != filter && !IsDescendantLocked(filter, w->handle)) continue;
        if (VisibleLocked(w.get())) return w.get();
    }
    return nullptr;
}

// Of the timers that are due, picks the one due first; equal times go by the order in which the
// timers were set. The pointer leads into the timer list, so use it before the mutex is released
// or a timer is added.
Timer* DueTimerLocked(ThreadQueue* me, HWND filter) {
    Timer* best = nullptr;
    uint64_t now = NowMs();
    for (Timer& t : S().timers) {
        if (t.queue != me || t.due > now) continue;
        if (filter && t.hwnd != filter && !IsDescendantLocked(filter, t.hwnd)) continue;
        if (!best || t.due < best->due || (t.due == best->due && t.seq < best->seq)) best = &t;
    }
    return best;
}

// Finds the earliest time among this thread's timers, whether it has passed or not. When there is
// none, *due is left as it was.
bool NextDueLocked(ThreadQueue* me, uint64_t* due) {
    bool any = false;
    for (const Timer& t : S().timers) {
        if (t.queue != me) continue;
        if (!any || t.due < *due) *due = t.due;
        any = true;
    }
    return any;
}

// Must agree with what Fetch can act on. If it missed a kind of work the thread would sleep
// through it, and if it reported work that Fetch passes over the caller would spin. Sent messages,
// press activations and a pending quit count whatever the filter, as they do in Fetch.
bool HasWorkLocked(ThreadQueue* me, HWND filter, UINT mn, UINT mx) {
    if (!me->sent.empty() || !me->pressActivations.empty() || me->quit) return true;
    for (const MSG& m : me->posted)
        if (MatchesFilter(m, filter, mn, mx)) return true;
    if (InRange(WM_PAINT, mn, mx) && PaintCandidateLocked(me, filter)) return true;
    if (InRange(WM_TIMER, mn, mx) && DueTimerLocked(me, filter)) return true;
    return false;
}

// Takes the next message for the calling thread, serving sent messages on the way.
bool Fetch(ThreadQueue* me, MSG* out, HWND filter, UINT mn, UINT mx, bool remove) {
    State& s = S();
    Lock lk(s.mu);
    // The order is sent messages, press activations, posted messages, quit, painting, timers.
    // After each step that released the mutex the search starts again from the top, because other
    // threads may have changed the queue meanwhile.
    for (;;) {
        if (!me->sent.empty()) {
            SentMessage* in = me->sent.front();
            me->sent.pop_front();
            lk.unlock();
            Serve(me, in);
            lk.lock();
            continue;
        }
        if (!me->pressActivations.empty()) {
            lk.unlock();
            RunPressActivations(me);
            lk.lock();
            continue;
        }
        bool again = false;
        for (auto it = me->posted.begin(); it != me->posted.end(); ++it) {
            if (!MatchesFilter(*it, filter, mn, mx)) continue;
            MSG m = *it;
            if (remove) {
                // The message was copied and is erased before any hook runs: with the mutex
                // released, the queue can change and the iterator would no longer be valid.
                me->posted.erase(it);
                // Hooks run only when the key is really taken. Looking at it without removing it
                // would otherwise show the same key to the hooks several times.
                if (IsKeyMessage(m.message)) {
                    lk.unlock();
                    LRESULT dropped = RunKeyboardHooks(me->tid, m);
                    lk.lock();
                    if (dropped) {
                        again = true;
                        break;
                    }
                }
            }
            *out = m;
            me->lastTime = m.time;
            me->lastPos = m.pt;
            return true;
        }
        if (again) continue;
        // Reached only when no posted message fits, so messages posted before PostQuitMessage are
        // still delivered first. The filter does not hold the quit back, and only a removing call
        // uses it up.
        if (me->quit) {
            *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(me->quitCode), 0, static_cast<DWORD>(NowMs()),
                       s.cursor};
            if (remove) me->quit = false;
            return true;
        }
        if (InRange(WM_PAINT, mn, mx)) {
            // Removing has no effect here: the message is made anew on each call until the window
            // is validated. Since painting comes before timers, an invalid window also delays
            // WM_TIMER.
            if (Window* w = PaintCandidateLocked(me, filter)) {
                *out = MSG{w->handle, WM_PAINT, 0, 0, static_cast<DWORD>(NowMs()), s.cursor};
                return true;
            }
        }
        if (InRange(WM_TIMER, mn, mx)) {
            if (Timer* t = DueTimerLocked(me, filter)) {
                uint64_t now = NowMs();
                *out =
                    MSG{t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc), static_cast<DWORD>(now),
                        s.cursor};
                // The next time counts from now, not from the missed one, so a late thread gets
                // one message instead of a burst. A timer of 100 ms due at 1000 and fetched at
                // 1350 is next due at 1450.
                if (remove) t->due = now + t->elapse;
                me->lastTime = out->time;
                return true;
            }
        }
        return false;
    }
}

// Waits until the calling thread has work or `realMs` (INFINITE: never) have passed.
bool WaitForWork(ThreadQueue* me, DWORD realMs, HWND filter = nullptr, UINT mn = 0, UINT mx = 0) {
    State& s = S();
    Lock lk(s.mu);
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Checked on each turn, because a wake-up alone proves nothing: the condition variable is
        // also signalled for changes that do not concern this filter, and it may wake without a
        // signal.
        if (HasWorkLocked(me, filter, mn, mx)) return true;
        auto now = std::chrono::steady_clock::now();
        bool limited = realMs != 0xFFFFFFFFu;
        auto deadline = start + std::chrono::milliseconds(limited ? realMs : 0);
        if (limited && now >= deadline) return false;
        uint64_t due = 0;
        // Under the virtual clock real time makes no timer due. The thread then sleeps until it is
        // notified, which happens when the clock is moved.
        bool timer = !g_virtual.load() && NextDueLocked(me, &due);
        if (timer) {
            uint64_t rn = RealNow();
            auto wake = now + std::chrono::milliseconds(due > rn ? due - rn : 0);
            // Sleeps until the timer or the caller's limit, whichever comes first.
            if (limited && deadline < wake) wake = deadline;
            me->cv.wait_until(lk, wake);
        } else if (limited) {
            me->cv.wait_until(lk, deadline);
        } else {
            me->cv.wait(lk);
        }
    }
}

// Moves the virtual clock to the calling thread's next timer; false when it has none.
bool JumpToNextTimer(ThreadQueue* me) {
    if (!g_virtual.load()) return false;
    Lock lk(S().mu);
    uint64_t due = 0;
    if (!NextDueLocked(me, &due)) return false;
    // The clock never moves back. For a timer that is already overdue it stays where it is, and
    // the result is still true because the timer can be fetched now.
    if (due > g_virtualNow.load()) g_virtualNow.store(due);
    NotifyAllQueues();
    return true;
}

// ---- Destruction ----
void SendDestroyPreOrder(HWND hwnd) {
    std::vector<HWND> children;
    {
        Lock lk(S().mu);
        Window* w = Find(hwnd);
        if (!w) return;
        // Marked only now: a parent may still destroy a child itself while it hears
        // WM_DESTROY, which then goes the whole way at once.
        w->destroying = true;
        children = w->children;
    }
    CallProc(hwnd, WM_DESTROY, 0, 0);
    // The list is a copy taken before the procedure ran. A procedure may destroy children or move
    // them to another parent, so each one is checked again before it is told.
    for (HWND c : children) {
        bool alive;
        {
            Lock lk(S().mu);
            Window* cw = Find(c);
            alive = cw && cw->parent == hwnd;
        }
        if (alive) SendDestroyPreOrder(c);
    }
}

// The second half of destruction: children go before their parent, and each window hears
// WM_NCDESTROY as its last message before its handle is freed. The list of children is read again
// here, because WM_DESTROY handlers may have changed it.
void FinishPostOrder(HWND hwnd) {
    std::vector<HWND> children;
    {
        Lock lk(S().mu);
        Window* w = Find(hwnd);
        if (!w) return;
        children = w->children;
    }
    for (HWND c : children) {
        bool alive;
        {
            Lock lk(S().mu);
            Window* cw = Find(c);
            alive = cw && cw->parent == hwnd;
        }
        if (alive) FinishPostOrder(c);
    }
    CallProc(hwnd, WM_NCDESTROY, 0, 0);
    State& s = S();
    Lock lk(s.mu);
    // Looked up again, since the procedure ran without the mutex and may have changed the table.
    Window* w = Find(hwnd);
    if (!w) return;
    // From here until the handle is freed, all that names the window is cleared: timers, posted
    // messages, focus, activation, capture, the foreground and its place among its siblings. Left
    // behind, a timer or message would be delivered to a dead handle.
    s.timers.erase(
        std::remove_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
        s.timers.end());
    if (w->queue) {
        auto& p = w->queue->posted;
        p.erase(std::remove_if(p.begin(), p.end(), [&](const MSG& m) { return m.hwnd == hwnd; }), p.end());
        if (w->queue->focus == hwnd) w->queue->focus = nullptr;
        if (w->queue->active == hwnd) w->queue->active = nullptr;
        if (w->queue->capture == hwnd) w->queue->capture = nullptr;
    }
    if (s.foreground == hwnd) s.foreground = nullptr;
    ForgetPointerWindowLocked(hwnd);
    RemoveFromSiblingsLocked(w);
    // Children that survived (re-parented during destruction) become top-level.
    for (HWND c : w->children)
        if (Window* cw = Find(c)) cw->parent = nullptr;
    // Windows owned by this one that are still alive lose their owner, so that they do not keep a
    // stale handle.
    for (auto& o : s.slots)
        if (o && o->owner == hwnd) o->owner = nullptr;
    FreeHandle(hwnd);
}

HWND CurrentFocusLocked(ThreadQueue* me) {
    return Find(me->focus) ? me->focus : nullptr;
}

// The deepest visible window at a screen point inside `w` (which must contain it).
HWND DeepestAtLocked(Window* w, POINT screen) {
    // Goes through the children from the topmost down, as the lists run bottom to top. Each level
    // must contain the point itself, so a part of a child that hangs out of its parent cannot be
    // hit.
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        Window* c = Find(*it);
        if (!c || !c->visible) continue;
        POINT o = OriginLocked(c);
        RECT r{o.x, o.y, o.x + c->w, o.y + c->h};
        if (PtInRect(&r, screen)) return DeepestAtLocked(c, screen);
    }
    return w->handle;
}

}  // namespace win32::detail::table

using namespace win32::detail::table;

// =====================================================================================
// Classes
// =====================================================================================

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc) return 0;
    State& s = S();
    Lock lk(s.mu);
    std::string key = Lower(wc->lpszClassName);
    // A name can be registered once, in whatever letter case; a second attempt fails and leaves
    // the first class as it was.
    if (s.classes.count(key)) return 0;
    ClassRec rec;
    rec.name = wc->lpszClassName;
    rec.style = wc->style;
    rec.proc = wc->lpfnWndProc;
    rec.wndExtra = std::max(0, wc->cbWndExtra);
    rec.brush = wc->hbrBackground;
    rec.cursor = wc->hCursor;
    rec.icon = wc->hIcon;
    rec.instance = wc->hInstance;
    rec.atom = s.nextAtom++;
    s.classes[key] = rec;
    return rec.atom;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    State& s = S();
    Lock lk(s.mu);
    std::string key = Lower(className);
    if (!s.classes.count(key)) return FALSE;
    // The windows themselves are searched, so there is no use count to keep right. Null as the
    // name becomes an empty string, which is never registered.
    for (auto& w : s.slots)
        if (w && Lower(w->cls.c_str()) == key) return FALSE;  // still in use
    s.classes.erase(key);
    return TRUE;
}

BOOL GetClassInfoExA(HINSTANCE, LPCSTR className, WNDCLASSEXA* wc) {
    State& s = S();
    Lock lk(s.mu);
    auto it = s.classes.find(Lower(className));
    if (it == s.classes.end() || !wc) return FALSE;
    const ClassRec& r = it->second;
    *wc = WNDCLASSEXA{sizeof(WNDCLASSEXA),
                      r.style,
                      r.proc,
                      0,
                      r.wndExtra,
                      r.instance,
                      r.icon,
                      r.cursor,
                      r.brush,
                      nullptr,
                      it->second.name.c_str(),
                      r.icon};
    return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w || !buffer || size <= 0) return 0;
    int n = std::min<int>(size - 1, static_cast<int>(w->cls.size()));
    memcpy(buffer, w->cls.data(), n);
    buffer[n] = 0;
    return n;
}

// =====================================================================================
// Creation and destruction
// =====================================================================================

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    // This also makes the thread's queue if it has none, which must happen before the mutex is
    // taken and before t_queue.q is copied into the window below.
    ThreadQueue* me = Me();
    State& s = S();
    HWND hwnd;
    bool visible = (style & WS_VISIBLE) != 0;
    {
        Lock lk(s.mu);
        // Set by FailNextCreateWindow: each creation uses up one failure, before the class is even
        // looked up.
        if (s.failCreates > 0) {
            s.failCreates--;
            return nullptr;
        }
        auto it = s.classes.find(Lower(className));
        if (it == s.classes.end()) {
            LogLine(4, "CreateWindowEx: unknown window class \"%s\"", className ? className : "");
            return nullptr;
        }
        Window* p = Find(parent);
        // A child needs a live parent. The desktop is accepted as one, but such a window loses
        // WS_CHILD below and becomes a top-level window.
        if ((style & WS_CHILD) && (!p || p->desktop)) {
            if (!(p && p->desktop)) {
                LogLine(4, "CreateWindowEx: child window of class \"%s\" without a valid parent", className);
                return nullptr;
            }
        }
        auto w = std::make_unique<Window>();
        const ClassRec& rc = it->second;
        // What the window needs from its class is copied, so it does not depend on the class
        // record afterwards.
        w->cls = rc.name;
        w->classStyle = rc.style;
        w->proc = rc.proc;
        w->brush = rc.brush;
        w->instance = instance;
        // Visibility is kept as a flag of its own. The window stays hidden while it hears its
        // creation messages and is shown at the very end.
        w->style = style & ~static_cast<DWORD>(WS_VISIBLE);
        w->exStyle = exStyle;
        w->zBand = (exStyle & WS_EX_TOPMOST) ? 1 : 0;
        w->enabled = !(style & WS_DISABLED);
        w->text = windowName ? windowName : "";
        w->queue = t_queue.q;
        w->tid = me->tid;
        // The extra bytes are rounded up to whole LONG_PTR entries and start at zero. With 8-byte
        // entries, 12 bytes give 2 of them.
        w->extra.assign((rc.wndExtra + sizeof(LONG_PTR) - 1) / sizeof(LONG_PTR), 0);
        // The first value of each pair decides for both: CW_USEDEFAULT as x sets x and y to 0, and
        // as the width it sets width and height to 0.
        w->x = x == CW_USEDEFAULT ? 0 : x;
        w->y = x == CW_USEDEFAULT ? 0 : y;
        w->w = width == CW_USEDEFAULT ? 0 : std::max(width, 0);
        w->h = width == CW_USEDEFAULT ? 0 : std::max(height, 0);
        if ((style & WS_CHILD) && p && !p->desktop) {
            w->parent = parent;
            w->id = reinterpret_cast<LONG_PTR>(menu);
        } else if (p && !p->desktop) {
            w->style &= ~static_cast<DWORD>(WS_CHILD);
            // An owner is always a top-level window: if a child was passed as the parent, the
            // window that contains it becomes the owner.
            w->owner = TopLevelOfLocked(parent);
        } else {
            w->style &= ~static_cast<DWORD>(WS_CHILD);
        }
        ResizeSurfaceLocked(w.get());
        Window* raw = w.get();
        hwnd = AllocHandle(std::move(w));
        if (!hwnd) return nullptr;
        // raw is still valid after the move, as the table now owns the same object. A new child is
        // added at the end of the list and so lies above its siblings; a top-level window goes to
        // the top of its band.
        if (raw->parent)
            Find(raw->parent)->children.push_back(hwnd);
        else
            RaiseLocked(raw);
    }
    // The procedure sees the values as the caller passed them, CW_USEDEFAULT and WS_VISIBLE
    // included, not the adjusted ones stored in the window.
    CREATESTRUCTA cs{param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                     windowName, className, exStyle};
    // The mutex is released by now and the handle works, so the procedure may use its window.
    // FALSE from WM_NCCREATE or -1 from WM_CREATE refuses creation, and the window is destroyed
    // again.
    if (!CallProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // A procedure may destroy its own window while it is being created, so the handle is tested
    // again here and after the later messages.
    if (!IsWindow(hwnd)) return nullptr;
    RECT rc;
    GetClientRect(hwnd, &rc);
    CallProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
    {
        int px, py;
        {
            Lock lk(s.mu);
            Window* w = Find(hwnd);
            if (!w) return nullptr;
            px = w->x;
            py = w->y;
        }
        CallProc(hwnd, WM_MOVE, 0, MAKELPARAM(px, py));
    }
    if (visible && IsWindow(hwnd)) ShowWindow(hwnd, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    ThreadQueue* me = Me();
    State& s = S();
    std::vector<HWND> owned;
    bool wasActive = false;
    HWND owner = nullptr;
    {
        Lock lk(s.mu);
        Window* w = Find(hwnd);
        if (!w || w->desktop) return FALSE;
        // Destruction runs the window's procedure on the calling thread, so a window can be
        // destroyed by its own thread only.
        if (w->queue.get() != me) {
            LogLine(4, "DestroyWindow: window %d belongs to another thread", HandleToInt(hwnd));
            return FALSE;
        }
        // A second call made from the window's own WM_DESTROY or WM_NCDESTROY handler reports
        // success and leaves the work to the outer call.
        if (w->destroying) return TRUE;
        w->destroying = true;
        w->visible = false;
        // Only collected here. They are destroyed after the mutex is released, because each
        // DestroyWindow takes it and runs procedures. They go before their owner does.
        for (auto& o : s.slots)
            if (o && o->owner == hwnd && !o->destroying) owned.push_back(o->handle);
        HWND f = CurrentFocusLocked(me);
        if (f && (f == hwnd || IsDescendantLocked(hwnd, f))) me->focus = nullptr;
        if (me->capture && (me->capture == hwnd || IsDescendantLocked(hwnd, me->capture)))
            me->capture = nullptr;
        wasActive = me->active == hwnd;
        if (wasActive) me->active = nullptr;
        owner = w->owner;
    }
    for (HWND o : owned) DestroyWindow(o);
    // The owner gets the activation before WM_DESTROY is sent. It is tested first, because the
    // procedures of the owned windows have run and may have destroyed it.
    if (wasActive && IsWindow(owner)) SetActiveWindow(owner);
    SendDestroyPreOrder(hwnd);
    FinishPostOrder(hwnd);
    win32::detail::ScreenNotify(hwnd, false);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    Lock lk(S().mu);
    return Find(hwnd) != nullptr;
}

BOOL IsChild(HWND parent, HWND hwnd) {
    Lock lk(S().mu);
    return IsDescendantLocked(parent, hwnd);
}

// The answer depends on the kind of window: the other process's handle for an embedded one, the
// parent for a child, and the owner for a top-level window, which is null if it has none.
HWND GetParent(HWND hwnd) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    if (w->foreignParent) return IntToHandle<HWND>(w->foreignParent);
    return (w->style & WS_CHILD) ? w->parent : w->owner;
}

HWND SetParent(HWND hwnd, HWND newParent) {
    // Done first, because GetDesktopWindow takes the mutex itself.
    HWND desktop = GetDesktopWindow();
    State& s = S();
    Lock lk(s.mu);
    Window* w = Find(hwnd);
    if (!w || w->desktop) return nullptr;
    HWND old = w->foreignParent ? IntToHandle<HWND>(w->foreignParent)
                                : ((w->style & WS_CHILD) ? w->parent : nullptr);
    if (!old) old = desktop;
    Window* p = Find(newParent);
    // A window cannot be put inside itself or one of its own descendants; that would close a ring,
    // and the functions that climb the parent chain would never end.
    if (newParent == hwnd || (p && IsDescendantLocked(hwnd, newParent))) return nullptr;
    // The old parent is still recorded at this point, and the removal needs it to find the right
    // list. The position numbers are kept and from now on count from the new parent.
    RemoveFromSiblingsLocked(w);
    const int oldForeignParent = w->foreignParent;
    w->foreignParent = 0;
    if (p && !p->desktop) {
        w->parent = newParent;
        w->style |= WS_CHILD;
        p->children.push_back(hwnd);
    } else {
        // A handle that is not one of ours (a window of another process) is kept as given.
        if (newParent && !p) w->foreignParent = HandleToInt(newParent);
        // Where another parent is on the screen is not known yet.
        if (w->foreignParent != oldForeignParent) w->foreignOrigin = POINT{0, 0};
        w->parent = nullptr;
        RaiseLocked(w);
    }
    if (w->queue) w->queue->cv.notify_all();
    bool embedded = w->foreignParent != 0;
    lk.unlock();
    // The other process shows this window inside its own: it asks us for the picture.
    if (embedded) win32::detail::ServeEmbeddedWindows();
    win32::detail::ScreenNotify(hwnd, false);
    return old;
}

HWND GetWindow(HWND hwnd, UINT relation) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    // The lists run bottom to top while the relations count from the top. With children A, B, C
    // the topmost is C: GW_CHILD gives C, GW_HWNDNEXT of C gives B and GW_HWNDPREV of C gives
    // null.
    if (relation == GW_OWNER) return w->owner;
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.back();
    auto* list = SiblingListLocked(w);
    auto it = std::find(list->begin(), list->end(), hwnd);
    if (it == list->end()) return nullptr;
    switch (relation) {
        case GW_HWNDFIRST:
            return list->back();
        case GW_HWNDLAST:
            return list->front();
        case GW_HWNDNEXT:
            return it == list->begin() ? nullptr : *(it - 1);
        case GW_HWNDPREV:
            return it + 1 == list->end() ? nullptr : *(it + 1);
    }
    return nullptr;
}

HWND GetDesktopWindow() {
    State& s = S();
    Lock lk(s.mu);
    // The desktop is made on first use and then kept. It gets no queue, so messages sent to it run
    // on the caller's thread, and it is not entered in the top-level list. Its surface is made
    // later, when something wants to draw on it.
    if (Find(s.desktop)) return s.desktop;
    auto& mons = MonitorsLocked();
    auto w = std::make_unique<Window>();
    w->cls = "#32769";
    w->desktop = true;
    w->visible = true;
    w->style = WS_POPUP | WS_VISIBLE;
    const auto& m = mons.empty() ? kDefaultMonitor : mons.front();
    w->x = m.rcMonitor.left;
    w->y = m.rcMonitor.top;
    w->w = m.rcMonitor.right - m.rcMonitor.left;
    w->h = m.rcMonitor.bottom - m.rcMonitor.top;
    s.desktop = AllocHandle(std::move(w));
    return s.desktop;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w) return 0;
    // The table holds windows of this process only, so the process id is the same for each handle
    // that is found.
    if (processId) *processId = static_cast<DWORD>(getpid());
    return w->tid;
}

// =====================================================================================
// Procedures and data
// =====================================================================================

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_NCCREATE:
            return TRUE;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // Beginning and ending the paint validates the window. Without it, a window that
            // leaves WM_PAINT to the default would be asked to paint again and again.
            if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            HBRUSH brush = win32::detail::WindowClassBrush(hwnd);
            // Returning 0 says that the background was not drawn; BeginPaint passes that on to the
            // painter as fErase.
            if (!brush) return 0;
            RECT rc;
            GetClientRect(hwnd, &rc);
            FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
            return 1;
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of the command are reserved for the system and must be masked off
            // before comparing. The close is sent as WM_CLOSE so that the window's procedure can
            // refuse it.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) SetFocus(hwnd);
            return 0;
        case WM_SETTEXT: {
            Lock lk(S().mu);
            Window* w = Find(hwnd);
            if (!w) return FALSE;
            w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
            return TRUE;
        }
        case WM_GETTEXT: {
            Lock lk(S().mu);
            Window* w = Find(hwnd);
            if (!w || wParam == 0 || !lParam) return 0;
            // wParam is the size of the buffer with its terminator: for the text "hello" and a
            // size of 4, "hel" is copied and 3 returned.
            size_t n = std::min<size_t>(wParam - 1, w->text.size());
            memcpy(reinterpret_cast<char*>(lParam), w->text.data(), n);
            reinterpret_cast<char*>(lParam)[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: {
            Lock lk(S().mu);
            Window* w = Find(hwnd);
            return w ? static_cast<LRESULT>(w->text.size()) : 0;
        }
        case WM_NCHITTEST:
            return HTCLIENT;
        case WM_MOUSEACTIVATE:
            return 1;  // MA_ACTIVATE
        case WM_MOUSEWHEEL: {
            HWND parent = nullptr;
            {
                Lock lk(S().mu);
                Window* w = Find(hwnd);
                if (w && (w->style & WS_CHILD)) parent = w->parent;
            }
            // A wheel turn that a child leaves alone climbs from parent to parent until a
            // procedure handles it, and ends with 0 at the top-level window.
            return parent ? SendMessageA(parent, msg, wParam, lParam) : 0;
        }
        default:
            return 0;
    }
}

// Used by replacement procedures to reach the one they replaced. It is a plain call on the calling
// thread, with no check of the handle and no switch to the window's own thread.
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!proc) return DefWindowProcA(hwnd, msg, wParam, lParam);
    return proc(hwnd, msg, wParam, lParam);
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w) return 0;
    switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_USERDATA:
            return w->userdata;
        case GWLP_ID:
            return w->id;
        case GWLP_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(w->instance);
        case GWLP_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
        case GWL_STYLE:
            // Visible and disabled live in flags of their own, so the stored bits are masked out
            // and put back from the flags.
            return static_cast<LONG_PTR>(
                static_cast<LONG>((w->style & ~static_cast<DWORD>(WS_VISIBLE | WS_DISABLED)) |
                                  (w->visible ? WS_VISIBLE : 0) | (w->enabled ? 0 : WS_DISABLED)));
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    }
    // The index is a byte offset, as the class's extra bytes were given in bytes, and is divided
    // down to an entry. Offsets within the same LONG_PTR reach the same value.
    if (index >= 0 && static_cast<size_t>(index) / sizeof(LONG_PTR) < w->extra.size())
        return w->extra[index / sizeof(LONG_PTR)];
    return 0;
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w) return 0;
    LONG_PTR old = 0;
    switch (index) {
        case GWLP_WNDPROC:
            old = reinterpret_cast<LONG_PTR>(w->proc);
            // The old procedure is returned so that the new one can call it through
            // CallWindowProcA. The change takes effect with the next message, as CallProc reads
            // the procedure each time.
            w->proc = reinterpret_cast<WNDPROC>(value);
            return old;
        case GWLP_USERDATA:
            old = w->userdata;
            w->userdata = value;
            return old;
        case GWLP_ID:
            old = w->id;
            w->id = value;
            return old;
        case GWLP_HWNDPARENT:
            old = reinterpret_cast<LONG_PTR>(w->owner);
            // For a child the value is ignored, since its place is changed by SetParent. For
            // others the new owner is the top-level window that contains the given one.
            if (!(w->style & WS_CHILD)) w->owner = TopLevelOfLocked(reinterpret_cast<HWND>(value));
            return old;
        case GWL_STYLE: {
            old =
                static_cast<LONG>(w->style | (w->visible ? WS_VISIBLE : 0) | (w->enabled ? 0 : WS_DISABLED));
            DWORD v = static_cast<DWORD>(value);
            // The child bit follows the window's place in the tree, which SetParent changes.
            w->style = (v & ~static_cast<DWORD>(WS_VISIBLE | WS_DISABLED | WS_CHILD)) | (w->style & WS_CHILD);
            // Only the flag changes: no WM_SHOWWINDOW or WM_ENABLE is sent and nothing is
            // invalidated. Use ShowWindow or EnableWindow where the window has to know.
            w->visible = (v & WS_VISIBLE) != 0;
            w->enabled = !(v & WS_DISABLED);
            return old;
        }
        case GWL_EXSTYLE:
            old = static_cast<LONG>(w->exStyle);
            w->exStyle = static_cast<DWORD>(value);
            return old;
    }
    if (index >= 0 && static_cast<size_t>(index) / sizeof(LONG_PTR) < w->extra.size()) {
        old = w->extra[index / sizeof(LONG_PTR)];
        w->extra[index / sizeof(LONG_PTR)] = value;
    }
    return old;
}

// The text goes through WM_SETTEXT, so the window's procedure sees it and may keep or refuse it;
// on a window of another thread the caller waits. The functions that read the text take the stored
// copy directly and send nothing.
BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!IsWindow(hwnd)) return FALSE;
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!buffer || size <= 0) return 0;
    // Done before the handle is judged, so that even a stale handle leaves the caller with a
    // terminated, empty string.
    buffer[0] = 0;
    if (!w) return 0;
    int n = std::min<int>(size - 1, static_cast<int>(w->text.size()));
    memcpy(buffer, w->text.data(), n);
    buffer[n] = 0;
    return n;
}

int GetWindowTextLengthA(HWND hwnd) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    return w ? static_cast<int>(w->text.size()) : 0;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    std::string utf8 = win32::detail::WideToUtf8(text ? text : L"", -1);
    return SetWindowTextA(hwnd, utf8.c_str());
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    std::string text;
    {
        Lock lk(S().mu);
        Window* w = Find(hwnd);
        if (w) text = w->text;
    }
    // Decode UTF-8 into wide characters.
    int n = 0;
    // One code point becomes one wide character. The bytes C3 A9 give (3 << 6) | 0x29 = 233, which
    // is é. A byte that does not begin a complete sequence is passed on with its own value. The
    // loop stops one short of the size to leave room for the terminator.
    for (size_t i = 0; i < text.size() && n < size - 1;) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp = c;
        int len = 1;
        if (c >= 0xF0 && i + 3 < text.size() + 0) {
            cp = ((c & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) |
                 (text[i + 3] & 0x3F);
            len = 4;
        } else if (c >= 0xE0 && i + 2 < text.size()) {
            cp = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
            len = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F);
            len = 2;
        }
        buffer[n++] = static_cast<wchar_t>(cp);
        i += len;
    }
    buffer[n] = 0;
    return n;
}

// =====================================================================================
// Visibility, state and geometry
// =====================================================================================

BOOL ShowWindow(HWND hwnd, int cmdShow) {
    ThreadQueue* me = Me();
    bool was, now, activate = false, deactivate = false, focusLost = false, changed;
    HWND oldFocus = nullptr;
    {
        State& s = S();
        Lock lk(s.mu);
        Window* w = Find(hwnd);
        if (!w || w->desktop) return FALSE;
        was = w->visible;
        now = cmdShow != SW_HIDE;
        switch (cmdShow) {
            // A top-level window takes the work area of the first monitor in the list; a child
            // just gets the flags.
            case SW_MAXIMIZE: {
                w->zoomed = true;
                w->iconic = false;
                if (!(w->style & WS_CHILD)) {
                    auto& mons = MonitorsLocked();
                    const auto& m = mons.empty() ? kDefaultMonitor : mons.front();
                    w->x = m.rcWork.left;
                    w->y = m.rcWork.top;
                    w->w = m.rcWork.right - m.rcWork.left;
                    w->h = m.rcWork.bottom - m.rcWork.top;
                    ResizeSurfaceLocked(w);
                }
                break;
            }
            case SW_MINIMIZE:
            case SW_SHOWMINIMIZED:
            case SW_SHOWMINNOACTIVE:
                w->iconic = true;
                break;
            case SW_RESTORE:
            case SW_SHOWNORMAL:
                w->iconic = false;
                w->zoomed = false;
                break;
            default:
                break;
        }
        w->visible = now;
        changed = was != now;
        // A window that was hidden has nothing current to show, so all of it is painted and its
        // background erased.
        if (now && changed) InvalidateLocked(w, nullptr, true);
        bool topLevel = !(w->style & WS_CHILD);
        bool activating = cmdShow == SW_SHOW || cmdShow == SW_SHOWNORMAL || cmdShow == SW_MAXIMIZE ||
                          cmdShow == SW_RESTORE || cmdShow == SW_SHOWDEFAULT;
        if (now && topLevel) RaiseLocked(w);
        // Only a window of the calling thread is activated, and not one marked WS_EX_NOACTIVATE.
        // SW_SHOWNA and the minimizing commands are not among the activating ones.
        if (now && topLevel && activating && !(w->exStyle & WS_EX_NOACTIVATE) && w->queue.get() == me)
            activate = true;
        // A hidden window must not keep the activation or the focus. What has to be undone is only
        // noted here, because the notifications run procedures and need the mutex released.
        if (!now && w->queue.get() == me) {
            deactivate = me->active == hwnd;
            HWND f = CurrentFocusLocked(me);
            if (f && (f == hwnd || IsDescendantLocked(hwnd, f))) {
                focusLost = true;
                oldFocus = f;
            }
        }
    }
    if (changed) CallOnOwner(hwnd, WM_SHOWWINDOW, now ? TRUE : FALSE, 0);
    // The focus was inside the hidden window while another window is the active one. It is cleared
    // before WM_KILLFOCUS goes out, so a handler that asks for the focus already finds it gone.
    if (focusLost && !deactivate) {
        {
            Lock lk(S().mu);
            me->focus = nullptr;
        }
        CallOnOwner(oldFocus, WM_KILLFOCUS, 0, 0);
    }
    if (deactivate) {
        HWND owner;
        {
            Lock lk(S().mu);
            // The state is cleared first and the windows are told after: WM_KILLFOCUS, then
            // WM_ACTIVATE. Last, a visible owner becomes active in place of the hidden window.
            me->active = nullptr;
            if (focusLost) me->focus = nullptr;
            Window* w = Find(hwnd);
            owner = w ? w->owner : nullptr;
        }
        if (focusLost) CallOnOwner(oldFocus, WM_KILLFOCUS, 0, 0);
        CallOnOwner(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
        if (owner && IsWindowVisible(owner)) SetActiveWindow(owner);
    }
    if (activate) SetActiveWindow(hwnd);
    win32::detail::ScreenNotify(hwnd, false);
    // The result says whether the window was visible before, not whether the call worked.
    return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    return w && VisibleLocked(w) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    return w && w->enabled ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool wasDisabled, changed;
    {
        Lock lk(S().mu);
        Window* w = Find(hwnd);
        if (!w) return FALSE;
        wasDisabled = !w->enabled;
        changed = w->enabled != (enable != FALSE);
        w->enabled = enable != FALSE;
    }
    if (changed) {
        // The focus leaves before WM_ENABLE is sent, so that keys no longer go to a disabled
        // window. Only this window itself is looked at, not its children.
        if (!enable && GetFocus() == hwnd) SetFocus(nullptr);
        CallOnOwner(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    }
    // Reports the state before the call: TRUE when the window had been disabled.
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    return w && w->zoomed ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    return w && w->iconic ? TRUE : FALSE;
}

namespace {

// Moves and sizes; sends WM_MOVE/WM_SIZE for what changed. Flags as SetWindowPos.
BOOL Reposition(HWND hwnd, int x, int y, int cx, int cy, UINT flags, bool repaint) {
    bool moved = false, sized = false;
    int nx, ny, nw, nh;
    {
        Lock lk(S().mu);
        Window* w = Find(hwnd);
        if (!w || w->desktop) return FALSE;
        if (!(flags & SWP_NOMOVE) && (w->x != x || w->y != y)) {
            w->x = x;
            w->y = y;
            moved = true;
        }
        if (!(flags & SWP_NOSIZE)) {
            // Clamped before the comparison, so a negative size counts as 0 and does not report a
            // change when the window is 0 wide already.
            cx = std::max(cx, 0);
            cy = std::max(cy, 0);
            if (w->w != cx || w->h != cy) {
                w->w = cx;
                w->h = cy;
                sized = true;
                ResizeSurfaceLocked(w);
            }
        }
        if (repaint && (moved || sized)) InvalidateLocked(w, nullptr, true);
        // The final values are copied while the mutex is held, since the messages go out after it.
        // With SWP_NOMOVE or SWP_NOSIZE they are the ones the window already had.
        nx = w->x;
        ny = w->y;
        nw = w->w;
        nh = w->h;
    }
    if (moved) CallOnOwner(hwnd, WM_MOVE, 0, MAKELPARAM(nx, ny));
    if (sized) CallOnOwner(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(nw, nh));
    win32::detail::ScreenNotify(hwnd, false);
    return TRUE;
}

}  // namespace

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return Reposition(hwnd, x, y, width, height, 0, repaint != FALSE);
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    {
        Lock lk(S().mu);
        Window* w = Find(hwnd);
        if (!w || w->desktop) return FALSE;
        // The Z-order is changed first, then place and size, and showing or hiding comes last, so
        // a window is activated where it will be.
        if (!(flags & SWP_NOZORDER)) {
            auto* list = SiblingListLocked(w);
            if (insertAfter == HWND_TOPMOST) {
                w->zBand = 1;
                w->exStyle |= WS_EX_TOPMOST;
                RaiseLocked(w);
            } else if (insertAfter == HWND_NOTOPMOST) {
                w->zBand = 0;
                w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
                RaiseLocked(w);
            } else if (insertAfter == HWND_TOP) {
                RaiseLocked(w);
            } else if (insertAfter == HWND_BOTTOM) {
                list->erase(std::remove(list->begin(), list->end(), hwnd), list->end());
                // The front of the list is the bottom of the Z-order.
                list->insert(list->begin(), hwnd);
            } else if (Find(insertAfter) && insertAfter != hwnd) {
                list->erase(std::remove(list->begin(), list->end(), hwnd), list->end());
                // The window leaves the list first, and then the target's position is found in
                // what remains. Placing A after C in A, B, C leaves B, C and then gives B, A, C,
                // with A directly under C.
                auto it = std::find(list->begin(), list->end(), insertAfter);
                if (it != list->end())
                    list->insert(it, hwnd);  // just below insertAfter
                else
                    list->push_back(hwnd);
            }
        }
    }
    Reposition(hwnd, x, y, cx, cy, flags, !(flags & SWP_NOREDRAW));
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

BOOL BringWindowToTop(HWND hwnd) {
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w || !rect) return FALSE;
    POINT o = OriginLocked(w);
    *rect = RECT{o.x, o.y, o.x + w->w, o.y + w->h};
    return TRUE;
}

// Windows here have no frame: the client area is as large as the window and starts at the same
// corner. Client and screen coordinates therefore differ by the window's origin alone.
BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w || !rect) return FALSE;
    *rect = RECT{0, 0, w->w, w->h};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w || !point) return FALSE;
    POINT o = OriginLocked(w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w || !point) return FALSE;
    POINT o = OriginLocked(w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    Lock lk(S().mu);
    POINT a{0, 0}, b{0, 0};
    // Null stands for the screen, with its origin at (0, 0). From a window at (100, 50) to one at
    // (30, 20), each point moves by (70, 30), and that shift is returned with x in the low half.
    if (from) {
        Window* w = Find(from);
        if (!w) return 0;
        a = OriginLocked(w);
    }
    if (to) {
        Window* w = Find(to);
        if (!w) return 0;
        b = OriginLocked(w);
    }
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; i++) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return MAKELONG(dx, dy);
}

HWND WindowFromPoint(POINT point) {
    Lock lk(S().mu);
    auto& list = S().topLevel;
    // Topmost windows are tried before all others, whatever the order in the list, since
    // SetWindowPos can put a window next to any sibling. Within a band the search goes from the
    // top down.
    for (int band = 1; band >= 0; band--) {
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            Window* w = Find(*it);
            if (!w || !w->visible || w->zBand != band) continue;
            POINT o = OriginLocked(w);
            RECT r{o.x, o.y, o.x + w->w, o.y + w->h};
            if (PtInRect(&r, point)) return DeepestAtLocked(w, point);
        }
    }
    return nullptr;
}

HWND ChildWindowFromPoint(HWND parent, POINT clientPoint) {
    Lock lk(S().mu);
    Window* p = Find(parent);
    if (!p) return nullptr;
    RECT client{0, 0, p->w, p->h};
    if (!PtInRect(&client, clientPoint)) return nullptr;
    // Looks at the direct children only and also finds hidden ones, unlike WindowFromPoint. A
    // point in the client area that hits no child gives the parent; a point outside it gives null.
    for (auto it = p->children.rbegin(); it != p->children.rend(); ++it) {
        Window* c = Find(*it);
        if (!c) continue;
        RECT r{c->x, c->y, c->x + c->w, c->y + c->h};
        if (PtInRect(&r, clientPoint)) return c->handle;
    }
    return parent;
}

BOOL AnimateWindow(HWND hwnd, DWORD time, DWORD flags) {
    if (!IsWindow(hwnd)) return FALSE;
    {
        Lock lk(S().mu);
        S().animateCalls.push_back({hwnd, time, flags});
    }
    // Nothing is animated: the call is recorded for the tests and the window reaches its final
    // state at once. Without AW_ACTIVATE it is shown but not made active.
    ShowWindow(hwnd, (flags & AW_HIDE) ? SW_HIDE : ((flags & AW_ACTIVATE) ? SW_SHOW : SW_SHOWNA));
    return TRUE;
}

// =====================================================================================
// Painting
// =====================================================================================

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    InvalidateLocked(w, rect, erase != FALSE);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    // The update area is a single rectangle, so it is validated as a whole, when the given one
    // covers it, or not at all.
    if (!rect || (rect->left <= w->update.left && rect->top <= w->update.top &&
                  rect->right >= w->update.right && rect->bottom >= w->update.bottom)) {
        w->invalid = false;
        w->erase = false;
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    if (rect) *rect = w->invalid ? w->update : RECT{0, 0, 0, 0};
    return w->invalid ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
    bool needs;
    {
        Lock lk(S().mu);
        Window* w = Find(hwnd);
        if (!w) return FALSE;
        needs = w->invalid && VisibleLocked(w);
    }
    if (needs) {
        // Sent straight to the procedure, past the message queue, so the window is painted when
        // this returns. The flag is cleared afterwards for a procedure that paints without
        // BeginPaint, and the window is looked up again because it may be gone.
        SendMessageA(hwnd, WM_PAINT, 0, 0);
        Lock lk(S().mu);
        if (Window* w = Find(hwnd)) w->invalid = false;
    }
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags) {
    std::vector<HWND> targets{hwnd};
    if (flags & RDW_ALLCHILDREN) {
        Lock lk(S().mu);
        // The list grows while it is walked: the children of each window are added at the end, so
        // parents come before their children and the whole tree is reached.
        for (size_t i = 0; i < targets.size(); i++)
            if (Window* w = Find(targets[i]))
                targets.insert(targets.end(), w->children.begin(), w->children.end());
    }
    for (HWND t : targets) {
        // The rectangle is in the coordinates of the first window, so the descendants are
        // invalidated as a whole.
        if (flags & RDW_INVALIDATE) InvalidateRect(t, t == hwnd ? rect : nullptr, (flags & RDW_ERASE) != 0);
        if (flags & RDW_VALIDATE) ValidateRect(t, nullptr);
    }
    // Painting starts only after all windows were marked.
    if (flags & RDW_UPDATENOW)
        for (HWND t : targets) UpdateWindow(t);
    return IsWindow(hwnd);
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    if (!ps) return nullptr;
    memset(ps, 0, sizeof *ps);
    RECT update;
    bool erase;
    {
        Lock lk(S().mu);
        Window* w = Find(hwnd);
        if (!w) return nullptr;
        update = w->invalid ? w->update : RECT{0, 0, 0, 0};
        erase = w->invalid && w->erase;
        // The window is validated before anything is drawn. If it is invalidated again while it
        // paints, that mark survives and brings another WM_PAINT.
        w->invalid = false;
        w->erase = false;
    }
    HDC hdc = GetDC(hwnd);
    if (!hdc) return nullptr;
    // Drawing is held to the area that needed it. If nothing was invalid the rectangle is empty,
    // and so is the clip.
    IntersectClipRect(hdc, update.left, update.top, update.right, update.bottom);
    ps->hdc = hdc;
    ps->rcPaint = update;
    ps->fErase = FALSE;
    if (erase)
        ps->fErase = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps || !ps->hdc) return FALSE;
    ReleaseDC(hwnd, ps->hdc);
    return TRUE;
}

// =====================================================================================
// Messages
// =====================================================================================

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    State& s = S();
    // Without a window the message goes to the calling thread's own queue. It has no handle, so
    // DispatchMessageA delivers it nowhere; the loop that fetches it must handle it.
    if (!hwnd) {
        ThreadQueue* me = Me();
        Lock lk(s.mu);
        me->posted.push_back(MSG{nullptr, msg, wParam, lParam, MessageTimeNow(), s.cursor});
        me->cv.notify_all();
        return TRUE;
    }
    Lock lk(s.mu);
    Window* w = Find(hwnd);
    if (!w || !w->queue || w->queue->dead) return FALSE;
    w->queue->posted.push_back(MSG{hwnd, msg, wParam, lParam, MessageTimeNow(), s.cursor});
    w->queue->cv.notify_all();
    return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ThreadQueue* me = Me();
    State& s = S();
    Lock lk(s.mu);
    Window* w = Find(hwnd);
    if (!w) return 0;
    // On the same thread a send is a plain call that passes the queue by. Windows without a queue,
    // such as the desktop, are served here too.
    if (!w->queue || w->queue.get() == me) {
        lk.unlock();
        return CallProc(hwnd, msg, wParam, lParam);
    }
    std::shared_ptr<ThreadQueue> target = w->queue;
    // Nobody would serve the message any more, and waiting for it would never end.
    if (target->dead) return 0;
    // The record stays on this stack and the target holds a pointer to it, so this function must
    // not return before done is set, either by Serve or by ThreadExit when the target ends.
    SentMessage sm{hwnd, msg, wParam, lParam, 0, false, me};
    target->sent.push_back(&sm);
    target->cv.notify_all();
    while (!sm.done) {
        // Messages sent to this thread are served while it waits. Otherwise two threads that send
        // to each other would both wait for ever.
        if (!me->sent.empty()) {
            SentMessage* in = me->sent.front();
            me->sent.pop_front();
            lk.unlock();
            Serve(me, in);
            lk.lock();
            continue;
        }
        me->cv.wait(lk);
    }
    return sm.result;
}

BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    State& s = S();
    Lock lk(s.mu);
    // A thread has a queue only after it first used one of the functions that call Me(); before
    // that the post fails.
    auto it = s.queues.find(threadId);
    if (it == s.queues.end() || it->second->dead) return FALSE;
    it->second->posted.push_back(MSG{nullptr, msg, wParam, lParam, MessageTimeNow(), s.cursor});
    it->second->cv.notify_all();
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    ThreadQueue* me = Me();
    Lock lk(S().mu);
    // A flag rather than a queued message: Fetch turns it into WM_QUIT once no posted message is
    // left to deliver.
    me->quit = true;
    me->quitCode = exitCode;
    me->cv.notify_all();
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    // -1 marks an error. It is not zero, so a loop that only tests for FALSE does not take it for
    // the end.
    if (!msg) return -1;
    if (hwnd && !IsWindow(hwnd)) return -1;
    ThreadQueue* me = Me();
    for (;;) {
        if (Fetch(me, msg, hwnd, filterMin, filterMax, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
        // The wait gets the same filter as the fetch. Without it, a message that the filter
        // excludes would end the wait at once and the loop would spin.
        WaitForWork(me, 0xFFFFFFFFu, hwnd, filterMin, filterMax);
    }
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) return FALSE;
    ThreadQueue* me = Me();
    return Fetch(me, msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a procedure that a live timer was set with is called: a WM_TIMER posted by
        // hand with some other lParam must not become a jump to an arbitrary address.
        bool known;
        {
            Lock lk(S().mu);
            known = std::any_of(S().timers.begin(), S().timers.end(), [&](const Timer& t) {
                return t.hwnd == msg->hwnd && t.id == msg->wParam &&
                       reinterpret_cast<LPARAM>(t.proc) == msg->lParam;
            });
        }
        // The procedure runs without the mutex, as it may set or kill timers. A timer that was
        // killed after its message was fetched is no longer known, and its procedure is not
        // called.
        if (known)
            reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, win32::TickCount());
        return 0;
    }
    // Timers without a window but with a procedure were handled above; what is left without a
    // window has no procedure to go to.
    if (!msg->hwnd) return 0;
    LRESULT r = CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    if (msg->message == WM_PAINT) {
        // A window that painted without BeginPaint would otherwise get WM_PAINT for ever.
        Lock lk(S().mu);
        if (Window* w = Find(msg->hwnd)) w->invalid = false;
    }
    return r;
}

BOOL WaitMessage() {
    WaitForWork(Me(), 0xFFFFFFFFu);
    return TRUE;
}

BOOL InSendMessage() {
    return Me()->serving > 0 ? TRUE : FALSE;
}

DWORD GetMessagePos() {
    ThreadQueue* me = Me();
    Lock lk(S().mu);
    // Holds the place of the last posted message that Fetch handed out, x in the low 16 bits and y
    // in the high ones.
    return static_cast<DWORD>(MAKELONG(me->lastPos.x, me->lastPos.y));
}

LONG GetMessageTime() {
    ThreadQueue* me = Me();
    Lock lk(S().mu);
    return static_cast<LONG>(me->lastTime);
}

UINT RegisterWindowMessageA(LPCSTR name) {
    if (!name || !*name) return 0;
    State& s = S();
    Lock lk(s.mu);
    std::string key = Lower(name);
    auto it = s.registeredMessages.find(key);
    // The same name gives the same number for as long as the process runs, in any letter case.
    // When the numbers up to 0xFFFF are used up, new names get 0.
    if (it != s.registeredMessages.end()) return it->second;
    if (s.nextRegistered > 0xFFFF) return 0;
    return s.registeredMessages[key] = s.nextRegistered++;
}

// =====================================================================================
// Timers
// =====================================================================================

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    ThreadQueue* me = Me();
    State& s = S();
    Lock lk(s.mu);
    ThreadQueue* q = me;
    if (hwnd) {
        Window* w = Find(hwnd);
        if (!w || !w->queue || w->queue->dead) return 0;
        // The timer belongs to the thread that owns the window, even when another thread sets it,
        // and its messages are fetched there.
        q = w->queue.get();
    }
    // With a delay of 0 the timer would be due again in the moment it was fetched, and under the
    // virtual clock, which stands still, pumping would never end.
    elapse = std::max<UINT>(elapse, 1);
    uint64_t due = NowMs() + elapse;
    for (Timer& t : s.timers) {
        // Setting an existing timer restarts it instead of adding a second one. Window timers are
        // told apart by window and id; timers without a window also have to belong to this thread.
        // The new sequence number puts it behind others due at the same time.
        if (t.hwnd == hwnd && t.id == id && (hwnd || t.queue == q)) {
            t.elapse = elapse;
            t.proc = proc;
            t.due = due;
            t.seq = ++s.timerSeq;
            q->cv.notify_all();
            return hwnd ? id : t.id;
        }
    }
    // Without a window the caller's id counts only when it names an existing timer; a new one gets
    // its id here and the caller must keep the result for KillTimer.
    if (!hwnd) id = s.nextThreadTimerId++;
    s.timers.push_back(Timer{hwnd, q, id, elapse, proc, due, ++s.timerSeq});
    q->cv.notify_all();
    // 0 would mean failure, so a window timer with the id 0 reports 1. The timer itself keeps the
    // id 0.
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    ThreadQueue* me = Me();
    State& s = S();
    Lock lk(s.mu);
    auto it = std::find_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) {
        return t.hwnd == hwnd && t.id == id && (hwnd || t.queue == me);
    });
    if (it == s.timers.end()) return FALSE;
    s.timers.erase(it);
    // A WM_TIMER already posted is not taken back on Windows either; ours are made on demand.
    return TRUE;
}

// =====================================================================================
// Monitors
// =====================================================================================

namespace {

// Monitor handles are 1-based indices; kFallback stands for the default monitor when a
// test set none.
constexpr int kFallback = 0xFFF;

// Picks a monitor in three steps: the largest overlap with the rectangle, then the monitor that
// contains it if it is a single point, then whatever the flags ask for.
HMONITOR PickMonitor(const RECT& r, DWORD flags) {
    Lock lk(S().mu);
    auto mons = MonitorsLocked();
    if (mons.empty()) return flags == MONITOR_DEFAULTTONULL ? nullptr : IntToHandle<HMONITOR>(kFallback);
    int best = -1;
    long bestArea = 0;
    for (size_t i = 0; i < mons.size(); i++) {
        RECT in;
        if (IntersectRect(&in, &r, &mons[i].rcMonitor)) {
            long area = static_cast<long>(in.right - in.left) * (in.bottom - in.top);
            if (area > bestArea) {
                bestArea = area;
                best = static_cast<int>(i);
            }
        }
    }
    // An empty rectangle intersects nothing, so points would never match above. Right and bottom
    // edges are exclusive: a point at x = 1920 belongs to the monitor that starts there.
    if (best < 0 && r.left == r.right && r.top == r.bottom) {
        for (size_t i = 0; i < mons.size(); i++) {
            const RECT& m = mons[i].rcMonitor;
            if (r.left >= m.left && r.left < m.right && r.top >= m.top && r.top < m.bottom)
                best = static_cast<int>(i);
        }
    }
    if (best >= 0) return IntToHandle<HMONITOR>(best + 1);
    if (flags == MONITOR_DEFAULTTONULL) return nullptr;
    if (flags == MONITOR_DEFAULTTOPRIMARY) {
        for (size_t i = 0; i < mons.size(); i++)
            if (mons[i].primary) return IntToHandle<HMONITOR>(static_cast<int>(i) + 1);
        return IntToHandle<HMONITOR>(1);
    }
    // Nearest: the smallest distance from the rectangle's centre.
    long cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    long bestDist = -1;
    for (size_t i = 0; i < mons.size(); i++) {
        const RECT& m = mons[i].rcMonitor;
        // The distance is 0 along an axis on which the centre lies within the monitor. The right
        // edge is exclusive, so for a monitor from 0 to 1920 the x value 1920 is 1 away. The
        // squares are compared, which needs no root.
        long dx = cx < m.left ? m.left - cx : (cx >= m.right ? cx - m.right + 1 : 0);
        long dy = cy < m.top ? m.top - cy : (cy >= m.bottom ? cy - m.bottom + 1 : 0);
        long d = dx * dx + dy * dy;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = static_cast<int>(i);
        }
    }
    return IntToHandle<HMONITOR>(best + 1);
}

}  // namespace

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r;
    if (!GetWindowRect(hwnd, &r))
        return flags == MONITOR_DEFAULTTONULL ? nullptr
                                              : PickMonitor(RECT{0, 0, 1, 1}, MONITOR_DEFAULTTOPRIMARY);
    // A window without area is looked up as a point at its corner, since an overlap would never be
    // found.
    if (r.right == r.left || r.bottom == r.top) r = RECT{r.left, r.top, r.left, r.top};
    return PickMonitor(r, flags);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    return PickMonitor(RECT{point.x, point.y, point.x, point.y}, flags);
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
    if (!rect) return nullptr;
    return PickMonitor(*rect, flags);
}

BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) {
    if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXA)))
        return FALSE;
    Lock lk(S().mu);
    auto mons = MonitorsLocked();
    int index = HandleToInt(monitor);
    win32::testing::Monitor m;
    // The fallback handle works whatever monitors are set; other handles must be between 1 and the
    // number of monitors, so one kept from a longer list is refused.
    if (index == kFallback)
        m = kDefaultMonitor;
    else if (index >= 1 && index <= static_cast<int>(mons.size()))
        m = mons[index - 1];
    else
        return FALSE;
    info->rcMonitor = m.rcMonitor;
    info->rcWork = m.rcWork;
    info->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
    // The structure's size tells which form the caller passed; only the larger one has room for
    // the device name.
    if (info->cbSize == sizeof(MONITORINFOEXA))
        snprintf(static_cast<MONITORINFOEXA*>(info)->szDevice, 32, "\\\\.\\DISPLAY%d",
                 index == kFallback ? 1 : index);
    return TRUE;
}

BOOL EnumDisplayMonitors(HDC hdc, LPCRECT, MONITORENUMPROC proc, LPARAM data) {
    std::vector<win32::testing::Monitor> mons;
    {
        Lock lk(S().mu);
        // A copy, so that the callback runs without the mutex and may call other functions here or
        // change the monitors.
        mons = MonitorsLocked();
    }
    for (size_t i = 0; i < mons.size(); i++) {
        RECT r = mons[i].rcMonitor;
        if (!proc(IntToHandle<HMONITOR>(static_cast<int>(i) + 1), hdc, &r, data)) break;
    }
    return TRUE;
}

int GetSystemMetrics(int index) {
    Lock lk(S().mu);
    auto mons = MonitorsLocked();
    win32::testing::Monitor primary = kDefaultMonitor;
    RECT all{0, 0, 0, 0};
    for (auto& m : mons) {
        if (m.primary) primary = m;
        // The virtual screen is the rectangle around all monitors: one from 0 to 1920 and one from
        // 1920 to 3200 give a width of 3200. The empty starting rectangle does not count, as
        // UnionRect ignores empty ones.
        UnionRect(&all, &all, &m.rcMonitor);
    }
    if (mons.empty()) all = kDefaultMonitor.rcMonitor;
    switch (index) {
        case SM_CXSCREEN:
            return primary.rcMonitor.right - primary.rcMonitor.left;
        case SM_CYSCREEN:
            return primary.rcMonitor.bottom - primary.rcMonitor.top;
        case SM_CXFULLSCREEN:
            return primary.rcWork.right - primary.rcWork.left;
        case SM_CYFULLSCREEN:
            // The work area less the height of a caption, the same 23 that SM_CYCAPTION reports:
            // 1017 on the default monitor.
            return primary.rcWork.bottom - primary.rcWork.top - 23;
        case SM_CXVIRTUALSCREEN:
            return all.right - all.left;
        case SM_CYVIRTUALSCREEN:
            return all.bottom - all.top;
        case SM_CMONITORS:
            return static_cast<int>(mons.size());
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return 17;
        case SM_CYCAPTION:
            return 23;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return kDoubleClickSize;
    }
    return 0;
}

BOOL SystemParametersInfoA(UINT action, UINT, LPVOID value, UINT) {
    if (action != SPI_GETWORKAREA || !value) return FALSE;
    Lock lk(S().mu);
    auto mons = MonitorsLocked();
    RECT work = kDefaultMonitor.rcWork;
    for (auto& m : mons)
        if (m.primary) work = m.rcWork;
    *static_cast<RECT*>(value) = work;
    return TRUE;
}

// =====================================================================================
// Hooks
// =====================================================================================

HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
    if (idHook == WH_KEYBOARD_LL) {
        // A low-level hook gets a different record than a thread keyboard hook; keys here reach
        // thread hooks only, so it is refused rather than called with the wrong arguments.
        LogLine(4, "SetWindowsHookEx: low-level keyboard hooks are not offered, use WH_KEYBOARD");
        return nullptr;
    }
    if (!proc || (idHook != WH_KEYBOARD && idHook != WH_MOUSE)) return nullptr;
    Lock lk(S().mu);
    HHOOK h = IntToHandle<HHOOK>(S().nextHook++);
    // Adding at the end keeps the list in order of age, on which RunKeyboardHooks and
    // CallNextHookEx rely.
    S().hooks.push_back(Hook{h, idHook, proc, threadId});
    return h;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    Lock lk(S().mu);
    auto& hooks = S().hooks;
    auto it = std::find_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.handle == hook; });
    if (it == hooks.end()) return FALSE;
    hooks.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    DWORD tid = Me()->tid;
    HOOKPROC next = nullptr;
    {
        Lock lk(S().mu);
        auto& hooks = S().hooks;
        auto it = std::find_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.handle == hook; });
        // The place in the chain is found through the handle, so a hook that was removed while it
        // ran ends the chain with 0.
        if (it == hooks.end()) return 0;
        int kind = it->idHook;
        // The chain runs from the newest hook to the oldest.
        for (auto rit = std::make_reverse_iterator(it); rit != hooks.rend(); ++rit) {
            // A reverse iterator made from a position starts at the element before it, so the
            // calling hook itself is skipped. Hooks of another kind or for another thread are
            // passed over.
            if (rit->idHook == kind && (rit->tid == 0 || rit->tid == tid)) {
                next = rit->proc;
                break;
            }
        }
    }
    return next ? next(code, wParam, lParam) : 0;
}

// =====================================================================================
// Rectangles
// =====================================================================================

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (!rect) return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}
BOOL SetRectEmpty(LPRECT rect) {
    return SetRect(rect, 0, 0, 0, 0);
}
BOOL CopyRect(LPRECT dst, const RECT* src) {
    if (!dst || !src) return FALSE;
    *dst = *src;
    return TRUE;
}
BOOL IsRectEmpty(const RECT* rect) {
    // Null and turned-over rectangles count as empty too.
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}
BOOL PtInRect(const RECT* rect, POINT p) {
    // The left and top edges belong to the rectangle, the right and bottom ones do not, so a point
    // on the border of two neighbours is in just one of them.
    return rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}
BOOL OffsetRect(LPRECT rect, int dx, int dy) {
    if (!rect) return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}
BOOL InflateRect(LPRECT rect, int dx, int dy) {
    if (!rect) return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    // Worked out in a local first, so dst may be one of the inputs, as in InvalidateLocked.
    // Rectangles that merely touch give an empty result and FALSE.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *dst = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *dst = r;
    return TRUE;
}
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    // An empty rectangle adds nothing. Otherwise {0,0,0,0} joined with {100,100,200,200} would
    // reach to the origin instead of giving the second one back.
    if (IsRectEmpty(a)) {
        *dst = *b;
    } else if (IsRectEmpty(b)) {
        *dst = *a;
    } else {
        *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                    std::max(a->bottom, b->bottom)};
    }
    return !IsRectEmpty(dst);
}
BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// =====================================================================================
// Extensions
// =====================================================================================

namespace win32 {

void SetWindowObject(HWND hwnd, void* object) {
    Lock lk(S().mu);
    if (Window* w = Find(hwnd)) w->object = object;
}

void* GetWindowObject(HWND hwnd) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    return w ? w->object : nullptr;
}

// Pumps messages until the condition holds and returns 0. It returns -1 when WM_QUIT arrived and
// -2 when the loop had nothing left to wait for. The condition is called without the mutex and
// between messages.
int RunModalLoop(HWND modalWindow, const std::function<bool()>& ended) {
    ThreadQueue* me = Me();
    std::function<void(HWND)> hook;
    {
        Lock lk(S().mu);
        me->modalDepth++;
        hook = S().modalHook;
    }
    // The hook was copied under the mutex and is called without it. It runs before the condition
    // is first tested, so a test can post the input that ends the loop.
    if (hook) hook(modalWindow);
    int rc = 0;
    while (!ended()) {
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The quit is meant for the outer loop as well, so it is set again before this one
                // ends.
                PostQuitMessage(static_cast<int>(msg.wParam));
                rc = -1;
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            continue;
        }
        // A fetch that returns nothing may still have served sent messages, and one of those may
        // have ended the loop; waiting now could then last for ever.
        if (ended()) break;
        DWORD limit;
        bool timers;
        {
            Lock lk(S().mu);
            limit = S().idleLimit;
            uint64_t due = 0;
            timers = NextDueLocked(me, &due);
        }
        if (timers) {
            // Under the virtual clock time jumps to the next timer, so a test does not really
            // wait. On the real clock the jump is refused and the thread sleeps until there is
            // work.
            if (!JumpToNextTimer(me)) WaitForWork(me, 0xFFFFFFFFu);
            continue;
        }
        // A limit of 0 means no limit: the loop waits as long as it takes.
        if (limit == 0) {
            WaitForWork(me, 0xFFFFFFFFu);
            continue;
        }
        // With no timers and no message within the limit, nothing is likely to end the loop. It is
        // counted for StuckModalLoops and left, so that a test fails instead of hanging.
        if (!WaitForWork(me, limit)) {
            {
                Lock lk(S().mu);
                S().stuck++;
            }
            char cls[64] = "";
            GetClassNameA(modalWindow, cls, sizeof cls);
            detail::LogLine(5, "modal loop of window %d (%s) waits on nothing; given up",
                            HandleToInt(modalWindow), cls);
            rc = -2;
            break;
        }
    }
    {
        Lock lk(S().mu);
        me->modalDepth--;
    }
    return rc;
}

ModalOwner::ModalOwner(HWND owner) {
    {
        Lock lk(S().mu);
        // A dialog may name a child as its owner; it is the top-level window around it that has to
        // be blocked. The desktop is never disabled.
        window_ = Find(owner) && !Find(owner)->desktop ? TopLevelOfLocked(owner) : nullptr;
    }
    if (window_ && IsWindowEnabled(window_)) {
        EnableWindow(window_, FALSE);
        // Noted only if the owner was enabled. When an outer modal loop has already disabled it,
        // an inner one must not enable it again on its way out.
        disabled_ = true;
    }
}

ModalOwner::~ModalOwner() {
    Restore();
}

void ModalOwner::Restore() {
    // Restore may be called before the destructor, for instance while the dialog still shows. The
    // flag makes the second call do nothing.
    if (restored_ || !window_) return;
    restored_ = true;
    // A stale handle (the owner went while the loop ran) is refused by every call below.
    if (disabled_) EnableWindow(window_, TRUE);
    if (IsWindowEnabled(window_) && IsWindowVisible(window_)) SetActiveWindow(window_);
}

DWORD TickCount() {
    // Cut to 32 bits, so the count starts again at 0 after about 49.7 days; compare times by their
    // difference.
    return static_cast<DWORD>(NowMs());
}

DWORD CurrentThreadId() {
    return OwnTid();
}

}  // namespace win32

// =====================================================================================
// Window-table internals for the GDI code
// =====================================================================================

namespace win32::detail {

cairo_surface_t* WindowSurfaceRef(HWND hwnd) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    if (w->desktop && !w->surface) ResizeSurfaceLocked(w);
    // The caller gets a reference of its own and must destroy it. The surface then stays valid
    // even if the window is resized or destroyed, but a resized window draws into a new one.
    return w->surface ? cairo_surface_reference(w->surface) : nullptr;
}

bool EmbeddedWindowPlace(HWND hwnd, int* x, int* y, int* width, int* height) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w || !w->foreignParent) return false;
    *x = w->x;
    *y = w->y;
    *width = w->w;
    *height = w->h;
    return true;
}

bool ForeignParentOrigin(HWND hwnd, POINT* origin) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w || !w->foreignParent) return false;
    *origin = w->foreignOrigin;
    return true;
}

bool SetForeignParentOrigin(HWND hwnd, POINT origin) {
    {
        Lock lk(S().mu);
        Window* w = Find(hwnd);
        // An unchanged origin also gives false, so repeated reports of the same place set nothing
        // in motion.
        if (!w || !w->foreignParent || (w->foreignOrigin.x == origin.x && w->foreignOrigin.y == origin.y))
            return false;
        w->foreignOrigin = origin;
    }
    // What the process shows in the parent's area changed: its pop-ups stay where they are on
    // the screen while the parent moved.
    NoteWindowChange();
    return true;
}

HWND KeyboardTargetOfThreadOf(HWND hwnd) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w || !w->queue) return nullptr;
    // Keys go to the window with the focus in the thread that owns hwnd, or to that thread's
    // active window if none has it. Both are looked up, so a stale handle is not returned.
    if (w->queue->focus && Find(w->queue->focus)) return w->queue->focus;
    return w->queue->active && Find(w->queue->active) ? w->queue->active : nullptr;
}

std::vector<HWND> VisibleTopLevelWindows() {
    Lock lk(S().mu);
    std::vector<HWND> out;
    // The result keeps the order of the list, bottom to top, so drawing the windows in turn puts
    // them over each other correctly.
    for (HWND h : S().topLevel) {
        Window* w = Find(h);
        if (w && !w->desktop && w->visible && !w->destroying) out.push_back(h);
    }
    return out;
}

bool WindowClientSize(HWND hwnd, int* width, int* height) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w) return false;
    *width = w->w;
    *height = w->h;
    return true;
}

HBRUSH WindowClassBrush(HWND hwnd) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    return w ? w->brush : nullptr;
}

void PaintTree(HWND hwnd) {
    std::vector<HWND> order{hwnd};
    {
        Lock lk(S().mu);
        for (size_t i = 0; i < order.size(); i++) {
            Window* w = Find(order[i]);
            // The children of a hidden window are not followed, since they cannot show. Parents
            // come before their children in the list.
            if (!w || !w->visible) continue;
            for (HWND c : w->children) order.push_back(c);
        }
    }
    // Painting runs procedures, so it happens without the mutex. A window that one of them
    // destroyed in the meantime is refused by UpdateWindow.
    for (HWND h : order) UpdateWindow(h);
}

namespace {

// One window's part of a composed picture: its surface (a reference of our own), where its
// corner goes, and the rectangle it may cover (its own, cut by its ancestors').
struct ComposePart {
    cairo_surface_t* surface;
    int x, y;
    RECT clip;
};

// The parts of the tree of `w`, bottom to top, with its corner at (ox, oy).
void CollectPartsLocked(Window* w, int ox, int oy, RECT clip, std::vector<ComposePart>& parts) {
    if (!w->surface) return;
    // The area is cut by each ancestor in turn. In a parent of 100 by 100 a child of 50 by 50 at
    // (80, 80) may cover only {80,80,100,100}. If nothing is left, its children are skipped too,
    // as they could not show either.
    clip = RECT{std::max<LONG>(clip.left, ox), std::max<LONG>(clip.top, oy),
                std::min<LONG>(clip.right, ox + w->w), std::min<LONG>(clip.bottom, oy + w->h)};
    if (clip.right <= clip.left || clip.bottom <= clip.top) return;
    // The added reference keeps the pixels alive after the mutex is released, even if the window
    // is resized or destroyed before it is drawn. DrawTree drops it.
    parts.push_back(ComposePart{cairo_surface_reference(w->surface), ox, oy, clip});
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (cw && cw->visible) CollectPartsLocked(cw, ox + cw->x, oy + cw->y, clip, parts);
    }
}

// The window of `hwnd` ready to be composed (the desktop gets its surface first); null when
// stale.
Window* ComposableLocked(HWND hwnd) {
    Window* w = Find(hwnd);
    if (w && w->desktop && !w->surface) ResizeSurfaceLocked(w);
    return w;
}

// What composing the tree of `hwnd` with its corner at (x, y) takes, gathered under the
// window system's lock: its size and its parts. False when the window is stale.
bool CollectTree(HWND hwnd, int x, int y, int* width, int* height, std::vector<ComposePart>& parts) {
    Lock lk(S().mu);
    Window* w = ComposableLocked(hwnd);
    if (!w) return false;
    *width = std::max(w->w, 0);
    *height = std::max(w->h, 0);
    // The window's own position is ignored: its corner goes where the caller wants it, and only
    // its descendants are placed by their coordinates.
    CollectPartsLocked(w, x, y, RECT{x, y, x + *width, y + *height}, parts);
    return true;
}

// Draws the tree into `cr`, black where no window's pixels are, without the window system's
// lock: each surface is read under its picture lock, which a play port holds while it draws a
// picture, so the composed picture holds whole pictures only.
void DrawTree(cairo_t* cr, int x, int y, int width, int height, std::vector<ComposePart>& parts) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
    cairo_restore(cr);
    for (ComposePart& part : parts) {
        cairo_save(cr);
        cairo_rectangle(cr, part.clip.left, part.clip.top, part.clip.right - part.clip.left,
                        part.clip.bottom - part.clip.top);
        cairo_clip(cr);
        win32::LockPictureShared(part.surface);
        cairo_set_source_surface(cr, part.surface, part.x, part.y);
        cairo_paint(cr);
        cairo_restore(cr);
        win32::UnlockPictureShared(part.surface);
        // Ends the reference taken in CollectPartsLocked. Each collected list must therefore go
        // through DrawTree exactly once, or surfaces leak.
        cairo_surface_destroy(part.surface);
    }
    parts.clear();
}

}  // namespace

cairo_surface_t* ComposeTree(HWND hwnd) {
    int width = 0, height = 0;
    std::vector<ComposePart> parts;
    if (!CollectTree(hwnd, 0, 0, &width, &height, parts)) return nullptr;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(out);
    DrawTree(cr, 0, 0, width, height, parts);
    cairo_destroy(cr);
    // Flushed so that the pixels can be read straight from the image. The caller owns the surface
    // and destroys it.
    cairo_surface_flush(out);
    return out;
}

bool ComposeTreeInto(HWND hwnd, cairo_t* cr, int x, int y) {
    int width = 0, height = 0;
    std::vector<ComposePart> parts;
    if (!CollectTree(hwnd, x, y, &width, &height, parts)) return false;
    DrawTree(cr, x, y, width, height, parts);
    return true;
}

}  // namespace win32::detail

// =====================================================================================
// Test hooks
// =====================================================================================

namespace win32::testing {

namespace {
std::atomic<bool> g_clockInUse{false};
}

VirtualClock::VirtualClock(DWORD startMs) {
    g_clockInUse = true;
    // The time is set before the switch is turned on, so that a thread reading the clock never
    // sees the virtual one with an old value.
    g_virtualNow = startMs;
    g_virtual = true;
    // One platform clock: the kernel's tick count follows the virtual clock too.
    win32::SetClock([]() -> uint64_t { return g_virtualNow.load(); });
    Lock lk(S().mu);
    // Under the virtual clock a modal loop with nothing to wait for is given up after 2000 ms of
    // real time.
    S().idleLimit = 2000;
    NotifyAllQueues();
}

VirtualClock::~VirtualClock() {
    {
        Lock lk(S().mu);
        S().idleLimit = 0;
        // Timers keep their remaining time on the real clock.
        uint64_t vnow = g_virtualNow.load(), rnow = RealNow();
        // A timer due at 5000 when the virtual clock shows 4000 has 1000 ms left and gets the real
        // time plus 1000. An overdue one is due at once. The switch is turned off under the same
        // lock, so Fetch cannot compare times of two clocks.
        for (Timer& t : S().timers) t.due = rnow + (t.due > vnow ? t.due - vnow : 0);
        g_virtual = false;
        NotifyAllQueues();
    }
    win32::SetClock(nullptr);
    g_clockInUse = false;
}

void VirtualClock::Advance(DWORD ms) {
    ThreadQueue* me = Me();
    (void)me;
    uint64_t target = g_virtualNow.load() + ms;
    // Stops at each moment a timer is due and pumps there, so handlers see the time they were set
    // for. With a timer of 100 ms set at 0, advancing by 250 stops at 100, 200 and 250. Timers of
    // other threads count as well; those threads are woken to fetch them themselves.
    for (;;) {
        uint64_t next = 0;
        bool found = false;
        {
            Lock lk(S().mu);
            uint64_t now = g_virtualNow.load();
            for (const Timer& t : S().timers) {
                if (t.due > now && t.due <= target && (!found || t.due < next)) {
                    next = t.due;
                    found = true;
                }
            }
            if (!found) break;
            g_virtualNow.store(next);
            NotifyAllQueues();
        }
        PumpUntilIdle();
    }
    {
        Lock lk(S().mu);
        // A handler may have moved the clock past the target, for instance through a modal loop
        // that jumped to its next timer; it must not be set back.
        g_virtualNow.store(std::max(g_virtualNow.load(), target));
        NotifyAllQueues();
    }
    PumpUntilIdle();
}

DWORD VirtualClock::Now() {
    return static_cast<DWORD>(g_virtualNow.load());
}

bool VirtualClockEnabled() {
    return g_virtual.load();
}

int PumpUntilIdle() {
    int count = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The quit is put back for the caller's own loop and is not counted among the
            // dispatched messages.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        DispatchMessageA(&msg);
        count++;
    }
    return count;
}

bool PumpUntil(const std::function<bool()>& done, DWORD realMs) {
    ThreadQueue* me = Me();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    for (;;) {
        PumpUntilIdle();
        if (done()) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return done();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // Waits in slices of at most 20 ms, because the condition may depend on something that
        // wakes no queue, such as a variable another thread sets.
        WaitForWork(me, static_cast<DWORD>(std::min<long long>(left, 20)));
    }
}

void SetModalStartHook(std::function<void(HWND)> hook) {
    Lock lk(S().mu);
    S().modalHook = std::move(hook);
}

void SetModalIdleLimit(DWORD realMs) {
    Lock lk(S().mu);
    S().idleLimit = realMs;
}

int StuckModalLoops() {
    Lock lk(S().mu);
    return S().stuck;
}

int ModalDepth() {
    ThreadQueue* me = Me();
    Lock lk(S().mu);
    return me->modalDepth;
}

void SetMonitors(const std::vector<Monitor>& monitors) {
    Lock lk(S().mu);
    S().monitors = monitors;
    S().monitorsSet = true;
    // A desktop window that exists already follows the first monitor, so its size and surface
    // match what GetSystemMetrics and the monitor functions now report.
    if (Window* d = Find(S().desktop)) {
        const auto& m = monitors.empty() ? kDefaultMonitor : monitors.front();
        d->x = m.rcMonitor.left;
        d->y = m.rcMonitor.top;
        d->w = m.rcMonitor.right - m.rcMonitor.left;
        d->h = m.rcMonitor.bottom - m.rcMonitor.top;
        ResizeSurfaceLocked(d);
    }
}

void ResetMonitors() {
    SetMonitors({kDefaultMonitor});
}

std::vector<AnimateCall> AnimateCalls() {
    Lock lk(S().mu);
    return S().animateCalls;
}

}  // namespace win32::testing

namespace win32::detail {

void ResetWindowScripts() {
    Lock lk(S().mu);
    S().animateCalls.clear();
    S().modalHook = nullptr;
    // Matches what the virtual clock set up: resetting the scripts while it runs must not remove
    // the limit on idle modal loops.
    S().idleLimit = g_virtual.load() ? 2000 : 0;
    S().stuck = 0;
    S().failCreates = 0;
}

}  // namespace win32::detail

namespace win32::testing {

void FailNextCreateWindow(int count) {
    Lock lk(S().mu);
    S().failCreates = count;
}

void DestroyThreadWindows() {
    ThreadQueue* me = Me();
    for (;;) {
        HWND victim = nullptr;
        {
            Lock lk(S().mu);
            // One window is picked per turn, because destroying it runs procedures that can change
            // the table. Children with a live parent are skipped, as they go with it. The desktop
            // has no queue and is never picked.
            for (auto& w : S().slots) {
                if (w && w->queue.get() == me && !w->destroying &&
                    !((w->style & WS_CHILD) && Find(w->parent))) {
                    victim = w->handle;
                    break;
                }
            }
        }
        if (!victim) break;
        DestroyWindow(victim);
    }
    Lock lk(S().mu);
    // Done last, as the procedures that ran during destruction may have posted messages or asked
    // to quit; the next test on this thread starts with an empty queue.
    me->posted.clear();
    me->pressActivations.clear();
    me->quit = false;
    me->focus = me->active = me->capture = nullptr;
    S().timers.erase(
        std::remove_if(S().timers.begin(), S().timers.end(), [&](const Timer& t) { return t.queue == me; }),
        S().timers.end());
}

int WindowCount() {
    Lock lk(S().mu);
    int n = 0;
    for (auto& w : S().slots)
        if (w && !w->desktop) n++;
    return n;
}

int ZOrderOf(HWND hwnd) {
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w) return -1;
    auto* list = SiblingListLocked(w);
    auto it = std::find(list->begin(), list->end(), hwnd);
    // 0 is the bottom of the Z-order, and a higher number lies further up. -1 means a stale handle
    // or a window in no list, such as the desktop.
    return it == list->end() ? -1 : static_cast<int>(it - list->begin());
}

}  // namespace win32::testing
