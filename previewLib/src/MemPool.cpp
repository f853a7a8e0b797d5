#include "MemPool.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "playctrl/playctrl.h"
#include "qlog/qlog.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/sync.h"

namespace {

const char* const kLogModule = "SinglePreview";

std::unique_ptr<BYTE[]> Allocate(int size) {
    return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[static_cast<size_t>(size)]);
}

// The share of the capacity by which a requested size must differ before the ring is
// refitted: small rings follow closely, large ones only on a real change.
double ResizeThreshold(int capacity) {
    if (capacity <= 512000) return 0.001;
    if (capacity <= 1048576) return 0.005;
    if (capacity <= 3145728) return 0.01;
    if (capacity < 5242880) return 0.03;
    if (capacity < 10485760) return 0.06;
    if (capacity < 26214400) return 0.07;
    return 0.1;
}

bool WriteAll(HANDLE file, const BYTE* data, int length) {
    if (length <= 0) return true;
    DWORD written = 0;
    return WriteFile(file, data, static_cast<DWORD>(length), &written, nullptr) &&
           written == static_cast<DWORD>(length);
}

}  // namespace

bool CMemPool::Init(int size, bool growth) {
    if (size <= 0) return false;
    // Left as it comes: only written bytes are ever read, and a ring filled with zeros up
    // front cost a tile's first stream block (which makes the first ring) the time to fault
    // in all of its megabytes before that block reached the display.
    std::unique_ptr<BYTE[]> buffer = Allocate(size);
    if (!buffer) return false;
    Adopt(std::move(buffer), size, 0);
    m_growth = growth;
    return true;
}

void CMemPool::Reset() {
    m_buffer.reset();
    m_capacity = 0;
    m_writePos = 0;
    m_allocated = false;
    m_wrapped = false;
}

void CMemPool::Adopt(std::unique_ptr<BYTE[]> buffer, int capacity, int used) {
    m_buffer = std::move(buffer);
    m_capacity = capacity;
    m_writePos = used;
    m_allocated = true;
    m_wrapped = false;
}

void CMemPool::CopyNewest(BYTE* out, int count) const {
    // The newest `count` bytes end just before the write position and may run back over
    // the ring's start into its end (only when wrapped).
    const int fromStart = count <= m_writePos ? count : m_writePos;
    const int fromEnd = count - fromStart;
    if (fromEnd > 0) std::memcpy(out, m_buffer.get() + m_capacity - fromEnd, static_cast<size_t>(fromEnd));
    if (fromStart > 0)
        std::memcpy(out + fromEnd, m_buffer.get() + m_writePos - fromStart, static_cast<size_t>(fromStart));
}

std::vector<BYTE> CMemPool::GetContent() const {
    std::vector<BYTE> out(static_cast<size_t>(GetContentLength()));
    if (!out.empty()) CopyNewest(out.data(), static_cast<int>(out.size()));
    return out;
}

bool CMemPool::Write(const BYTE* data, int length) {
    if (!m_allocated && !Init(kFirstSize, true)) return false;
    if (!m_buffer || !data || length <= 0) return false;

    if (m_growth && m_capacity - m_writePos < length && m_capacity < kMaxSize) {
        // The content moves to the start of the new buffer, so the room after it is what
        // the doubling has to make (the write position only equals the content length
        // while not wrapped).
        const int used = GetContentLength();
        int64_t grown = m_capacity;
        do {
            grown *= 2;
        } while (grown - used <= length && grown < kMaxSize);
        bool growthOn = true;
        if (grown >= kMaxSize) {
            grown = kMaxSize;
            growthOn = false;
        }
        std::unique_ptr<BYTE[]> buffer = Allocate(static_cast<int>(grown));
        if (buffer) {
            CopyNewest(buffer.get(), used);
            Adopt(std::move(buffer), static_cast<int>(grown), used);
            m_growth = growthOn;
        }
    }

    if (length > m_capacity) {
        // A block longer than the whole ring leaves only its newest bytes; writing all of it
        // would run past the buffer's end.
        std::memcpy(m_buffer.get(), data + (length - m_capacity), static_cast<size_t>(m_capacity));
        m_writePos = 0;
        m_wrapped = true;
        return true;
    }
    const int room = m_capacity - m_writePos;
    if (room < length) {
        std::memcpy(m_buffer.get() + m_writePos, data, static_cast<size_t>(room));
        std::memcpy(m_buffer.get(), data + room, static_cast<size_t>(length - room));
        m_writePos = length - room;
        m_wrapped = true;
    } else {
        std::memcpy(m_buffer.get() + m_writePos, data, static_cast<size_t>(length));
        m_writePos += length;
    }
    return true;
}

void CMemPool::Resize(int size, bool growth) {
    m_growth = growth;
    if (!m_allocated || size <= 0) return;
    if (size > kMaxSize) size = kMaxSize;
    if (m_capacity >= kMaxSize) return;
    if (!m_buffer || m_capacity <= 0) return;

    const double ratio = std::abs(static_cast<double>(m_capacity) - size) / m_capacity;
    if (ratio <= ResizeThreshold(m_capacity)) return;

    std::unique_ptr<BYTE[]> buffer = Allocate(size);
    if (!buffer) return;
    const int used = GetContentLength();
    const int kept = used < size ? used : size;
    CopyNewest(buffer.get(), kept);
    Adopt(std::move(buffer), size, kept);
}

bool CMemPool::WriteToFile(const BYTE* header, int length, const char* path) {
    VPLAY_MEDIAHEAD_INFO info{};
    if (!m_allocated || !header || !path || GetContentLength() == 0 ||
        VPLAY_AnalyzeMediaHead(header, length, &info) != 0) {
        qlog::log(4, kLogModule, "CreateFile Error Bad Param");
        return false;
    }
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        qlog::log(4, kLogModule, "CreateFile Error [%s][%u]", path, static_cast<unsigned>(GetLastError()));
        return false;
    }
    bool ok = true;
    if (info.mediaHeader && info.mediaHeaderLength > 0)
        ok = WriteAll(file, info.mediaHeader, info.mediaHeaderLength);
    // Oldest first: from the write position to the end (once wrapped), then from the start.
    if (ok && m_wrapped) ok = WriteAll(file, m_buffer.get() + m_writePos, m_capacity - m_writePos);
    if (ok) ok = WriteAll(file, m_buffer.get(), m_writePos);
    if (ok && info.inlineLength > 0) ok = WriteAll(file, info.inlineBlock, info.inlineLength);
    if (!ok)
        qlog::log(4, kLogModule, "WriteFile Error [%s][%u]", path, static_cast<unsigned>(GetLastError()));
    CloseHandle(file);
    return ok;
}
