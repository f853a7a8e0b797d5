// Makes the skin data folder current for its life, as the system opens skins by relative
// path with the module folder current.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

class InDataFolder {
  public:
    InDataFolder() {
        char buffer[4096];
        if (getcwd(buffer, sizeof buffer)) old_ = buffer;
        EXPECT_EQ(chdir(VELUM_TEST_DATA), 0);
    }
    ~InDataFolder() {
        if (!old_.empty()) {
            EXPECT_EQ(chdir(old_.c_str()), 0);
        }
    }
    InDataFolder(const InDataFolder&) = delete;
    InDataFolder& operator=(const InDataFolder&) = delete;

  private:
    std::string old_;
};
