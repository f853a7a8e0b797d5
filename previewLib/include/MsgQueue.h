// CMsgQueue: a bounded first-in first-out queue of fixed-size records, copied whole in and
// out, for one consuming thread that waits on the queue's events. A tile's PTZ requests and
// the host's upload tasks travel through it.
//
// The consumer waits on {GetExitEvent(), GetNotEmptyEvent()} (exit first), then pops. The
// not-empty event is set and reset only while the queue's mutex is held, so it is signalled
// exactly while records wait: a push can never leave it reset with a record queued, nor a
// pop leave it set on an empty queue. The empty event is its mirror, signalled exactly while
// no record waits: whoever must let the consumer finish the queue waits on it.
//
// Thread-safety: every member may be called from any thread. Push and Pop wait at most one
// second for the mutex and then give up (false).
#pragma once

#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "win32/sync.h"

template <typename Record>
class CMsgQueue {
  public:
    CMsgQueue()
        : m_mutex(CreateMutexA(nullptr, FALSE, nullptr)),
          m_notEmpty(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_emptyEvent(CreateEventA(nullptr, TRUE, TRUE, nullptr)),
          m_exit(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~CMsgQueue() {
        Clear();
        CloseHandle(m_mutex);
        CloseHandle(m_notEmpty);
        CloseHandle(m_emptyEvent);
        CloseHandle(m_exit);
    }
    CMsgQueue(const CMsgQueue&) = delete;
    CMsgQueue& operator=(const CMsgQueue&) = delete;

    // Makes `capacity` slots (dropping any queued records); indexes start at 0. False
    // (nothing changed) for a capacity below 1 or when the memory cannot be had. Slots are
    // only read after a push wrote them, so they are not cleared: a queue that stays mostly
    // empty keeps the pages it never reaches out of memory.
    bool CreateMsgQueue(int capacity) {
        if (capacity < 1) return false;
        std::unique_ptr<Record[]> slots(new (std::nothrow) Record[capacity]);
        if (!slots) return false;
        WaitForSingleObject(m_mutex, INFINITE);
        m_slots = std::move(slots);
        m_capacity = capacity;
        m_read = m_write = 0;
        m_full = false;
        m_empty = true;
        ResetEvent(m_notEmpty);
        SetEvent(m_emptyEvent);
        ReleaseMutex(m_mutex);
        return true;
    }

    // Copies one record in. False without slots, when full, or when the mutex stays taken
    // for a second.
    bool Push(const Record& record) {
        if (WaitForSingleObject(m_mutex, kLockWaitMs) != WAIT_OBJECT_0) return false;
        if (!m_slots || m_full) {
            ReleaseMutex(m_mutex);
            return false;
        }
        m_slots[m_write] = record;
        m_write = (m_write + 1) % m_capacity;
        m_empty = false;
        if (m_write == m_read) m_full = true;
        SetEvent(m_notEmpty);
        ResetEvent(m_emptyEvent);
        ReleaseMutex(m_mutex);
        if (m_afterPush) m_afterPush();
        return true;
    }

    // Copies the oldest record out. False without slots, when empty, or when the mutex stays
    // taken for a second.
    bool Pop(Record& out) {
        if (WaitForSingleObject(m_mutex, kLockWaitMs) != WAIT_OBJECT_0) return false;
        if (!m_slots || m_empty) {
            ResetEvent(m_notEmpty);
            ReleaseMutex(m_mutex);
            return false;
        }
        out = m_slots[m_read];
        m_read = (m_read + 1) % m_capacity;
        if (m_read == m_write) {
            m_empty = true;
            ResetEvent(m_notEmpty);
            SetEvent(m_emptyEvent);
        }
        m_full = false;
        ReleaseMutex(m_mutex);
        return true;
    }

    // Frees the slots: queued records are dropped and every push and pop is refused until the
    // next CreateMsgQueue.
    void Clear() {
        WaitForSingleObject(m_mutex, INFINITE);
        m_slots.reset();
        m_full = false;
        m_empty = true;
        ResetEvent(m_notEmpty);
        SetEvent(m_emptyEvent);
        ReleaseMutex(m_mutex);
    }

    bool IsEmpty() const {
        return Locked([this] { return m_empty; });
    }
    bool IsFull() const {
        return Locked([this] { return m_full; });
    }
    HANDLE GetNotEmptyEvent() const { return m_notEmpty; }
    HANDLE GetEmptyEvent() const { return m_emptyEvent; }
    HANDLE GetExitEvent() const { return m_exit; }
    void SetExit() { SetEvent(m_exit); }
    void ResetExit() { ResetEvent(m_exit); }

    // Test hook: runs in every accepted Push, on the pushing thread, right after the push
    // releases the queue's mutex and before anything else it does: where a consumer may take
    // the record before Push returns. Set it while no other thread uses the queue.
    void SetAfterPushHook(std::function<void()> hook) { m_afterPush = std::move(hook); }

  private:
    static constexpr DWORD kLockWaitMs = 1000;

    template <typename F>
    bool Locked(F read) const {
        WaitForSingleObject(m_mutex, INFINITE);
        const bool value = read();
        ReleaseMutex(m_mutex);
        return value;
    }

    HANDLE m_mutex;
    HANDLE m_notEmpty;
    HANDLE m_emptyEvent;
    HANDLE m_exit;
    std::unique_ptr<Record[]> m_slots;
    int m_capacity = 0;
    int m_read = 0;
    int m_write = 0;
    bool m_full = false;
    bool m_empty = true;
    std::function<void()> m_afterPush;
};
