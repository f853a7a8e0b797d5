// netcore IOBuffer: a byte queue. A connection's input buffer collects what the socket
// delivered until the reader consumes it; an output buffer collects whole frames that a
// writer hands to NetConnection::Write.
//
// Not thread-safe: one thread uses a buffer at a time (the network thread for an input
// buffer, the writing thread for an output buffer until it is handed over).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace BASE_IO {

// An allocator whose resize leaves new elements uninitialised, for byte buffers whose
// every byte is written before it is read: a frame of a megabyte need not be zeroed first.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

class IOBuffer {
  public:
    // Result of IndexOfLen when no complete frame is buffered.
    static constexpr int kIncomplete = -1;

    IOBuffer() = default;
    IOBuffer(const IOBuffer&) = delete;
    IOBuffer& operator=(const IOBuffer&) = delete;

    // Appends n bytes at the tail.
    void Append(const char* data, size_t n);
    // Number of buffered bytes.
    int BytesConsumable() const { return static_cast<int>(data_.size() - head_); }
    bool IsEmpty() const { return head_ == data_.size(); }

    // Reads the 4-byte big-endian length N at the head.
    // - Prefix and N body bytes buffered, N <= limit: consumes the 4 prefix bytes, returns N.
    // - Prefix buffered and N > limit: returns N (INT_MAX when N does not fit an int) at
    //   once, whatever of the body is buffered, and consumes nothing, so the caller can
    //   refuse the frame before its body arrives.
    // - Otherwise: kIncomplete, nothing consumed.
    int IndexOfLen(int limit = INT_MAX);
    // The 4-byte big-endian length at the head as declared (also above INT_MAX), without
    // consuming anything; false when fewer than 4 bytes are buffered.
    bool PeekLen(uint32_t* len) const;
    // Copies up to n bytes from the head into dst without consuming them; returns the count.
    int CopyOut(char* dst, int n) const;
    // Removes up to n bytes from the head.
    void Consume(int n);
    // Moves every byte of `other` to the tail of this buffer; `other` ends empty.
    void Move(IOBuffer* other);
    // Removes everything (the memory stays for the next use).
    void Clear();

    // Appends n bytes of unspecified value at the tail and returns where they start, for a
    // writer that produces its bytes in place (valid until the next change).
    char* GrowTail(size_t n);
    // Removes the last n bytes (at most all of them).
    void ShrinkTail(size_t n);

    // Contiguous view of the buffered bytes (valid until the next change).
    const char* Data() const { return data_.data() + head_; }
    // The same, for a reader that decodes the buffered bytes in place before consuming them.
    char* MutableData() { return data_.data() + head_; }

    // An output stream that appends to a buffer.
    class OStream {
      public:
        explicit OStream(IOBuffer* buffer) : buffer_(buffer) {}
        OStream& write(const char* data, size_t n) {
            buffer_->Append(data, n);
            return *this;
        }
        IOBuffer* buffer() const { return buffer_; }

      private:
        IOBuffer* buffer_;
    };

  private:
    // Drops the consumed front when it is worth it, before the buffer grows.
    void Compact();

    std::vector<char, UninitializedAllocator<char>> data_;
    size_t head_ = 0;  // bytes before head_ are consumed
};

}  // namespace BASE_IO
