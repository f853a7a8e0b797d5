// Test hooks of relaylink's cascade signalling, for interleavings a test cannot bring about
// from outside. Not for production callers.
#pragma once

#include <functional>

namespace relaylink::test {

// The next init that would start the IO client fails as if the client could not start.
void FailNextClientStart();
// Runs `hook` (once) inside the next login, after its connect started and before the server
// is entered in the login table; an empty function clears it.
void SetLoginHook(std::function<void()> hook);

}  // namespace relaylink::test
