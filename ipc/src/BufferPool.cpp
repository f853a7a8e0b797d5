/*
 * Recycles byte buffers under one lock: a buffer moves between the free and the handed-out
 * collection and is deleted only with the pool, so nobody may still use one by then.
 */
#include "ipc/BufferPool.h"

#include <new>

namespace ipc {

CBufferPool::~CBufferPool() {
    for (CByteBuffer* buffer : handed_out_) delete buffer;
    for (CByteBuffer* buffer : free_) delete buffer;
}

CByteBuffer* CBufferPool::Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    CByteBuffer* buffer = nullptr;
    if (!free_.empty()) {
        buffer = *free_.begin();
        free_.erase(free_.begin());
    } else {
        buffer = new (std::nothrow) CByteBuffer();
        if (!buffer) return nullptr;
    }
    handed_out_.insert(buffer);
    // A reused buffer still holds its last user's bytes until here.
    buffer->clear();
    return buffer;
}

void CBufferPool::Release(CByteBuffer* buffer) {
    if (!buffer) return;
    std::lock_guard<std::mutex> lock(mutex_);
    handed_out_.erase(buffer);
    free_.insert(buffer);
}

size_t CBufferPool::BufferCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handed_out_.size() + free_.size();
}

}  // namespace ipc
