// Test hooks of the play library.
#pragma once

#include <functional>

namespace playctrl::testing {

// Sets the handle the next VPLAY_GetPlayHandle gives out (0 or more; later ones count up
// from it), so a test can show that its code takes every handle >= 0 as a port. Handles
// already given out are not checked against it: set it before any port is made.
void SetNextHandle(int next);

// Called on a port's thread with the port's handle when the port has decoded its first
// picture, before the picture reaches the port's callbacks (encoding change, drawing), while
// the thread holds none of the port's locks: the hook may hold the thread, as a busy machine
// would, while the port's owner goes on. An empty function removes it.
void SetFirstPictureHook(std::function<void(int port)> hook);

}  // namespace playctrl::testing
