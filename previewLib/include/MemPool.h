// CMemPool: the growable ring buffer behind a tile's instant-playback cache. Stream bytes are
// appended; while growth is on the ring doubles (from 2 MiB up to 30 MiB) instead of
// overwriting, otherwise it wraps and the newest bytes replace the oldest. Resize fits the
// ring to a byte count, keeping the newest bytes, but only when the count differs from the
// capacity by more than a capacity-dependent share (so a steady stream does not reallocate
// every second). WriteToFile writes a playable file: the stream's media header, the content
// oldest first, then the header's inline block.
//
// The content, oldest first: [0, write position) when not wrapped; [write position, capacity)
// followed by [0, write position) when wrapped.
//
// Allocation never throws: a failed allocation keeps the old buffer.
//
// Threads: not thread-safe; the owner (CInstantCache) serialises every call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "win32/types.h"

class CMemPool {
  public:
    // First buffer of a write into an unallocated pool.
    static constexpr int kFirstSize = 2097152;
    // Growth stops at this capacity; Resize never goes above it.
    static constexpr int kMaxSize = 31457280;

    CMemPool() = default;
    virtual ~CMemPool() = default;
    CMemPool(const CMemPool&) = delete;
    CMemPool& operator=(const CMemPool&) = delete;

    // A new buffer of `size` bytes (the old one is freed), empty, not wrapped, with the growth
    // flag given; its memory is taken up only as bytes are written. False (pool unchanged)
    // for size <= 0 or a failed allocation.
    bool Init(int size, bool growth);
    // Frees the buffer: not allocated, write position 0, not wrapped.
    void Reset();
    // Appends `length` bytes; an unallocated pool first gets kFirstSize bytes with growth on.
    // With growth on and too little room the ring doubles (up to kMaxSize, where growth goes
    // off); otherwise it wraps. A block longer than the whole ring leaves its last
    // `capacity` bytes. False for null data, length <= 0 or when no buffer could be made.
    bool Write(const BYTE* data, int length);
    // Sets the growth flag; then fits the ring to `size` bytes (at most kMaxSize), keeping the
    // newest bytes in stream order, unless the pool is unallocated, size <= 0, the capacity is
    // already kMaxSize or more, or |capacity - size| / capacity is within the threshold of the
    // capacity. Afterwards the ring is not wrapped.
    void Resize(int size, bool growth);
    // Writes a new file at `path` (replacing one there): the media header block found in
    // `header` (VPLAY_AnalyzeMediaHead), the content oldest first, then the header's inline
    // block. False (logged) when the pool is unallocated or empty, header or path is null,
    // the header cannot be analysed, or the file cannot be created or written.
    bool WriteToFile(const BYTE* header, int length, const char* path);

    // State, for the owner and tests.
    bool IsAllocated() const { return m_allocated; }
    int GetCapacity() const { return m_capacity; }
    bool IsWrapped() const { return m_wrapped; }
    bool IsGrowthOn() const { return m_growth; }
    // Bytes of content: the capacity once wrapped, else the write position.
    int GetContentLength() const { return m_wrapped ? m_capacity : m_writePos; }
    // The content, oldest first.
    std::vector<BYTE> GetContent() const;

  private:
    // Copies the newest `count` bytes of the content (count <= content length), in stream
    // order, to `out`.
    void CopyNewest(BYTE* out, int count) const;
    // Replaces the buffer by `buffer` of `capacity` bytes holding `used` bytes of content.
    void Adopt(std::unique_ptr<BYTE[]> buffer, int capacity, int used);

    bool m_allocated = false;
    int m_writePos = 0;
    std::unique_ptr<BYTE[]> m_buffer;
    int m_capacity = 0;
    bool m_growth = false;
    bool m_wrapped = false;
};
