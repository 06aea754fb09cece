// The encodings an INF file may come in, and the conversions that let one line engine serve
// them all. UTF-16 text is rewritten through an 8-bit form of its code units (UTF-8, where a
// surrogate without its partner keeps a three-byte form of its own, so every file comes back
// unit for unit): there LF, CR, U+001A and U+0000 are single bytes, the constants keep their
// ASCII bytes, and the rules of 8-bit text hold unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class TextEncoding {
    Ansi,     // no byte-order mark: bytes in the ANSI code page
    Utf8,     // EF BB BF
    Utf16LE,  // FF FE
    Utf16BE,  // FE FF
    Utf32LE,  // FF FE 00 00: left as it is
};

// The encoding by the file's first bytes (up to four of them).
TextEncoding DetectEncoding(std::string_view start);
std::string_view ByteOrderMark(TextEncoding encoding);
bool IsUnicode(TextEncoding encoding);  // data-file lines must be converted for it
bool IsUtf16(TextEncoding encoding);

// UTF-16 code units (bytes in the given order) to their 8-bit form. Stops before a high
// surrogate whose partner has not arrived yet unless final; returns the bytes consumed
// (always even).
std::size_t Utf16ToUtf8(std::string_view bytes, bool bigEndian, bool final, std::string& out);

// The 8-bit form back to UTF-16 bytes. A sequence cut at the end of text is kept for the next
// call unless final; a byte that begins no sequence becomes U+FFFD.
class Utf16Encoder {
public:
    explicit Utf16Encoder(bool bigEndian) : m_bigEndian(bigEndian) {}
    void Encode(std::string_view text, std::string& out);
    void Finish(std::string& out);

private:
    void PutUnit(std::uint16_t unit, std::string& out) const;
    std::size_t EncodeComplete(std::string_view text, std::string& out) const;

    bool m_bigEndian;
    std::string m_carry;  // the start of a sequence cut at the end of the previous text
};

// Text of the ANSI code page (a data file's lines) to UTF-8, piece by piece: a character cut
// at a piece's end waits for the next piece. A byte sequence that is no character of the code
// page becomes U+FFFD and the text goes on.
class AnsiToUtf8 {
public:
    void Convert(std::string_view text, std::string& out);
    void Finish(std::string& out);

private:
    std::string m_carry;
};

// The 8-bit form of Unicode text (a data file with a byte-order mark) to text of the ANSI code
// page, piece by piece: a sequence cut at a piece's end waits for the next piece. False when a
// character of the piece has no form of its own in the code page: the piece then adds nothing.
class Utf8ToAnsi {
public:
    bool Convert(std::string_view text, std::string& out);
    bool Finish(std::string& out);

private:
    bool Put(std::string& out);

    Utf16Encoder m_encoder{false};
    std::string m_units;  // UTF-16 LE bytes of the piece
};

void AppendUtf8(std::uint32_t codePoint, std::string& out);
