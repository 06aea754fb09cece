#include "rewriter/text/BufferPool.h"

#include <mutex>
#include <vector>

namespace {

// One pool for the whole process, shared by the threads that rewrite files at once (a pool per
// thread would need a thread-local object with a destructor, which the Windows runtime of our
// toolchain has been seen to run on freed memory when a thread ends). A few buffers for each
// such thread at most: an INF file's reader, its staging buffer for LF lines and its writer, and
// a data file's reader.
constexpr std::size_t kKept = 16;

struct FreeBuffers {
    std::mutex mutex;
    std::size_t size = PooledBuffer::kDefaultSize;
    std::vector<std::unique_ptr<char[]>> buffers;  // each of `size` bytes
};

FreeBuffers& Pool()
{
    static FreeBuffers pool;
    return pool;
}

}  // namespace

std::size_t PooledBuffer::Size()
{
    FreeBuffers& pool = Pool();
    const std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.size;
}

void PooledBuffer::SetSize(std::size_t size)
{
    FreeBuffers& pool = Pool();
    const std::lock_guard<std::mutex> lock(pool.mutex);
    if (size == pool.size) return;
    pool.size = size;
    pool.buffers.clear();
}

PooledBuffer::PooledBuffer()
{
    FreeBuffers& pool = Pool();
    {
        const std::lock_guard<std::mutex> lock(pool.mutex);
        m_size = pool.size;
        if (!pool.buffers.empty()) {
            m_data = std::move(pool.buffers.back());
            pool.buffers.pop_back();
            return;
        }
    }
    m_data.reset(new char[m_size]);
}

PooledBuffer::~PooledBuffer()
{
    FreeBuffers& pool = Pool();
    const std::lock_guard<std::mutex> lock(pool.mutex);
    if (m_size == pool.size && pool.buffers.size() < kKept) pool.buffers.push_back(std::move(m_data));
}
