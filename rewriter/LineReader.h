// Reads text one line at a time, in bounded pieces, with the line rules of INF and data files:
// LF and CR LF end a line (the line end is not part of it), a lone CR is an ordinary
// character, the text ends at the end of the file or just before the first Ctrl-Z (0x1A),
// a last line without a line end is still a line, and every other byte, NUL included, is
// ordinary. A line is never held whole: it reaches the caller as one or more pieces.
#pragma once

#include "rewriter/BufferPool.h"
#include "rewriter/TextSource.h"

#include <cstring>
#include <string_view>

class LineReader {
public:
    static constexpr std::size_t kBufferSize = PooledBuffer::kSize;

    explicit LineReader(TextSource& source);

    // Passes the next line to sink(std::string_view) as non-empty pieces, in order. Returns
    // false, without calling sink, when the text has ended before another line began.
    template <class Sink>
    bool ReadLine(Sink&& sink);

    // Starts over at the text's first byte.
    bool Rewind();
    // True once reading the file failed; the text then counts as ended.
    bool Failed() const { return m_failed; }
    // The system's error code of that failure (see TextSource::NotText for text that is none).
    platform::DWORD Error() const { return m_error; }

private:
    bool Fill();

    TextSource& m_source;
    PooledBuffer m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_len = 0;
    bool m_textEnd = false;  // nothing more to read from the file
    bool m_ended = false;    // no further line
    bool m_pendingCR = false;
    bool m_failed = false;
    platform::DWORD m_error = 0;
};

template <class Sink>
bool LineReader::ReadLine(Sink&& sink)
{
    if (m_ended) return false;
    bool started = false;
    for (;;) {
        if (m_pos == m_len && !Fill()) {
            m_ended = true;
            if (m_pendingCR) {
                // A CR at the very end of the text is an ordinary character.
                m_pendingCR = false;
                sink(std::string_view("\r", 1));
                return true;
            }
            return started;
        }
        const char* begin = m_buffer.get() + m_pos;
        const std::size_t avail = m_len - m_pos;
        if (m_pendingCR) {
            m_pendingCR = false;
            if (*begin == '\n') {
                ++m_pos;
                return true;
            }
            sink(std::string_view("\r", 1));
        }
        started = true;
        if (const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', avail))) {
            const std::size_t n = static_cast<std::size_t>(lf - begin);
            const std::size_t keep = (n > 0 && begin[n - 1] == '\r') ? n - 1 : n;
            if (keep > 0) sink(std::string_view(begin, keep));
            m_pos += n + 1;
            return true;
        }
        // The line goes on in the next buffer; a CR at this buffer's end may pair with an LF there.
        std::size_t keep = avail;
        if (begin[avail - 1] == '\r') {
            m_pendingCR = true;
            --keep;
        }
        if (keep > 0) sink(std::string_view(begin, keep));
        m_pos = m_len;
    }
}
