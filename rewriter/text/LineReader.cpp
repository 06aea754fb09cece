#include "rewriter/text/LineReader.h"

#include "platform/platform.h"

#include <algorithm>

LineReader::LineReader(TextSource& source) : m_source(source) {}

bool LineReader::Fill()
{
    if (m_allRead) return false;
    if (m_pos > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_pos, m_len - m_pos);
        m_bufferStart += m_pos;
        m_len -= m_pos;
        m_pos = 0;
    }
    const auto n = m_source.Read(m_buffer.get() + m_len, m_buffer.size() - m_len);
    if (n <= 0) {
        m_failed = n < 0;
        if (m_failed) m_error = platform::GetLastError();
        else m_withoutEof = std::max(m_withoutEof, m_sourceRead);
        m_allRead = true;
        return false;
    }
    std::size_t got = static_cast<std::size_t>(n);
    const std::uint64_t from = m_sourceRead;
    m_sourceRead += got;
    // Nothing from the first Ctrl-Z on belongs to the text. The bytes that an earlier reading
    // found free of it need no second look.
    const std::size_t known = m_withoutEof > from ? static_cast<std::size_t>(std::min<std::uint64_t>(m_withoutEof - from, got)) : 0;
    char* const read = m_buffer.get() + m_len;
    if (const auto* eof = platform::FindByte(read + known, 0x1A, got - known)) {
        got = static_cast<std::size_t>(eof - read);
        m_allRead = true;
        m_withoutEof = std::max(m_withoutEof, from + got);
    }
    m_len += got;
    return got > 0;
}

bool LineReader::Rewind()
{
    m_pos = m_len = 0;
    m_sourceRead = m_bufferStart = 0;
    m_allRead = m_inLine = false;
    if (m_source.Rewind()) return true;
    m_error = platform::GetLastError();
    m_failed = m_allRead = true;
    return false;
}
