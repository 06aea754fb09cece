// The text of a file as the line reader sees it: the bytes after the byte-order mark, UTF-16
// turned into its 8-bit form (see TextEncoding.h).
#pragma once

#include "platform/platform.h"
#include "rewriter/text/TextEncoding.h"

#include <cstddef>
#include <string>

// The first bytes of a file (up to four: enough for DetectEncoding), read into start; false
// when reading failed (the last error says why).
bool ReadEncodingStart(platform::File& file, std::string& start);

class TextSource {
public:
    // Starts at the first byte after the encoding's mark. start holds the file's first bytes
    // when they have been read from it already (the file then stands after them).
    TextSource(platform::File& file, TextEncoding encoding, std::string start = std::string());

    // Bytes of text, 0 at the end, -1 when reading failed.
    std::ptrdiff_t Read(char* buffer, std::size_t size);
    // Back to the first byte after the mark. A file whose end came within the bytes it was
    // started with (a small INF file whole) is read again from them, not from the file.
    bool Rewind();
    // True once the file showed that it is not text of its encoding (UTF-16 with an odd byte
    // at its end): a failed read that the system did not see.
    bool NotText() const { return m_notText; }

private:
    bool SkipMark();
    std::ptrdiff_t ReadUtf16(char* buffer, std::size_t size);
    // The file's bytes: what was read at the start, then the file (in the same call when the
    // start leaves room).
    std::ptrdiff_t ReadBytes(char* buffer, std::size_t size);

    platform::File& m_file;
    TextEncoding m_encoding;
    std::string m_start;
    std::size_t m_startPos = 0;
    std::string m_raw;      // UTF-16 bytes read but not yet converted
    std::string m_decoded;  // converted bytes not yet handed out
    std::size_t m_decodedPos = 0;
    bool m_fileEnded = false;  // the file's last byte has been read: it is not asked again
    bool m_readPastStart = false;  // bytes came from the file after the start's
    bool m_failed = false;
    bool m_notText = false;
};
