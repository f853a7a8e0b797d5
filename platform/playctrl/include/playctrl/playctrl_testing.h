// Test hooks of the play library.
#pragma once

namespace playctrl::testing {

// Sets the handle the next VPLAY_GetPlayHandle gives out (0 or more; later ones count up
// from it), so a test can show that its code takes every handle >= 0 as a port. Handles
// already given out are not checked against it: set it before any port is made.
void SetNextHandle(int next);

}  // namespace playctrl::testing
