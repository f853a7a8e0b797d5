// The program's allocation functions for HeapAllocations(): each counts the call and hands
// it to glibc's own entry points (__libc_malloc and the others), which are the allocator the
// program would have used anyway. glibc routes its own internal allocations, and those of
// every shared library, through these definitions of the executable.
#include "support/heap_count.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BENCH_COUNT_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BENCH_COUNT_HEAP 0
#endif
#endif
#ifndef BENCH_COUNT_HEAP
#define BENCH_COUNT_HEAP 1
#endif

#if BENCH_COUNT_HEAP

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* pointer);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
}

namespace {

// One counter per stripe, each on its own cache line: threads are spread over the stripes,
// so counting does not make the program's threads fight over one line.
constexpr unsigned kStripes = 64;
struct alignas(64) Stripe {
    std::atomic<int64_t> count{0};
};
Stripe g_stripes[kStripes];
std::atomic<unsigned> g_next_stripe{0};
// The executable's own thread-local variables: reached without a call, so without allocating.
thread_local int t_stripe = -1;
thread_local int64_t t_allocations = 0;

inline void CountOne() {
    ++t_allocations;
    int stripe = t_stripe;
    if (stripe < 0) {
        stripe = static_cast<int>(g_next_stripe.fetch_add(1, std::memory_order_relaxed) % kStripes);
        t_stripe = stripe;
    }
    g_stripes[stripe].count.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept {
    CountOne();
    return __libc_malloc(size);
}

void free(void* pointer) noexcept {
    __libc_free(pointer);
}

void* calloc(size_t count, size_t size) noexcept {
    CountOne();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) noexcept {
    if (size > 0) CountOne();
    return __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
    CountOne();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    CountOne();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    CountOne();
    void* pointer = __libc_memalign(alignment, size);
    if (!pointer) return ENOMEM;
    *out = pointer;
    return 0;
}

void* valloc(size_t size) noexcept {
    CountOne();
    return __libc_valloc(size);
}

void* pvalloc(size_t size) noexcept {
    CountOne();
    return __libc_pvalloc(size);
}

}  // extern "C"

namespace bench_support {

int64_t HeapAllocations() {
    int64_t total = 0;
    for (const Stripe& stripe : g_stripes) total += stripe.count.load(std::memory_order_relaxed);
    return total;
}

int64_t HeapAllocationsOnThisThread() {
    return t_allocations;
}

}  // namespace bench_support

#else

// A sanitizer's allocator replaces glibc's: its allocation hooks count the same calls. The
// sanitizer runtimes offer the hooks; GCC ships no header that declares them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_allocation)(const volatile void*, size_t),
                                                         void (*on_free)(const volatile void*));

namespace {

std::atomic<int64_t> g_allocations{0};
thread_local int64_t t_allocations = 0;

void OnAllocation(const volatile void*, size_t) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    ++t_allocations;
}
void OnFree(const volatile void*) {}

const int g_hooks_installed = __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree);

}  // namespace

namespace bench_support {

int64_t HeapAllocations() {
    return g_hooks_installed ? g_allocations.load(std::memory_order_relaxed) : -1;
}

int64_t HeapAllocationsOnThisThread() {
    return g_hooks_installed ? t_allocations : -1;
}

}  // namespace bench_support

#endif
