/*
 * Keeps the one stream password of the process, taken from the environment or a built-in default
 * at first use and then read or replaced under a mutex.
 */
#include "relaylink/stream_settings.h"

#include <cstdlib>
#include <mutex>

namespace relaylink {
namespace {

constexpr const char kDefaultStreamPassword[] = "60817";

struct PasswordSetting {
    std::mutex mutex;
    std::string value;

    PasswordSetting() {
        const char* from_environment = std::getenv("RELAYLINK_STREAM_PASSWORD");
        // A variable that is set but empty still wins over the default.
        value = from_environment ? from_environment : kDefaultStreamPassword;
    }
};

PasswordSetting& setting() {
    static PasswordSetting instance;
    return instance;
}

}  // namespace

std::string GetStreamPassword() {
    std::lock_guard<std::mutex> lock(setting().mutex);
    return setting().value;
}

void SetStreamPassword(const std::string& password) {
    std::lock_guard<std::mutex> lock(setting().mutex);
    setting().value = password;
}

}  // namespace relaylink
