// Linked into every test program. The window system shows its windows on the X server of
// $DISPLAY when one is set; tests keep their windows in memory whatever the developer's
// session has, and a test that wants an X server starts its own and attaches to it.
#include <cstdlib>

namespace {

const bool kInMemory = [] { return setenv("WIN32_SCREEN", "memory", 1) == 0; }();

}  // namespace
