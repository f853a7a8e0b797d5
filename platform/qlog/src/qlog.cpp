/*
 * Formats log lines and sends them to one of two sinks: the log file while one is open, standard
 * error otherwise. log() first asks enabled(), which reads only atomics, then builds the text and
 * hands it to deliver(). Under the state mutex, deliver() copies the line to the live captures and
 * writes it to the sink if its level is high enough. start, stop and Capture objects change that
 * state under the same mutex and keep the atomics in step with it.
 */
#include "qlog/qlog.h"
#include "qlog/qlog_level.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <strings.h>
#include <sys/time.h>

namespace qlog {
namespace {

struct State {
    std::mutex mutex;  // guards file and captures
    FILE* file = nullptr;
    std::vector<Capture*> captures;
    std::atomic<int> threshold{3};
    std::atomic<int> stderr_threshold{4};
    std::atomic<int> capture_count{0};
    std::atomic<bool> has_file{false};  // mirrors file != nullptr for the unlocked filter in log()
    State() {
        if (const char* env = std::getenv("QLOG_STDERR_LEVEL")) stderr_threshold = std::atoi(env);
    }
};

State& state() {
    static State* s = new State;  // never destroyed: log calls may come from threads at exit
    return *s;
}

const char* level_name(int level) {
    switch (level) {
        case 1: return "TRACE";
        case 2: return "DEBUG";
        case 3: return "INFO";
        case 4: return "WARN";
        case 5: return "ERROR";
        default: return level > 5 ? "FATAL" : "TRACE";
    }
}

// A name not listed gives 3, so a misspelt level means INFO. OFF gives 7, above FATAL's 6, which
// filters out the levels up to 6.
int level_from_name(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    if (name == "ALL" || name == "TRACE") return 1;
    if (name == "DEBUG") return 2;
    if (name == "INFO") return 3;
    if (name == "WARN") return 4;
    if (name == "ERROR") return 5;
    if (name == "FATAL") return 6;
    if (name == "OFF") return 7;
    return 3;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

void write_line(FILE* out, const Line& line) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(out, "%s.%03d %-5s [%s] %s\n", stamp, static_cast<int>(tv.tv_usec / 1000),
                 level_name(line.level), line.module.c_str(), line.text.c_str());
}

}  // namespace

// Takes the state mutex first and a capture's mutex second. Capture's readers take only their own
// mutex, its constructor and destructor only the state mutex, so the two cannot deadlock.
void deliver(const Line& line) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    for (Capture* c : s.captures) {
        KRT_Guard guard(c->mutex_);
        c->lines_.push_back(line);
    }
    // The level is checked again because a live capture lets every line past enabled(). With a
    // file open, a line below its threshold is dropped, not sent to standard error.
    if (s.file && line.level >= s.threshold) {
        write_line(s.file, line);
        // Flushed line by line, so a crash of the process does not lose lines still in the buffer.
        std::fflush(s.file);
    } else if (!s.file && line.level >= s.stderr_threshold) {
        write_line(stderr, line);
    }
}

bool enabled(int level) {
    State& s = state();
    return s.capture_count > 0 || level >= (s.has_file ? s.threshold.load() : s.stderr_threshold.load());
}

void log(int level, const char* module, const char* format, ...) {
    if (!format || !enabled(level)) return;
    char small[512];
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so the second pass for a long line needs its own copy.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    // n leaves out the terminating zero: 511 characters fit in small, while 512 take the second
    // pass, which makes room for the zero and then cuts it off. A negative n leaves the text
    // empty.
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, n);
    } else if (n > 0) {
        text.resize(n + 1);
        std::vsnprintf(text.data(), text.size(), format, copy);
        text.resize(n);
    }
    va_end(copy);
    deliver(Line{level, module ? module : "", std::move(text)});
}

bool start(const char* properties_file, int) {
    if (!properties_file) return false;
    std::ifstream in(properties_file);
    if (!in) return false;
    int threshold = 3;
    std::string path;
    std::string raw;
    while (std::getline(in, raw)) {
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == '!') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        if (key == "log4j.rootLogger") {
            // "DEBUG, file" is cut to "DEBUG" and gives 2; without a comma, substr takes the whole
            // value.
            threshold = level_from_name(trim(value.substr(0, value.find(','))));
        } else if (key.rfind("log4j.appender.", 0) == 0 && key.size() > 5 &&
                   key.compare(key.size() - 5, 5, ".File") == 0) {
            path = value;
        }
    }
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.file) std::fclose(s.file);
    // Opened for appending, so lines of earlier runs stay. Without a File entry the sink is
    // standard error, and that counts as success.
    s.file = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
    s.has_file = s.file != nullptr;
    s.threshold = threshold;
    if (!path.empty() && !s.file) {
        // Written directly, because log() would try to lock the mutex already held here.
        std::fprintf(stderr, "qlog: cannot open log file %s; logging stays on standard error\n", path.c_str());
        return false;
    }
    return true;
}

void stop() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    s.has_file = false;
}

void set_threshold(int level) {
    state().threshold = level;
    state().stderr_threshold = level;
}

Capture::Capture() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.captures.push_back(this);
    ++s.capture_count;
}

Capture::~Capture() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Removal under the mutex means no deliver() call is still using this object, and no later one
    // will find it.
    s.captures.erase(std::remove(s.captures.begin(), s.captures.end(), this), s.captures.end());
    --s.capture_count;
}

std::vector<Line> Capture::lines() const {
    KRT_Guard guard(mutex_);
    return lines_;
}

bool Capture::contains(const std::string& needle, int level) const {
    KRT_Guard guard(mutex_);
    return std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) {
        return l.text.find(needle) != std::string::npos && (level == 0 || l.level == level);
    });
}

size_t Capture::count(const std::string& needle) const {
    KRT_Guard guard(mutex_);
    // Counts lines, not occurrences: a line holding needle twice counts once.
    return std::count_if(lines_.begin(), lines_.end(),
                         [&](const Line& l) { return l.text.find(needle) != std::string::npos; });
}

void Capture::clear() {
    KRT_Guard guard(mutex_);
    lines_.clear();
}

std::string WithoutUrlQueries(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t scheme = strncasecmp(text.c_str() + i, "https://", 8) == 0  ? 8
                              : strncasecmp(text.c_str() + i, "http://", 7) == 0 ? 7
                                                                                 : 0;
        if (scheme == 0) {
            out.push_back(text[i++]);
            continue;
        }
        size_t end = i + scheme;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
               std::strchr("\"'<>", text[end]) == nullptr)
            ++end;
        // The search runs to the end of text, so it may find a mark beyond this address or none at
        // all (npos, the largest value); both leave the address whole. With i = 4, end = 25 and a
        // '?' at 19, 15 characters are kept and the scan goes on at 25.
        const size_t cut = text.find_first_of("?#", i);
        out.append(text, i, (cut < end ? cut : end) - i);
        i = end;
    }
    return out;
}

}  // namespace qlog
