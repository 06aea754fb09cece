#include "rewriter/LineWriter.h"

#include "rewriter/RewriteConstants.h"

#include <cstring>

LineWriter::LineWriter(platform::File& file) : m_file(file), m_buffer(new char[kBufferSize]) {}

void LineWriter::Write(std::string_view text)
{
    if (m_failed) return;
    if (text.size() > kBufferSize - m_len) {
        FlushBuffer();
        if (text.size() >= kBufferSize) {
            if (!m_failed && !m_file.Write(text.data(), text.size())) m_failed = true;
            return;
        }
    }
    std::memcpy(m_buffer.get() + m_len, text.data(), text.size());
    m_len += text.size();
}

void LineWriter::WriteLineEnd()
{
    Write(kLineEnd);
}

void LineWriter::FlushBuffer()
{
    if (!m_failed && m_len > 0 && !m_file.Write(m_buffer.get(), m_len)) m_failed = true;
    m_len = 0;
}

bool LineWriter::Finish()
{
    FlushBuffer();
    if (!m_failed && !m_file.Flush()) m_failed = true;
    return !m_failed;
}
