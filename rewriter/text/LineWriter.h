// Buffered output to the temporary file. The first failing write is remembered: everything
// after it is dropped, and Finish reports it, so a rewrite never takes a file's place when a
// single byte of it was not written. Putting the file on stable storage is the job's (see
// CInfRewriter::RewriteAll), which does it for many files at once.
#pragma once

#include "platform/platform.h"
#include "rewriter/text/BufferPool.h"
#include "rewriter/text/TextEncoding.h"

#include <optional>
#include <string>
#include <string_view>

class LineWriter {
public:
    // Text of at least this size (or of the buffer's, when that is smaller) is written to the
    // file as it is, not through the buffer: a copy of it costs more than the one more write it
    // takes.
    static constexpr std::size_t kDirectWrite = 16 * 1024;

    // Text is written in the file's encoding: bytes as they are, or for UTF-16 the 8-bit
    // form of its code units converted back. Without a file (a dry run) the bytes are made
    // all the same and then dropped.
    explicit LineWriter(platform::File* file, TextEncoding encoding = TextEncoding::Ansi);

    TextEncoding Encoding() const { return m_encoding; }
    void Write(std::string_view text);
    void WriteLineEnd();
    // Marks the output as unusable (a source of it could not be read whole).
    void Fail() { m_failed = true; }
    bool Failed() const { return m_failed; }
    // Writes what is buffered; false if anything failed.
    bool Finish();
    // The system's error code of the first write that failed (0 when none did).
    platform::DWORD Error() const { return m_error; }

private:
    void WriteBytes(std::string_view bytes);
    void FlushBuffer();
    void FailWithLastError();

    TextEncoding m_encoding;
    std::optional<Utf16Encoder> m_encoder;
    std::string m_encoded;

    platform::File* m_file;
    PooledBuffer m_buffer;
    std::size_t m_directWrite;
    std::size_t m_len = 0;
    bool m_failed = false;
    platform::DWORD m_error = 0;
};
