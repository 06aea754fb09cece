#include "rewriter/LineReader.h"

#include <algorithm>

LineReader::LineReader(platform::File& file) : m_file(file), m_buffer(new char[kBufferSize]) {}

bool LineReader::Fill()
{
    if (m_textEnd) return false;
    if (m_pos > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_pos, m_len - m_pos);
        m_len -= m_pos;
        m_pos = 0;
    }
    const auto n = m_file.Read(m_buffer.get() + m_len, kBufferSize - m_len);
    if (n <= 0) {
        m_failed = n < 0;
        m_textEnd = true;
        return false;
    }
    std::size_t got = static_cast<std::size_t>(n);
    // Nothing from the first Ctrl-Z on belongs to the text.
    if (const auto* eof = static_cast<const char*>(std::memchr(m_buffer.get() + m_len, 0x1A, got))) {
        got = static_cast<std::size_t>(eof - (m_buffer.get() + m_len));
        m_textEnd = true;
    }
    m_len += got;
    return got > 0;
}

std::string_view LineReader::Peek(std::size_t n)
{
    while (m_len - m_pos < n && Fill()) {
    }
    return std::string_view(m_buffer.get() + m_pos, std::min(n, m_len - m_pos));
}

void LineReader::Skip(std::size_t n)
{
    m_pos += std::min(n, m_len - m_pos);
}

bool LineReader::Rewind()
{
    m_pos = m_len = 0;
    m_textEnd = m_ended = m_pendingCR = false;
    if (m_file.Rewind()) return true;
    m_failed = m_textEnd = m_ended = true;
    return false;
}
