// faultcap: the crash reporter. Once started, a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) writes a crash report file and the process then dies of the same signal as it
// would have without the reporter.
//
// The report "<program>_<pid>.crash" goes to the report folder: the environment variable
// FAULTCAP_DIR when set, else the folder of the program. It holds the signal, its code and
// fault address, the thread id and, depending on the report flags, the backtrace and the
// process's memory map.
//
// Threads: start, flags and stop from one thread (the program's UI thread); the report is
// written on the thread that faulted, with async-signal-safe calls only. FaultCap_PrepareThread
// from any thread, for that thread.
#pragma once

// What a report holds; FaultCap_SetReportFlags takes any combination (other bits are ignored).
constexpr unsigned kFaultCapBacktrace = 0x1;
constexpr unsigned kFaultCapMemoryMap = 0x2;
constexpr unsigned kFaultCapDefaultFlags = kFaultCapBacktrace;

// Installs the handlers (the first call; later calls do nothing). Returns true when the
// reporter is active: the handlers are installed and the report folder can be written.
bool FaultCap_Start();
// Chooses the report's contents (kFaultCap* bits); the program passes 0x9B67.
void FaultCap_SetReportFlags(unsigned flags);
// Puts the previous handlers back; a fault afterwards writes no report.
void FaultCap_Stop();

// Gives the calling thread an alternate signal stack of its own, so that a stack overflow on
// it is reported too (the one FaultCap_Start installs serves only the thread that starts the
// reporter). Does nothing when the thread has one already; the stack is given up when the
// thread ends. Every thread start of the platform layer calls it first thing in the new thread.
void FaultCap_PrepareThread();

// Test hook: the report folder in place of the environment and the program folder
// (null: back to those). Takes effect at the next FaultCap_Start.
void FaultCap_SetReportFolder(const char* folder);
