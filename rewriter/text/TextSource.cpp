#include "rewriter/text/TextSource.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kRawChunk = 64 * 1024;

}  // namespace

bool ReadEncodingStart(platform::File& file, std::string& start)
{
    char bytes[4];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const auto n = file.Read(bytes + got, sizeof bytes - got);
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    start.assign(bytes, got);
    return true;
}

TextSource::TextSource(platform::File& file, TextEncoding encoding, std::string start)
    : m_file(file), m_encoding(encoding), m_start(std::move(start))
{
    m_failed = !SkipMark();
}

std::ptrdiff_t TextSource::ReadBytes(char* buffer, std::size_t size)
{
    std::size_t n = 0;
    if (m_startPos < m_start.size()) {
        n = std::min(size, m_start.size() - m_startPos);
        std::memcpy(buffer, m_start.data() + m_startPos, n);
        m_startPos += n;
    }
    // The first bytes fill only the beginning of the reader's buffer: the file fills the rest,
    // so the reader's buffers end where they would had the file been read from its start.
    if (n == size || m_fileEnded) return static_cast<std::ptrdiff_t>(n);
    const auto got = m_file.Read(buffer + n, size - n);
    if (got < 0) return -1;  // the text cannot be read whole: what was copied counts for nothing
    if (got == 0) m_fileEnded = true;
    if (got > 0) m_readPastStart = true;
    return static_cast<std::ptrdiff_t>(n) + got;
}

bool TextSource::SkipMark()
{
    std::size_t left = ByteOrderMark(m_encoding).size();
    char mark[4];
    while (left > 0) {
        const auto n = ReadBytes(mark, left);
        if (n <= 0) return n == 0;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TextSource::Rewind()
{
    m_raw.clear();
    m_decoded.clear();
    m_decodedPos = 0;
    m_startPos = 0;
    if (m_fileEnded && !m_readPastStart) {
        // Every byte of the file is in the start: the file is not read again.
        m_failed = !SkipMark();
        return !m_failed;
    }
    m_start.clear();
    m_fileEnded = m_readPastStart = false;
    m_failed = !m_file.Rewind() || !SkipMark();
    return !m_failed;
}

std::ptrdiff_t TextSource::Read(char* buffer, std::size_t size)
{
    if (m_failed) return -1;
    if (!IsUtf16(m_encoding)) return ReadBytes(buffer, size);
    return ReadUtf16(buffer, size);
}

std::ptrdiff_t TextSource::ReadUtf16(char* buffer, std::size_t size)
{
    while (m_decodedPos == m_decoded.size()) {
        m_decoded.clear();
        m_decodedPos = 0;
        const std::size_t had = m_raw.size();
        m_raw.resize(had + kRawChunk);
        const auto n = ReadBytes(m_raw.data() + had, kRawChunk);
        if (n < 0) {
            m_failed = true;
            return -1;
        }
        m_raw.resize(had + static_cast<std::size_t>(n));
        // No bytes came: the file has ended (and is not asked again), the bytes held convert
        // whole.
        const bool last = n == 0;
        const std::size_t used = Utf16ToUtf8(m_raw, m_encoding == TextEncoding::Utf16BE, last, m_decoded);
        m_raw.erase(0, used);
        // An odd byte at the very end is no code unit: the file is not UTF-16 text.
        if (last && !m_raw.empty()) {
            m_failed = m_notText = true;
            return -1;
        }
        if (last && m_decoded.empty()) return 0;
    }
    const std::size_t n = std::min(size, m_decoded.size() - m_decodedPos);
    std::memcpy(buffer, m_decoded.data() + m_decodedPos, n);
    m_decodedPos += n;
    return static_cast<std::ptrdiff_t>(n);
}
