// Test hooks of the zul_client stand-in: set the results of the next calls, read the calls made.
// Thread-safety: safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace zul_client_test {

struct Calls {
    int init = 0;
    int fini = 0;
    std::vector<std::string> logins;  // "address:port/user" of every ZUL_Login call
    std::vector<int> logouts;         // handles, in call order
};

// Forgets every session, result and call; the library is then not initialised.
void Reset();
// The result of every following ZUL_Init (0: success).
void SetInitResult(int result);
// Results of the next ZUL_Login calls, in order: a value > 0 is taken as the handle of a
// successful login, a value <= 0 is a refusal. Once used up, logins succeed with new handles.
void QueueLoginResults(const std::vector<int>& results);
Calls GetCalls();
// Handles of the sessions now open.
std::vector<int> OpenSessions();

}  // namespace zul_client_test
