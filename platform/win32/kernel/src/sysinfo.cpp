/*
 * Implements Win32 time, sleep, debug-output and GUID calls on top of POSIX and the C++ library.
 * Tick counts come from a replaceable clock, while the calendar time and Sleep use the system's
 * own clocks and ignore a replacement. Debug text in either width ends up in one emitter, which
 * hands it to the registered captures and then, if enabled, to stderr. Captures register
 * themselves for as long as they live, so the shared list holds plain pointers guarded by a mutex.
 */
#include "win32/sysinfo.h"

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>
#include <thread>

#include "win32/codepage.h"

namespace {

// Null means that no replacement is set and ticks come from the steady clock.
std::atomic<uint64_t (*)()> g_clock{nullptr};

uint64_t MonotonicMilliseconds() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Fill(SYSTEMTIME* out, const struct tm& t, long milliseconds) {
    // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    out->wYear = static_cast<WORD>(t.tm_year + 1900);
    out->wMonth = static_cast<WORD>(t.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(t.tm_wday);
    out->wDay = static_cast<WORD>(t.tm_mday);
    out->wHour = static_cast<WORD>(t.tm_hour);
    out->wMinute = static_cast<WORD>(t.tm_min);
    out->wSecond = static_cast<WORD>(t.tm_sec);
    out->wMilliseconds = static_cast<WORD>(milliseconds);
}

void Now(SYSTEMTIME* out, bool local) {
    if (!out) return;
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm t {};
    if (local)
        localtime_r(&ts.tv_sec, &t);
    else
        gmtime_r(&ts.tv_sec, &t);
    // Nanoseconds are cut, not rounded: 999999999 gives 999, so the field never reaches 1000.
    Fill(out, t, ts.tv_nsec / 1000000);
}

// Debugger output sinks.
std::mutex g_capture_mutex;
std::vector<win32::DebugOutputCapture*> g_captures;  // under g_capture_mutex
std::atomic<int> g_to_stderr{-1};                    // -1: not decided, read the environment

bool ToStderr() {
    int on = g_to_stderr.load();
    if (on < 0) {
        const char* env = getenv("WIN32_DEBUG_OUTPUT");
        on = env && *env && std::string(env) != "0" ? 1 : 0;
        int expected = -1;
        // Only -1 is replaced, so a choice made through SetDebugOutputToStderr in the meantime is
        // not overwritten by the environment's.
        g_to_stderr.compare_exchange_strong(expected, on);
    }
    return on == 1;
}

void Emit(const std::string& text) {
    {
        // Held across the whole loop so that no capture can be destroyed while it records. The
        // order is this lock first, then the capture's own; taking them the other way round could
        // deadlock.
        std::lock_guard lock(g_capture_mutex);
        for (auto* capture : g_captures) capture->Record(text);
    }
    if (ToStderr())
        fprintf(stderr, "[debug] %s%s", text.c_str(), !text.empty() && text.back() == '\n' ? "" : "\n");
}

}  // namespace

DWORD GetTickCount() {
    // Keeps the low 32 bits, so the count wraps to 0 after 4294967296 ms, about 49.7 days.
    return static_cast<DWORD>(GetTickCount64());
}

ULONGLONG GetTickCount64() {
    auto clock = g_clock.load();
    return clock ? clock() : MonotonicMilliseconds();
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void GetLocalTime(SYSTEMTIME* time) {
    Now(time, true);
}
void GetSystemTime(SYSTEMTIME* time) {
    Now(time, false);
}

void OutputDebugStringA(LPCSTR text) {
    if (text) Emit(text);
}

void OutputDebugStringW(LPCWSTR text) {
    if (text) Emit(win32::WideToAnsi(text));
}

HRESULT CoCreateGuid(GUID* guid) {
    if (!guid) return E_POINTER;
    uint8_t bytes[16];
    // A short read counts as failure too: all 16 bytes are then drawn again.
    if (getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes))) {
        std::random_device device;
        for (auto& b : bytes) b = static_cast<uint8_t>(device());
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // Assembled high byte first, so the printed GUID shows the bytes in the order they were drawn.
    guid->Data1 = static_cast<uint32_t>(bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]);
    guid->Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    guid->Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    std::copy(bytes + 8, bytes + 16, guid->Data4);
    return S_OK;
}

int StringFromGUID2(const GUID& guid, LPOLESTR text, int size) {
    // The text takes 38 characters plus the terminator, hence 39, which is also the count returned
    // on success.
    if (!text || size < 39) return 0;
    std::string narrow = win32::GuidToString(guid);
    for (size_t i = 0; i < narrow.size(); ++i) text[i] = static_cast<OLECHAR>(narrow[i]);
    text[narrow.size()] = 0;
    return static_cast<int>(narrow.size() + 1);
}

namespace win32 {

std::string GuidToString(const GUID& g) {
    char text[40];
    snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
             g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
             g.Data4[7]);
    return text;
}

void SetClock(uint64_t (*now_milliseconds)()) {
    g_clock = now_milliseconds;
}

void SetDebugOutputToStderr(bool on) {
    g_to_stderr = on ? 1 : 0;
}

struct DebugOutputCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

DebugOutputCapture::DebugOutputCapture() : state_(new State) {
    std::lock_guard lock(g_capture_mutex);
    // state_ already exists here, as Emit may call Record as soon as the lock is released.
    g_captures.push_back(this);
}

DebugOutputCapture::~DebugOutputCapture() {
    {
        std::lock_guard lock(g_capture_mutex);
        // Must come before state_ is deleted: once off the list, Emit can no longer reach this
        // capture.
        g_captures.erase(std::remove(g_captures.begin(), g_captures.end(), this), g_captures.end());
    }
    delete state_;
}

void DebugOutputCapture::Record(const std::string& line) {
    std::lock_guard lock(state_->mutex);
    state_->lines.push_back(line);
}

std::vector<std::string> DebugOutputCapture::lines() const {
    std::lock_guard lock(state_->mutex);
    // Returns a copy, so the caller can walk it while other threads go on recording.
    return state_->lines;
}

// Looks within each recorded text separately; a needle split over two outputs is not found.
bool DebugOutputCapture::contains(const std::string& needle) const {
    std::lock_guard lock(state_->mutex);
    for (const auto& line : state_->lines)
        if (line.find(needle) != std::string::npos) return true;
    return false;
}

}  // namespace win32
