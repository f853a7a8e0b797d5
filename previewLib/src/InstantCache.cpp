/*
 * Keeps the newest stretch of a stream in a memory ring and writes it to a temporary file on
 * request. Append counts the bytes per clock second, and once enough seconds are counted their sum
 * sets the size of the ring. WriteTempFile remembers the path it wrote, which CopyTo and
 * DeleteTempFile then work on. The mutex is not recursive, so code that already holds it must call
 * DeleteTempFileLocked instead of DeleteTempFile.
 */
#include "InstantCache.h"

#include <cstdio>

#include "PreviewClock.h"
#include "tilewall/TileWallCommon.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/sysinfo.h"

CInstantCache::~CInstantCache() {
    std::lock_guard<std::mutex> lock(m_lock);
    DeleteTempFileLocked();
}

void CInstantCache::SetSeconds(int seconds) {
    std::lock_guard<std::mutex> lock(m_lock);
    // A value out of range becomes the default, not the nearest limit; 0 is kept and makes Append
    // refuse data.
    m_seconds = seconds < 0 || seconds > kMaxSeconds ? kDefaultSeconds : seconds;
    m_pool.Resize(0, true);  // only switches growth back on
}

int CInstantCache::GetSeconds() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_seconds;
}

bool CInstantCache::Append(int /*type*/, const BYTE* data, int length) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_seconds == 0) return false;
    // A second without data gets no bucket, so the window spans m_seconds seconds that had data.
    if (data && length > 0) m_buckets[PreviewNow()] += length;
    while (m_buckets.size() > static_cast<size_t>(m_seconds)) m_buckets.erase(m_buckets.begin());
    if (m_buckets.size() >= static_cast<size_t>(m_seconds)) {
        // The window is full: from now on the ring holds about the bytes of the window.
        int64_t sum = 0;
        // Summed in 64 bits so that the cap applies before narrowing to int. Buckets of 400000,
        // 500000 and 600000 bytes ask for a ring of 1500000.
        for (const auto& bucket : m_buckets) sum += bucket.second;
        m_pool.Resize(sum > CMemPool::kMaxSize ? CMemPool::kMaxSize : static_cast<int>(sum), false);
    }
    return m_pool.Write(data, length);
}

std::string CInstantCache::WriteTempFile(const BYTE* header, int length) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_seconds <= 0) return std::string();
    DeleteTempFileLocked();
    char name[1024];
    std::snprintf(name, sizeof name, "%s%u%p.mp4", GetTempDir(), static_cast<unsigned>(GetTickCount()),
                  static_cast<void*>(this));
    // The path is handed to the play library as it stands, so it is given in the OS's form.
    const std::string path = win32::ToNativePath(name);
    if (!m_pool.WriteToFile(header, length, path.c_str())) return std::string();
    m_path = path;
    return m_path;
}

bool CInstantCache::CopyTo(const std::string& target) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_path.empty() || _access(m_path.c_str(), 0) != 0) return false;
    // FALSE lets the copy overwrite an existing target.
    return CopyFileA(m_path.c_str(), target.c_str(), FALSE) != FALSE;
}

void CInstantCache::DeleteTempFile() {
    std::lock_guard<std::mutex> lock(m_lock);
    DeleteTempFileLocked();
}

void CInstantCache::DeleteTempFileLocked() {
    if (!m_path.empty() && _access(m_path.c_str(), 0) == 0) DeleteFileA(m_path.c_str());
    m_path.clear();
}

void CInstantCache::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    DeleteTempFileLocked();
    // The pool allocates a new ring, with growth on, at the next write.
    m_pool.Reset();
    m_buckets.clear();
}

std::string CInstantCache::GetTempFilePath() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_path;
}

int CInstantCache::GetPoolCapacity() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pool.GetCapacity();
}

int CInstantCache::GetPoolContentLength() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pool.GetContentLength();
}
