// CInstantCache: the last N seconds (0..300) of a tile's live stream, for instant playback.
// Body blocks are appended to a CMemPool and counted in one-second buckets. The ring grows
// freely until N buckets exist; from then on it is fitted to the bytes of the last N seconds
// and wraps. WriteTempFile writes the stream header and the cached bytes to a temporary
// ".mp4" file (a media header followed by the stream, which the play library's file play
// reads), CopyTo saves that file elsewhere.
//
// Threads: Append runs on the data path's threads, the file operations on the owner's
// threads, Clear on the stream thread or the owner's task loop; every operation is
// thread-safe (one lock guards the pool, the buckets and the file path).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "MemPool.h"
#include "win32/types.h"

class CInstantCache {
  public:
    static constexpr int kMaxSeconds = 300;
    static constexpr int kDefaultSeconds = 120;

    CInstantCache() = default;
    // Deletes the temporary file when one exists.
    ~CInstantCache();
    CInstantCache(const CInstantCache&) = delete;
    CInstantCache& operator=(const CInstantCache&) = delete;

    // Seconds kept; outside 0..300 they become 120, 0 switches the cache off. The pool may
    // grow again afterwards.
    void SetSeconds(int seconds);
    int GetSeconds() const;
    // Adds a body block (`type` is not read). False when the cache is off or the pool
    // refuses the block (null data, length <= 0, no memory).
    bool Append(int type, const BYTE* data, int length);
    // Writes the header and the cached bytes to a new file in the temporary folder and
    // returns its path; "" when the cache is off or the file could not be written (no
    // header, nothing cached, file error). A temporary file of an earlier call is deleted
    // first.
    std::string WriteTempFile(const BYTE* header, int length);
    // Copies the temporary file to `target`, replacing a file there. False without a
    // temporary file or when the copy fails.
    bool CopyTo(const std::string& target);
    // Deletes the temporary file when it exists; the path becomes "".
    void DeleteTempFile();
    // Deletes the temporary file, frees the pool and forgets the buckets.
    void Clear();

    // The temporary file's path, "" when none.
    std::string GetTempFilePath() const;
    // The pool's capacity and content length in bytes (0 while unallocated).
    int GetPoolCapacity() const;
    int GetPoolContentLength() const;

  private:
    void DeleteTempFileLocked();

    mutable std::mutex m_lock;
    CMemPool m_pool;
    std::string m_path;
    int m_seconds = 0;
    std::map<int64_t, int64_t> m_buckets;  // second → bytes appended in it
};
