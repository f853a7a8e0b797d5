// Helpers shared by the fuzz targets: a private scratch folder for parsers that read files,
// and a splitter for inputs that stand for several pieces.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// A folder of this process under the temporary folder (made once, left for the OS to clean).
inline const std::string& ScratchDir() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) std::abort();
        return std::string(name.data());
    }();
    return dir;
}

// Writes `bytes` to `name` in the scratch folder and gives its path.
inline std::string WriteScratch(const std::string& name, std::string_view bytes) {
    std::string path = ScratchDir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    return path;
}

// Cuts the input at every "\n#--\n" into at most `parts` pieces (missing ones are empty), so
// one input can hold several files; seeds use the same separator.
inline std::vector<std::string_view> SplitInput(const uint8_t* data, size_t size, size_t parts) {
    constexpr std::string_view kSeparator = "\n#--\n";
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> out;
    while (out.size() + 1 < parts) {
        size_t at = rest.find(kSeparator);
        if (at == std::string_view::npos) break;
        out.push_back(rest.substr(0, at));
        rest.remove_prefix(at + kSeparator.size());
    }
    out.push_back(rest);
    out.resize(parts);
    return out;
}

}  // namespace fuzz
