// Heap allocations made by the whole benchmark program: every call that asks the C
// allocator for memory (malloc, calloc, realloc to a non-zero size, the aligned forms;
// operator new and av_malloc end in these), from any thread and any library. Counted by
// allocation functions of the program's own (heap_count.cpp) that hand each call on to
// glibc's allocator unchanged, so the allocator, its arenas and its settings stay the same.
// Linked into a program, the count runs from the program's start; in builds with a
// sanitizer (which brings its own allocator) the sanitizer's allocation hooks count them.
#pragma once

#include <cstdint>

namespace bench_support {

// Allocation calls so far; -1 when they cannot be counted.
int64_t HeapAllocations();

// Allocation calls the calling thread has made so far; -1 when they cannot be counted. Reading
// it allocates nothing, so a callback on another component's thread may take it.
int64_t HeapAllocationsOnThisThread();

}  // namespace bench_support
