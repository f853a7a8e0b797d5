// Helpers shared by the kernel tests: a scratch folder removed at the end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// Create it only inside a running test: the constructor dereferences current_test_info(), which is
// null elsewhere.
class ScratchFolder {
  public:
    ScratchFolder() {
        // The process id separates parallel runs and the test name separates tests. Two instances
        // in one test would share a folder, the second wiping it.
        std::string name = "w32k-" + std::to_string(::getpid()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    std::string native(const std::string& name = "") const {
        return name.empty() ? path_.string() : (path_ / name).string();
    }
    // The same path written the Windows way.
    std::string windows(const std::string& name = "") const {
        // Only separators change: /tmp/a becomes \tmp\a, with no drive letter.
        std::string p = native(name);
        for (char& c : p)
            if (c == '/') c = '\\';
        return p;
    }
    void write(const std::string& name, const std::string& text) const {
        // The temporary stream closes at the end of the statement, so the text can be read back at
        // once.
        std::ofstream(path_ / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        // A missing file reads as an empty string.
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::filesystem::path path_;
};
