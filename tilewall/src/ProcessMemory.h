// The allocator's hold on the process's memory while tiles come and go.
#pragma once

#include <functional>

// Gives the allocator's free memory back to the system (glibc's malloc_trim) once the stream
// library's stopped sessions have ended: it waits for their threads (at most about a second)
// and joins them, so what those sessions held is freed before the trim. Called after every
// tile of a wall was stopped, on the thread of the last tile's stop: the stopped tiles' threads
// leave freed memory spread over the allocator's arenas, which it keeps otherwise. Any thread
// but a stream session's own.
void ReturnFreeMemoryToSystem();

// For tests: called on the trimming thread right after each trim; an empty function removes it.
void SetMemoryTrimHookForTest(std::function<void()> hook);
