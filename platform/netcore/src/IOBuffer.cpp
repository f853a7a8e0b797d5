/*
 * Unread bytes run from head_ to the end of data_: appending extends the tail, consuming only
 * advances head_. The consumed front is reclaimed when the buffer next grows or runs empty.
 */
#include "netcore/IOBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace BASE_IO {

void IOBuffer::Compact() {
    // Drop the consumed front before growing, so a long-lived input buffer stays the size of
    // what is pending.
    if (head_ > 0 && (head_ == data_.size() || head_ >= data_.size() / 2)) {
        // With 100 bytes stored, head_ at 50 moves the other 50 down; at 49 nothing moves, which
        // keeps copying rare.
        data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

void IOBuffer::Append(const char* data, size_t n) {
    if (n == 0) return;
    // GrowTail may move or reallocate the storage first, so data must not point into this buffer.
    std::memcpy(GrowTail(n), data, n);
}

char* IOBuffer::GrowTail(size_t n) {
    Compact();
    const size_t at = data_.size();
    data_.resize(at + n);
    return data_.data() + at;
}

void IOBuffer::ShrinkTail(size_t n) {
    data_.resize(data_.size() - std::min(n, data_.size() - head_));
}

bool IOBuffer::PeekLen(uint32_t* len) const {
    if (data_.size() - head_ < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + head_);
    *len = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    return true;
}

int IOBuffer::IndexOfLen(int limit) {
    uint32_t n = 0;
    if (!PeekLen(&n)) return kIncomplete;
    const size_t avail = data_.size() - head_;
    const int len = n > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
    if (len > limit) return len;
    // PeekLen guarantees avail >= 4, so this cannot wrap. For N = 5, 8 buffered bytes give 4 < 5:
    // incomplete.
    if (avail - 4 < n) return kIncomplete;
    // The caller must consume the body before calling again, or its bytes would be read as a
    // length.
    head_ += 4;
    return len;
}

int IOBuffer::CopyOut(char* dst, int n) const {
    if (n <= 0) return 0;
    const size_t count = std::min(static_cast<size_t>(n), data_.size() - head_);
    std::memcpy(dst, data_.data() + head_, count);
    return static_cast<int>(count);
}

void IOBuffer::Consume(int n) {
    if (n <= 0) return;
    // Capped so head_ never passes the end.
    head_ += std::min(static_cast<size_t>(n), data_.size() - head_);
    if (head_ == data_.size()) Clear();
}

void IOBuffer::Move(IOBuffer* other) {
    if (other == this || other->IsEmpty()) return;
    Append(other->Data(), static_cast<size_t>(other->BytesConsumable()));
    other->Clear();
}

void IOBuffer::Clear() {
    data_.clear();
    head_ = 0;
}

}  // namespace BASE_IO
