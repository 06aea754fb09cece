#include "rewriter/BufferPool.h"

#include <vector>

namespace {

// A handful at most: an INF file's reader and writer and a data file's reader.
std::vector<std::unique_ptr<char[]>>& FreeBuffers()
{
    static thread_local std::vector<std::unique_ptr<char[]>> buffers;
    return buffers;
}

}  // namespace

PooledBuffer::PooledBuffer()
{
    auto& free = FreeBuffers();
    if (free.empty()) {
        m_data.reset(new char[kSize]);
    } else {
        m_data = std::move(free.back());
        free.pop_back();
    }
}

PooledBuffer::~PooledBuffer()
{
    auto& free = FreeBuffers();
    if (free.size() < 4) free.push_back(std::move(m_data));
}
