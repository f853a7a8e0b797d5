// The wall clock of the preview logic in whole seconds, so that code which counts per second
// (the instant-playback cache's buckets, the recorder's segments and end time) can be driven
// by tests without waiting.
//
// Threads: any thread may read the clock; tests replace it while no tile runs.
#pragma once

#include "win32/crt.h"

// Seconds since 1970 (UTC), as _time64 gives them, or the test clock's value.
__time64_t PreviewNow();

// Test hook: replaces the clock (null restores the system clock).
void SetPreviewClock(__time64_t (*now)());
