/*
 * Holds the channel key and the two time-outs in one process-wide object, built on first use from
 * the environment and changed later by the setters. The key is copied under a mutex, so a reader
 * gets a whole old or a whole new key. Its version counter and the time-outs are atomics, read
 * without that lock.
 */
#include "yardlink/settings.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "yardlink_log.h"

namespace yardlink {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Settings {
    std::mutex mutex;
    ChannelKey key = kDefaultChannelKey;
    bool key_set = false;
    // A key from the environment does not raise this: it is in place before the constructor ends,
    // so no reader saw another.
    std::atomic<uint64_t> key_version{1};
    std::atomic<int> reply_wait_ms{kDefaultReplyWaitMs};
    std::atomic<int> connect_timeout_ms{kDefaultConnectTimeoutMs};

    Settings() {
        if (const char* text = std::getenv("YARDLINK_CHANNEL_KEY")) {
            // Works on its arguments alone; SetChannelKey here would re-enter settings() during
            // its own initialisation.
            if (ParseChannelKey(text, &key))
                key_set = true;
            else
                YLOG(5, "YARDLINK_CHANNEL_KEY refused: it must hold 32 hex digits; the default key stays.");
        }
        ReadMilliseconds("YARDLINK_REPLY_WAIT_MS", &reply_wait_ms);
        ReadMilliseconds("YARDLINK_CONNECT_TIMEOUT_MS", &connect_timeout_ms);
    }

    // Takes a count of milliseconds (1 ms to 1 h) from the environment variable `name`.
    static void ReadMilliseconds(const char* name, std::atomic<int>* value) {
        const char* text = std::getenv(name);
        if (!text) return;
        char* end = nullptr;
        const long ms = std::strtol(text, &end, 10);
        // Refuses an empty text, trailing characters as in "500ms", and overflow, which strtol
        // turns into LONG_MAX.
        if (end != text && *end == '\0' && ms >= 1 && ms <= 3600000) {
            *value = static_cast<int>(ms);
        } else {
            YLOG(5, "%s refused: [%s] is not a count of milliseconds.", name, text);
        }
    }
};

Settings& settings() {
    static Settings* s = new Settings;  // never destroyed: read by network threads at exit
    return *s;
}

}  // namespace

bool ParseChannelKey(const char* hex, ChannelKey* key) {
    // The exact length is checked first, so the loop cannot read past the terminator.
    if (!hex || !key || std::strlen(hex) != 2 * key->size()) return false;
    ChannelKey parsed{};
    for (size_t i = 0; i < parsed.size(); ++i) {
        const int hi = HexValue(hex[2 * i]);
        const int lo = HexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // "4b" gives 4 << 4 | 11 = 75, which is 0x4b.
        parsed[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    *key = parsed;
    return true;
}

ChannelKey GetChannelKey() {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    return s.key;
}

void SetChannelKey(const ChannelKey& key) {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    s.key = key;
    s.key_set = true;
    // Raised after the key is stored. A user that reads the version before copying the key can at
    // worst reload once too often; the other order could pair an old key with the new version.
    ++s.key_version;
}

uint64_t ChannelKeyVersion() {
    return settings().key_version.load(std::memory_order_acquire);
}

bool ChannelKeyWasSet() {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    return s.key_set;
}

int GetReplyWaitMs() {
    return settings().reply_wait_ms.load();
}

bool SetReplyWaitMs(int milliseconds) {
    if (milliseconds < 1) return false;
    settings().reply_wait_ms = milliseconds;
    return true;
}

int GetConnectTimeoutMs() {
    return settings().connect_timeout_ms.load();
}

bool SetConnectTimeoutMs(int milliseconds) {
    if (milliseconds < 1) return false;
    settings().connect_timeout_ms = milliseconds;
    return true;
}

}  // namespace yardlink
