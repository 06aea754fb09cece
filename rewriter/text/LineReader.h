// Reads text one line at a time, in bounded pieces, with the line rules of INF and data files:
// LF and CR LF end a line (the line end is not part of it), a lone CR is an ordinary
// character, the text ends at the end of the file or just before the first Ctrl-Z (0x1A),
// a last line without a line end is still a line, and every other byte, NUL included, is
// ordinary. A line is never held whole: it reaches the caller as one or more pieces.
//
// Text that is only copied need not be cut into lines at all: the Copy functions hand it over
// as the rewrite writes it, every line end as CR LF and a last line without one given one,
// in runs of many lines: CR LF lines straight from the read buffer, LF lines through a staging
// buffer that gives them their CR.
#pragma once

#include "platform/platform.h"
#include "rewriter/text/BufferPool.h"
#include "rewriter/text/ByteScan.h"
#include "rewriter/tables/RewriteConstants.h"
#include "rewriter/text/TextSource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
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
    // Passes the text up to the byte at offset `to` (see Offset; at most the text's end), as
    // the other Copy functions do. `to` must not stand between a CR and the LF after it.
    template <class Sink>
    void CopyUpTo(std::uint64_t to, Sink&& sink);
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

    // Where the reader stands: the bytes of the text passed on since its start (the last
    // Rewind), counted as the source gives them (an LF alone counts one byte). The same text
    // read again gives every byte the same offset.
    std::uint64_t Offset() const { return m_bufferStart + m_pos; }
    // The offset of a byte of the run that a sink is being given.
    std::uint64_t OffsetOf(const char* p) const { return m_bufferStart + static_cast<std::uint64_t>(p - m_buffer.get()); }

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

    // Every byte of the text, and the line end a last line without one is given, has been
    // passed on: no further line.
    bool Passed() const { return m_allRead && m_pos == m_len && !m_inLine; }

    TextSource& m_source;
    PooledBuffer m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_len = 0;
    bool m_allRead = false;  // the text's last byte is in the buffer: nothing more to read
    bool m_inLine = false;   // the Copy functions have passed part of a line, not yet its end
    // Lines that end in an LF alone are handed over from here, their line ends made CR LF, in
    // runs as long as those of CR LF text (made when a text first has such a line).
    std::optional<PooledBuffer> m_staging;
    // Bytes of the source read since its start (the last Rewind), and how many of the first
    // bytes an earlier reading to the text's end found free of Ctrl-Z: a text read again after a
    // Rewind is looked at for its end only beyond them.
    std::uint64_t m_sourceRead = 0;
    std::uint64_t m_bufferStart = 0;  // the offset of the buffer's first byte
    std::uint64_t m_withoutEof = 0;
    bool m_failed = false;
    platform::DWORD m_error = 0;
};

template <class Sink>
bool LineReader::ReadLine(Sink&& sink)
{
    if (Passed()) return false;
    bool started = false;
    bool pendingCR = false;  // a CR at a buffer's end, which an LF in the next one may pair with
    for (;;) {
        if (m_pos == m_len && !Fill()) {
            if (pendingCR) {
                // A CR at the very end of the text is an ordinary character.
                sink(std::string_view("\r", 1));
                return true;
            }
            return started;
        }
        const char* begin = m_buffer.get() + m_pos;
        const std::size_t avail = m_len - m_pos;
        if (pendingCR) {
            pendingCR = false;
            if (*begin == '\n') {
                ++m_pos;
                return true;
            }
            sink(std::string_view("\r", 1));
        }
        started = true;
        if (const auto* lf = platform::FindByte(begin, '\n', avail)) {
            const std::size_t n = static_cast<std::size_t>(lf - begin);
            const std::size_t keep = (n > 0 && begin[n - 1] == '\r') ? n - 1 : n;
            if (keep > 0) sink(std::string_view(begin, keep));
            m_pos += n + 1;
            return true;
        }
        // The line goes on in the next buffer; a CR at this buffer's end may pair with an LF there.
        std::size_t keep = avail;
        if (begin[avail - 1] == '\r') {
            pendingCR = true;
            --keep;
        }
        if (keep > 0) sink(std::string_view(begin, keep));
        m_pos = m_len;
    }
}

template <class Sink>
bool LineReader::CopyUntil(std::string_view marker, Sink&& sink)
{
    if (Passed()) return false;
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
void LineReader::CopyUpTo(std::uint64_t to, Sink&& sink)
{
    while (!Passed() && Offset() < to) {
        const std::uint64_t left = to - Offset();
        if (left <= m_len - m_pos) {
            HandOver(static_cast<std::size_t>(left), sink);
            return;
        }
        if (!HandOverAndFill(0, sink)) {
            HandOverLast(sink);
            return;
        }
    }
}

template <class Sink>
void LineReader::CopyRestOfLine(Sink&& sink)
{
    if (Passed()) return;
    for (;;) {
        const char* begin = m_buffer.get() + m_pos;
        if (const auto* lf = platform::FindByte(begin, '\n', m_len - m_pos)) {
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
    if (Passed()) return;
    while (HandOverAndFill(0, sink)) {
    }
    HandOverLast(sink);
}

template <class Sink>
void LineReader::ScanToEnd(Sink&& sink)
{
    if (Passed()) return;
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
}

// Passes the next size bytes of the buffer. Lines that end in CR LF pass as they are; an LF
// alone gets its CR. No run handed over ever ends between a CR and an LF (see HandOverAndFill),
// and ReadLine and CopyUntil stop after an LF or a marker, so an LF that comes first in a run
// is one alone.
//
// Text of CR LF lines goes to sink straight from the read buffer. From the first LF that stands
// alone on, the text is copied to a staging buffer 64 bytes at a time, a CR put before each such
// LF, and the staging buffer goes to sink when it is nearly full and at the end: LF lines too
// reach sink in runs of many lines, never line by line.
template <class Sink>
void LineReader::HandOver(std::size_t size, Sink& sink)
{
    if (size == 0) return;
    const char* const begin = m_buffer.get() + m_pos;
    const char* const end = begin + size;
    m_inLine = end[-1] != '\n';
    m_pos += size;
    const char* p = bytescan::LoneLineFeeds(begin, end).Next();
    if (!p) {
        sink(std::string_view(begin, size));
        return;
    }
    // What comes before it ends in no CR.
    if (p > begin) sink(std::string_view(begin, static_cast<std::size_t>(p - begin)));
    if (!m_staging) m_staging.emplace();
    char* const staging = m_staging->get();
    // One step stores at most 64 bytes and then a line end.
    char* const full = staging + m_staging->size() - 66;
    char* out = staging;  // the staged text ends here
    const auto pass = [&] {
        // A CR at the end stays for the LF that may follow it.
        const bool keepCR = out[-1] == '\r';
        sink(std::string_view(staging, static_cast<std::size_t>(out - staging) - keepCR));
        out = staging;
        if (keepCR) *out++ = '\r';
    };
    // The lone LF found first, then what follows it (after which p - 1 may always be read).
    *out++ = '\r';
    *out++ = '\n';
    ++p;
    // Where a step's 64 bytes still lie within the text (p is past begin from here on).
    const char* const last64 = size >= 64 ? end - 64 : begin;
    while (p <= last64) {
        if (out > full) pass();
        // A step stores at most twice the bytes it steps over (an LF alone, given its CR): the
        // steps up to `safe` cannot fill the staging buffer, and need not ask. The first one
        // cannot either.
        const char* const safe = std::min(last64 + 1, p + (full - out) / 2);
        do {
            const std::uint64_t lineFeeds = bytescan::CopyAndMaskOf64(out, p, '\n');
            if (lineFeeds == 0) {
                out += 64;
                p += 64;
                continue;
            }
            // Up to the first LF of these bytes; the bytes stored after it are stored again.
            const auto at = static_cast<std::size_t>(bytescan::LowestBit(lineFeeds));
            out += at;
            if (p[at - 1] != '\r') *out++ = '\r';
            *out++ = '\n';
            p += at + 1;
        } while (p < safe);
    }
    // The last bytes, one at a time.
    for (; p < end; ++p) {
        if (out > full) pass();
        if (*p == '\n' && p[-1] != '\r') *out++ = '\r';
        *out++ = *p;
    }
    sink(std::string_view(staging, static_cast<std::size_t>(out - staging)));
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
}
