// Working buffers of the pipe frames: a pool of byte buffers that keep their capacity.
#pragma once

#include <cstddef>
#include <mutex>
#include <set>
#include <vector>

namespace ipc {

// A growable byte array.
using CByteBuffer = std::vector<char>;

// A pool of byte buffers that keep their capacity, so steady traffic does not allocate.
// The pool owns every buffer it has made and frees them all when it is destroyed.
// Thread-safe.
class CBufferPool {
  public:
    CBufferPool() = default;
    ~CBufferPool();
    CBufferPool(const CBufferPool&) = delete;
    CBufferPool& operator=(const CBufferPool&) = delete;

    // An emptied buffer (capacity kept), or null when none can be allocated.
    CByteBuffer* Get();
    // Gives a buffer back; null is ignored.
    void Release(CByteBuffer* buffer);
    size_t BufferCount() const;

  private:
    mutable std::mutex mutex_;
    std::set<CByteBuffer*> handed_out_;
    std::set<CByteBuffer*> free_;
};

// Holds a pool buffer for a scope and gives it back at the end.
class CBufferGuard {
  public:
    explicit CBufferGuard(CBufferPool& pool) : pool_(pool), buffer_(pool.Get()) {}
    ~CBufferGuard() { pool_.Release(buffer_); }
    CBufferGuard(const CBufferGuard&) = delete;
    CBufferGuard& operator=(const CBufferGuard&) = delete;

    CByteBuffer* get() const { return buffer_; }

  private:
    CBufferPool& pool_;
    CByteBuffer* buffer_;
};

}  // namespace ipc
