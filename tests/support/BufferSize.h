// The job's read and write buffers made small for as long as a test holds this, so that the
// borders between buffers are reached with texts of a few hundred bytes. Tests that run jobs
// on several threads set it before the job starts; buffers already made keep their size.
#pragma once

#include "rewriter/text/BufferPool.h"

#include <cstddef>

class ScopedBufferSize {
public:
    // size must be at least PooledBuffer::kMinSize.
    explicit ScopedBufferSize(std::size_t size);
    ~ScopedBufferSize();
    ScopedBufferSize(const ScopedBufferSize&) = delete;
    ScopedBufferSize& operator=(const ScopedBufferSize&) = delete;

private:
    std::size_t m_previous;
};
