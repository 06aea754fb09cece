// The big read and write buffers of a job, kept for the next file instead of being given back
// to the system after every file (which costs fresh pages each time).
#pragma once

#include <cstddef>
#include <memory>

class PooledBuffer {
public:
    // The size of every buffer unless a test has chosen another (tests/support/BufferSize.h)
    // to reach the borders between buffers with small texts.
    static constexpr std::size_t kDefaultSize = 128 * 1024;
    // The smallest size a test may choose: a reader that copies up to a marker keeps all but
    // one of the marker's bytes, and a CR, at a buffer's end, and every marker is shorter; the
    // reader stages LF lines 64 bytes at a time.
    static constexpr std::size_t kMinSize = 128;

    // The size of the buffers made from now on.
    static std::size_t Size();

    PooledBuffer();
    ~PooledBuffer();
    PooledBuffer(const PooledBuffer&) = delete;
    PooledBuffer& operator=(const PooledBuffer&) = delete;

    char* get() const { return m_data.get(); }
    std::size_t size() const { return m_size; }

private:
    friend class ScopedBufferSize;
    // Buffers of another size that are kept are dropped; those in use keep their size.
    static void SetSize(std::size_t size);

    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
};
