// The allocator's hold on the process's memory while tiles come and go.
#pragma once

// Gives the allocator's free memory back to the system (glibc's malloc_trim). Called after
// every tile of a wall was stopped: the stopped tiles' threads leave freed memory spread over
// the allocator's arenas, which it keeps otherwise.
void ReturnFreeMemoryToSystem();
