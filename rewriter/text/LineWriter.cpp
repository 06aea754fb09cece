#include "rewriter/text/LineWriter.h"

#include "rewriter/tables/RewriteConstants.h"

#include <algorithm>
#include <cstring>

LineWriter::LineWriter(platform::File* file, TextEncoding encoding)
    : m_encoding(encoding), m_file(file), m_directWrite(std::min(kDirectWrite, m_buffer.size()))
{
    if (IsUtf16(encoding))
        m_encoder.emplace(encoding == TextEncoding::Utf16BE);
}

void LineWriter::Write(std::string_view text)
{
    if (!m_encoder) {
        WriteBytes(text);
        return;
    }
    m_encoded.clear();
    m_encoder->Encode(text, m_encoded);
    WriteBytes(m_encoded);
}

void LineWriter::WriteBytes(std::string_view text)
{
    if (m_failed) return;
    // Runs of many lines (whole buffers of lines copied as they are, and the parts a rewrite
    // cuts them into where it inserts lines) go straight to the file after what is buffered:
    // copying them into the buffer first buys nothing.
    if (text.size() >= m_directWrite) {
        FlushBuffer();
        if (!m_failed && m_file && !m_file->Write(text.data(), text.size())) FailWithLastError();
        return;
    }
    if (text.size() > m_buffer.size() - m_len) FlushBuffer();
    std::memcpy(m_buffer.get() + m_len, text.data(), text.size());
    m_len += text.size();
}

void LineWriter::WriteLineEnd()
{
    Write(kLineEnd);
}

void LineWriter::FlushBuffer()
{
    if (!m_failed && m_file && m_len > 0 && !m_file->Write(m_buffer.get(), m_len)) FailWithLastError();
    m_len = 0;
}

void LineWriter::FailWithLastError()
{
    m_error = platform::GetLastError();
    m_failed = true;
}

bool LineWriter::Finish()
{
    if (m_encoder) {
        m_encoded.clear();
        m_encoder->Finish(m_encoded);
        WriteBytes(m_encoded);
    }
    FlushBuffer();
    return !m_failed;
}
