// qlog: the logging library. One printf-style log function with a level and a module
// name, started from a "log4cxx.properties" file (log file and threshold) and stopped at
// the end. Levels: 1 and 2 detail, 3 information, 4 warning, 5 error.
//
// Thread-safety: every function may be called from any thread, also around start and stop.
// Before start (and after stop) lines at or above the stderr threshold (default 4, or the
// environment variable QLOG_STDERR_LEVEL) go to standard error.
#pragma once

#include <string>
#include <vector>

#include "krt/krt.h"  // the scoped lock (KRT_Mutex, KRT_Guard) is offered through this library too

namespace qlog {

// Writes one line: "<time> <level> [module] text". Cheap when the level is filtered out.
void log(int level, const char* module, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Reads the properties file: "log4j.rootLogger=LEVEL[, appender...]" sets the threshold
// (TRACE/DEBUG/INFO/WARN/ERROR/FATAL) and "log4j.appender.<name>.File=path" the log file
// (relative to the working folder). Returns false when the properties file cannot be read
// or the log file it names cannot be opened; logging then keeps writing to standard error.
// `reserved` is accepted and ignored.
bool start(const char* properties_file, int reserved = 0);
// Flushes and closes the log file.
void stop();

// Sets the threshold of the file sink (and of stderr) directly.
void set_threshold(int level);

// `text` fit for a log line: every http(s) address in it loses its query and fragment, where
// pages and servers put tokens and credentials. An address runs to the next blank, quote or
// angle bracket; the scheme is matched in any letter case.
std::string WithoutUrlQueries(const std::string& text);

struct Line {
    int level;
    std::string module;
    std::string text;
};

// Test hook: while a Capture lives, every line (whatever the threshold) is also recorded
// in it. Captures may nest and be used from several threads.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Line> lines() const;
    // True when some recorded line's text contains `needle` (and, if given, has `level`).
    bool contains(const std::string& needle, int level = 0) const;
    size_t count(const std::string& needle) const;
    void clear();

private:
    friend void deliver(const Line&);
    mutable KRT_Mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace qlog
