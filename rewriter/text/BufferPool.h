// The big read and write buffers of a job, kept for the next file instead of being given back
// to the system after every file (which costs fresh pages each time).
#pragma once

#include <cstddef>
#include <memory>

class PooledBuffer {
public:
    static constexpr std::size_t kSize = 128 * 1024;

    PooledBuffer();
    ~PooledBuffer();
    PooledBuffer(const PooledBuffer&) = delete;
    PooledBuffer& operator=(const PooledBuffer&) = delete;

    char* get() const { return m_data.get(); }

private:
    std::unique_ptr<char[]> m_data;
};
