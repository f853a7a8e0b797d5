// Screenshot tests: a rendering is compared with a reviewed reference PNG kept in the source
// tree, with a tolerance for anti-aliasing.
//
// A missing reference, or any reference while UPDATE_REFERENCES=1 is set, is written from
// the rendering and the check fails, so that a person looks at the new picture before it is
// committed. A mismatch writes the rendering and a difference picture (changed pixels in
// red) to the test's temporary folder and names them in the failure.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "win32/testing.h"

namespace screenshot {

struct Tolerance {
    int channel = 40;          // a pixel differs when a colour channel is off by more
    double differing = 0.004;  // share of differing pixels still accepted
};

::testing::AssertionResult MatchesReference(const win32::testing::Picture& picture,
                                            const std::string& reference, Tolerance tolerance = {});

// The picture as a PNG file; false when it cannot be written.
bool WritePng(const win32::testing::Picture& picture, const std::string& path);

}  // namespace screenshot
