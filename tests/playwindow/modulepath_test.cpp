// The module folder is the tile wall module's own folder, cut after the last backslash.
#include <gtest/gtest.h>

#include "tilewall/TileWallCommon.h"
#include "win32/paths.h"

namespace {
// Set before any test can fill the cache.
const bool g_fakeFolder = (win32::SetModuleFolderOverride("C:\\App"), true);
}  // namespace

TEST(ModulePath, IsTheModuleFolderWithATrailingBackslash) {
    ASSERT_TRUE(g_fakeFolder);
    EXPECT_STREQ(GetModulePath(), "C:\\App\\");
    // Cached: a later change of the folder is not seen.
    win32::SetModuleFolderOverride("C:\\Other");
    EXPECT_STREQ(GetModulePath(), "C:\\App\\");
    win32::SetModuleFolderOverride(nullptr);
}
