#include "tests/support/BufferSize.h"

#include <stdexcept>

ScopedBufferSize::ScopedBufferSize(std::size_t size) : m_previous(PooledBuffer::Size())
{
    if (size < PooledBuffer::kMinSize) throw std::invalid_argument("buffer size below PooledBuffer::kMinSize");
    PooledBuffer::SetSize(size);
}

ScopedBufferSize::~ScopedBufferSize()
{
    PooledBuffer::SetSize(m_previous);
}
