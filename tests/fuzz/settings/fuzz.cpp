// Settings files (".ini"): every section, every key of each and every value is read back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "win32/profile.h"

namespace {

// The double-null-terminated list the profile API gives for a null section or key.
std::vector<std::string> Names(const char* section, const char* file) {
    std::vector<char> buffer(1 << 16);
    DWORD n = GetPrivateProfileStringA(section, nullptr, "", buffer.data(), static_cast<DWORD>(buffer.size()),
                                       file);
    std::vector<std::string> names;
    for (DWORD at = 0; at < n && buffer[at];) {
        std::string name(&buffer[at]);
        at += static_cast<DWORD>(name.size()) + 1;
        names.push_back(name);
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string file =
        fuzz::WriteScratch("Settings.ini", std::string_view(reinterpret_cast<const char*>(data), size));
    for (const std::string& section : Names(nullptr, file.c_str())) {
        for (const std::string& key : Names(section.c_str(), file.c_str())) {
            char value[64];
            GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value, sizeof value, file.c_str());
            (void)GetPrivateProfileIntA(section.c_str(), key.c_str(), -1, file.c_str());
        }
    }
    // A missing file drops the cached copy, so the next input is read afresh.
    unlink(file.c_str());
    (void)GetPrivateProfileIntA("x", "x", 0, file.c_str());
    return 0;
}
