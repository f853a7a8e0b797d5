// Test hooks of widgetkit. Not used by the library's callers.
#pragma once

#include "win32/types.h"

namespace widgetkit::testing {

// Forgets the cached module folder, so that the next GetModuleDir looks it up again (with a
// module-folder override of the Win32 stand-in in force, for example).
void ForgetModuleDir();

// How long an asynchronous label editor waits for its operation to end (default 30000 ms).
void SetLabelOperationTimeout(DWORD milliseconds);
DWORD LabelOperationTimeout();

}  // namespace widgetkit::testing
