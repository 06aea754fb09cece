#include "rewriter/text/BufferPool.h"

#include <mutex>
#include <vector>

namespace {

// One pool for the whole process, shared by the threads that rewrite files at once (a pool per
// thread would need a thread-local object with a destructor, which the Windows runtime of our
// toolchain has been seen to run on freed memory when a thread ends). A few buffers for each
// such thread at most: an INF file's reader and writer and a data file's reader.
constexpr std::size_t kKept = 16;

struct FreeBuffers {
    std::mutex mutex;
    std::vector<std::unique_ptr<char[]>> buffers;
};

FreeBuffers& Pool()
{
    static FreeBuffers pool;
    return pool;
}

}  // namespace

PooledBuffer::PooledBuffer()
{
    FreeBuffers& pool = Pool();
    {
        const std::lock_guard<std::mutex> lock(pool.mutex);
        if (!pool.buffers.empty()) {
            m_data = std::move(pool.buffers.back());
            pool.buffers.pop_back();
            return;
        }
    }
    m_data.reset(new char[kSize]);
}

PooledBuffer::~PooledBuffer()
{
    FreeBuffers& pool = Pool();
    const std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.buffers.size() < kKept) pool.buffers.push_back(std::move(m_data));
}
