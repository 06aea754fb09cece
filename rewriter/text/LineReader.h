// Reads text one line at a time, in bounded pieces, with the line rules of INF and data files:
// LF and CR LF end a line (the line end is not part of it), a lone CR is an ordinary
// character, the text ends at the end of the file or just before the first Ctrl-Z (0x1A),
// a last line without a line end is still a line, and every other byte, NUL included, is
// ordinary. A line is never held whole: it reaches the caller as one or more pieces.
//
// Text that is only copied need not be cut into lines at all: the Copy functions hand it over
// as the rewrite writes it, every line end as CR LF and a last line without one given one,
// in runs of many lines taken straight from the read buffer.
#pragma once

#include "rewriter/text/BufferPool.h"
#include "rewriter/tables/RewriteConstants.h"
#include "rewriter/text/TextSource.h"

#include <cstring>
#include <string_view>

class LineReader {
public:
    explicit LineReader(TextSource& source);

    // Passes the next line to sink(std::string_view) as non-empty pieces, in order. Returns
    // false, without calling sink, when the text has ended before another line began.
    template <class Sink>
    bool ReadLine(Sink&& sink);

    // Passes the text from here up to the first occurrence of marker to sink(std::string_view)
    // as the rewrite writes it, and steps over the marker: true. When the marker does not occur,
    // the rest of the text has been passed and the text has ended: false. The marker must not
    // be empty nor hold a CR, an LF or a Ctrl-Z, so an occurrence always lies within one line.
    template <class Sink>
    bool CopyUntil(std::string_view marker, Sink&& sink);
    // Passes the rest of the current line and its line end.
    template <class Sink>
    void CopyRestOfLine(Sink&& sink);
    // Passes the rest of the text.
    template <class Sink>
    void CopyToEnd(Sink&& sink);
    // Passes the rest of the text as it stands, for a reading that only looks at it: every line
    // end as the text has it (LF or CR LF), a last line without one given none, in runs cut
    // anywhere but between a CR and the LF after it. Cheaper than CopyToEnd, which looks for
    // every LF.
    template <class Sink>
    void ScanToEnd(Sink&& sink);

    // Starts over at the text's first byte.
    bool Rewind();
    // True once reading the file failed; the text then counts as ended.
    bool Failed() const { return m_failed; }
    // The system's error code of that failure (see TextSource::NotText for text that is none).
    platform::DWORD Error() const { return m_error; }

private:
    bool Fill();
    template <class Sink>
    void HandOver(std::size_t size, Sink& sink);
    template <class Sink>
    bool HandOverAndFill(std::size_t keep, Sink& sink);
    template <class Sink>
    void HandOverLast(Sink& sink);

    TextSource& m_source;
    PooledBuffer m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_len = 0;
    bool m_textEnd = false;  // nothing more to read from the file
    bool m_ended = false;    // no further line
    bool m_pendingCR = false;
    bool m_inLine = false;   // the Copy functions have passed part of a line, not yet its end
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

template <class Sink>
bool LineReader::CopyUntil(std::string_view marker, Sink&& sink)
{
    if (m_ended) return false;
    for (;;) {
        const std::string_view text(m_buffer.get() + m_pos, m_len - m_pos);
        const std::size_t at = text.find(marker);
        if (at != std::string_view::npos) {
            HandOver(at, sink);
            m_pos += marker.size();
            m_inLine = true;
            return true;
        }
        // An occurrence may begin in the last marker-size - 1 bytes and end in the next buffer.
        if (!HandOverAndFill(marker.size() - 1, sink)) break;
    }
    HandOverLast(sink);
    return false;
}

template <class Sink>
void LineReader::CopyRestOfLine(Sink&& sink)
{
    if (m_ended) return;
    for (;;) {
        const char* begin = m_buffer.get() + m_pos;
        if (const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', m_len - m_pos))) {
            HandOver(static_cast<std::size_t>(lf - begin) + 1, sink);
            return;
        }
        if (!HandOverAndFill(0, sink)) break;
    }
    HandOverLast(sink);
}

template <class Sink>
void LineReader::CopyToEnd(Sink&& sink)
{
    if (m_ended) return;
    while (HandOverAndFill(0, sink)) {
    }
    HandOverLast(sink);
}

template <class Sink>
void LineReader::ScanToEnd(Sink&& sink)
{
    if (m_ended) return;
    for (;;) {
        std::size_t size = m_len - m_pos;
        // A CR at the buffer's end may pair with an LF in the next one.
        if (size > 0 && m_buffer.get()[m_pos + size - 1] == '\r') --size;
        if (size > 0) sink(std::string_view(m_buffer.get() + m_pos, size));
        m_pos += size;
        if (!Fill()) break;
    }
    if (m_len > m_pos) sink(std::string_view(m_buffer.get() + m_pos, m_len - m_pos));
    m_pos = m_len;
    m_inLine = false;
    m_ended = true;
}

// Passes the next size bytes of the buffer. Lines that end in CR LF pass as they are; an LF
// alone gets its CR. No run handed over ever ends between a CR and an LF (see HandOverAndFill),
// and ReadLine and CopyUntil stop after an LF or a marker, so an LF that comes first in a run
// is one alone.
template <class Sink>
void LineReader::HandOver(std::size_t size, Sink& sink)
{
    if (size == 0) return;
    const char* const begin = m_buffer.get() + m_pos;
    const char* const end = begin + size;
    const char* run = begin;
    for (const char* p = begin; p < end;) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!lf) break;
        if (lf == begin || lf[-1] != '\r') {
            if (lf > run) sink(std::string_view(run, static_cast<std::size_t>(lf - run)));
            sink(kLineEnd);
            run = lf + 1;
        }
        p = lf + 1;
    }
    if (end > run) sink(std::string_view(run, static_cast<std::size_t>(end - run)));
    m_inLine = end[-1] != '\n';
    m_pos += size;
}

// Passes the buffered text but its last `keep` bytes, and a CR that an LF in the next buffer
// may end a line with; then reads more after those bytes. False when the text has ended
// (the bytes kept are then still to be passed).
template <class Sink>
bool LineReader::HandOverAndFill(std::size_t keep, Sink& sink)
{
    std::size_t size = m_len - m_pos > keep ? m_len - m_pos - keep : 0;
    if (size > 0 && m_buffer.get()[m_pos + size - 1] == '\r') --size;
    HandOver(size, sink);
    return Fill();
}

// The text has ended: passes what is left, and a line end for a last line without one.
template <class Sink>
void LineReader::HandOverLast(Sink& sink)
{
    HandOver(m_len - m_pos, sink);
    if (m_inLine) sink(kLineEnd);
    m_inLine = false;
    m_ended = true;
}
