/*
 * Writes a crash report from inside a signal handler, then lets the signal take its earlier
 * course. FaultCap_Start does the preparation beforehand: it builds the report path into a fixed
 * buffer, loads the unwinder, sets up an alternate stack and saves the previous handlers. Handler
 * relies on that state, writes straight to a file descriptor, and ends by putting the previous
 * handler back and raising the signal again. Other threads have to call FaultCap_PrepareThread to
 * get an alternate stack of their own.
 */
#include "faultcap/faultcap.h"

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

struct State {
    bool active = false;
    struct sigaction previous[kSignalCount];
    // A plain array, so the handler can read it without touching the heap.
    char report_path[PATH_MAX] = {};
    std::atomic<unsigned> flags{kFaultCapDefaultFlags};
    std::string folder_override;
};

State& S() {
    static State state;
    return state;
}

// Handler memory: an alternate stack, so a stack overflow can be reported too.
constexpr size_t kAltStackSize = 64 * 1024;
char g_alt_stack[kAltStackSize];

// The alternate stack of a thread other than the starting one, given up when the thread ends.
struct ThreadStack {
    void* memory = nullptr;
    ~ThreadStack() {
        if (!memory) return;
        stack_t off{};
        // The stack is switched off before it is unmapped; otherwise a signal in between would be
        // delivered onto memory that is gone.
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, kAltStackSize);
    }
};
thread_local ThreadStack t_stack;
// Set by the first fault and never cleared, so a later one, even inside the report code, skips the
// report.
std::atomic<bool> g_in_report{false};

// Async-signal-safe output helpers.
void Put(int fd, const char* text) {
    size_t n = strlen(text);
    while (n > 0) {
        ssize_t w = write(fd, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

// Fills the buffer from its end, as digits come out lowest first; 32 bytes are enough for the 20
// digits of the largest 64-bit value.
void PutNumber(int fd, unsigned long long value, int base) {
    char buffer[32];
    int i = sizeof buffer - 1;
    buffer[i] = 0;
    do {
        buffer[--i] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value && i > 0);
    if (base == 16) Put(fd, "0x");
    Put(fd, buffer + i);
}

void CopyMemoryMap(int fd) {
    int maps = open("/proc/self/maps", O_RDONLY);
    if (maps < 0) return;
    char buffer[4096];
    ssize_t n;
    while ((n = read(maps, buffer, sizeof buffer)) > 0) {
        if (write(fd, buffer, static_cast<size_t>(n)) != n) break;
    }
    close(maps);
}

int IndexOf(int signal_number) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signal_number) return i;
    return -1;
}

void Handler(int signal_number, siginfo_t* info, void*) {
    State& s = S();
    if (!g_in_report.exchange(true)) {
        int fd = open(s.report_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            Put(fd, "crash report\nsignal ");
            PutNumber(fd, static_cast<unsigned>(signal_number), 10);
            Put(fd, " (");
            const char* name = sigabbrev_np(signal_number);
            Put(fd, name ? name : "?");
            Put(fd, ")\ncode ");
            // Cast to unsigned, a negative code prints as a large number: the -6 of a signal sent
            // by abort shows as 4294967290.
            PutNumber(fd, static_cast<unsigned>(info ? info->si_code : 0), 10);
            Put(fd, "\naddress ");
            PutNumber(fd, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16);
            Put(fd, "\nthread ");
            PutNumber(fd, static_cast<unsigned long long>(syscall(SYS_gettid)), 10);
            Put(fd, "\n");
            unsigned flags = s.flags.load();
            if (flags & kFaultCapBacktrace) {
                Put(fd, "backtrace:\n");
                void* frames[64];
                int count = backtrace(frames, 64);
                // Writes straight to the descriptor; backtrace_symbols would call malloc, whose
                // heap may be broken or locked at this point.
                backtrace_symbols_fd(frames, count, fd);
            }
            if (flags & kFaultCapMemoryMap) {
                Put(fd, "memory map:\n");
                CopyMemoryMap(fd);
            }
            close(fd);
        }
    }
    // Die of the same signal with the handler that was there before.
    int index = IndexOf(signal_number);
    // The signal is blocked while its handler runs, so the raise below stays pending and reaches
    // the restored action once Handler returns.
    if (index >= 0) sigaction(signal_number, &s.previous[index], nullptr);
    raise(signal_number);
}

// The program's path; "" when it cannot be read.
std::string ProgramPath() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

}  // namespace

bool FaultCap_Start() {
    State& s = S();
    // Also protects previous: a second pass would save Handler as its own predecessor, and the
    // raise would then lead back into it.
    if (s.active) return true;
    std::string folder = s.folder_override;
    if (folder.empty()) {
        const char* env = std::getenv("FAULTCAP_DIR");
        std::string program = ProgramPath();
        // For /opt/app/viewer this gives /opt/app; with process id 4321 the report is
        // /opt/app/viewer_4321.crash.
        folder = env && *env ? env : program.substr(0, program.rfind('/'));
        if (folder.empty()) folder = ".";
    }
    if (access(folder.c_str(), W_OK) != 0) return false;
    std::string program = ProgramPath();
    std::string name = program.empty() ? "program" : program.substr(program.rfind('/') + 1);
    std::string path = folder + "/" + name + "_" + std::to_string(getpid()) + ".crash";
    if (path.size() >= sizeof s.report_path) return false;
    memcpy(s.report_path, path.c_str(), path.size() + 1);

    // The first backtrace loads the unwinder, which allocates: do it now, not in the handler.
    void* warm_up[2];
    backtrace(warm_up, 2);

    stack_t stack{};
    stack.ss_sp = g_alt_stack;
    stack.ss_size = kAltStackSize;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &Handler;
    // SA_ONSTACK is what moves the handler to the alternate stack; without it a stack overflow
    // would leave no room to run it.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &s.previous[i]);
    s.active = true;
    return true;
}

void FaultCap_PrepareThread() {
    if (t_stack.memory) return;
    stack_t current{};
    // An alternate stack that is already set, such as the one from FaultCap_Start on its own
    // thread, is kept.
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kAltStackSize);
        return;
    }
    t_stack.memory = memory;
}

void FaultCap_SetReportFlags(unsigned flags) {
    // Handler tests just two bits, so 0x9B67, which ends in binary 0111, turns on both the
    // backtrace and the memory map.
    S().flags = flags;
}

void FaultCap_Stop() {
    State& s = S();
    if (!s.active) return;
    // Any handler installed for these signals since the start is replaced as well.
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &s.previous[i], nullptr);
    s.active = false;
}

void FaultCap_SetReportFolder(const char* folder) {
    // Copied, so the caller's buffer may go; an empty text is how FaultCap_Start sees that there
    // is no override.
    S().folder_override = folder ? folder : "";
}
