/*
 * Recognises a text's encoding by its first bytes and converts between UTF-16, UTF-8 and the ANSI
 * code page. The conversions work piece by piece: Utf16ToUtf8 returns how far it got and leaves
 * the rest to its caller, while the classes hold the rest in a carry. One object therefore serves
 * one text, its pieces in order and then Finish. Utf8ToAnsi gets its UTF-16 from a Utf16Encoder of
 * its own, and the conversions to UTF-8 write through AppendUtf8.
 */
#include "rewriter/text/TextEncoding.h"

#include "platform/platform.h"

TextEncoding DetectEncoding(std::string_view start)
{
    // The UTF-32 LE mark begins with the UTF-16 LE one, so the longer must be tried first. substr
    // clamps, so a start shorter than a mark just does not match it.
    if (start.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) return TextEncoding::Utf32LE;
    if (start.substr(0, 2) == "\xFF\xFE") return TextEncoding::Utf16LE;
    if (start.substr(0, 2) == "\xFE\xFF") return TextEncoding::Utf16BE;
    if (start.substr(0, 3) == "\xEF\xBB\xBF") return TextEncoding::Utf8;
    return TextEncoding::Ansi;
}

std::string_view ByteOrderMark(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return "\xEF\xBB\xBF";
    case TextEncoding::Utf16LE:
        return "\xFF\xFE";
    case TextEncoding::Utf16BE:
        return "\xFE\xFF";
    case TextEncoding::Utf32LE:
        // The explicit length keeps the two NUL bytes; as a plain literal the mark would end at
        // the first of them and equal the UTF-16 LE mark.
        return std::string_view("\xFF\xFE\0\0", 4);
    case TextEncoding::Ansi:
        break;
    }
    // Empty for Ansi, so TextSource::SkipMark has nothing to skip.
    return {};
}

bool IsUnicode(TextEncoding encoding)
{
    return encoding != TextEncoding::Ansi;
}

bool IsUtf16(TextEncoding encoding)
{
    return encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE;
}

// Surrogates are not refused: 0xD800 becomes ED A0 80, which Utf16Encoder turns back into the same
// unit. An ordinary three-byte case is U+8868, written as E8 A1 A8.
void AppendUtf8(std::uint32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

bool IsHighSurrogate(std::uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(std::uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::uint16_t UnitAt(std::string_view bytes, std::size_t i, bool bigEndian)
{
    // Without the casts, a byte from 0x80 up could be sign-extended where char is signed and spoil
    // the other half of the unit.
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<std::uint16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
}

}  // namespace

std::size_t Utf16ToUtf8(std::string_view bytes, bool bigEndian, bool final, std::string& out)
{
    std::size_t i = 0;
    // Only whole units are taken. An odd last byte is left unconsumed even when final is set,
    // which is how TextSource notices it.
    while (i + 1 < bytes.size()) {
        const std::uint16_t unit = UnitAt(bytes, i, bigEndian);
        if (IsHighSurrogate(unit)) {
            if (i + 3 < bytes.size()) {
                const std::uint16_t next = UnitAt(bytes, i + 2, bigEndian);
                if (IsLowSurrogate(next)) {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    AppendUtf8(0x10000 + ((unit - 0xD800u) << 10) + (next - 0xDC00u), out);
                    i += 4;
                    continue;
                }
            } else if (!final) {
                break;  // its partner may come with the next bytes
            }
        }
        // A surrogate without its partner keeps its own three-byte form, so it comes back.
        AppendUtf8(unit, out);
        i += 2;
    }
    return i;
}

void Utf16Encoder::PutUnit(std::uint16_t unit, std::string& out) const
{
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += m_bigEndian ? high : low;
    out += m_bigEndian ? low : high;
}

std::size_t Utf16Encoder::EncodeComplete(std::string_view text, std::string& out) const
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : c >= 0xF0 && c <= 0xF7 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        // Length 0 is a continuation byte with no lead before it. F8 to FF got length 3 from the
        // chain above, so they need the second test.
        if (length == 0 || c > 0xF7) {
            PutUnit(0xFFFD, out);  // never made by our own conversions
            ++i;
            continue;
        }
        if (i + length > text.size()) return i;  // cut: wait for the rest
        // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        std::uint32_t cp = length == 1 ? c : c & (0x7F >> length);
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            valid = valid && (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!valid) {
            PutUnit(0xFFFD, out);
            // Only the lead byte is given up; the bytes after it are examined again, so a valid
            // character among them survives.
            ++i;
            continue;
        }
        // U+1F600 leaves 0xF600 after the subtraction, which splits into D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            PutUnit(static_cast<std::uint16_t>(0xD800 + (cp >> 10)), out);
            PutUnit(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)), out);
        } else {
            PutUnit(static_cast<std::uint16_t>(cp), out);
        }
        i += length;
    }
    return i;
}

void Utf16Encoder::Encode(std::string_view text, std::string& out)
{
    if (!m_carry.empty()) {
        // Rare: a sequence was cut at the end of the previous text.
        const std::string joined = m_carry + std::string(text);
        const std::size_t used = EncodeComplete(joined, out);
        // At most three bytes remain, since a cut sequence is shorter than its four-byte maximum.
        m_carry.assign(joined, used, std::string::npos);
        return;
    }
    const std::size_t used = EncodeComplete(text, out);
    m_carry.assign(text.substr(used));
}

void Utf16Encoder::Finish(std::string& out)
{
    // A sequence that never got its end: U+FFFD for each byte of it.
    for (std::size_t i = 0; i < m_carry.size(); ++i) PutUnit(0xFFFD, out);
    m_carry.clear();
}

void AnsiToUtf8::Convert(std::string_view text, std::string& out)
{
    std::string input = m_carry;
    input.append(text);
    std::u16string units;
    // Bytes beyond the returned count become the new carry and are put before the next piece.
    const std::size_t used = platform::AnsiToUtf16(input.data(), input.size(), false, units);
    m_carry.assign(input, used, std::string::npos);
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t cp = units[i];
        // A pair must be joined into one code point here, or each half would be written as a
        // three-byte form of its own.
        if (IsHighSurrogate(cp) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00u);
        }
        AppendUtf8(cp, out);
    }
}

void AnsiToUtf8::Finish(std::string& out)
{
    if (m_carry.empty()) return;
    std::u16string units;
    platform::AnsiToUtf16(m_carry.data(), m_carry.size(), true, units);
    m_carry.clear();
    for (char16_t unit : units) AppendUtf8(unit, out);
}

bool Utf8ToAnsi::Convert(std::string_view text, std::string& out)
{
    // Emptied for each piece, so the units of a refused piece do not reach the next one; the
    // encoder's carry does stay.
    m_units.clear();
    m_encoder.Encode(text, m_units);
    return Put(out);
}

bool Utf8ToAnsi::Finish(std::string& out)
{
    m_units.clear();
    m_encoder.Finish(m_units);
    return Put(out);
}

bool Utf8ToAnsi::Put(std::string& out)
{
    // PutUnit appends two bytes at a time, so the size is even. The encoder was made
    // little-endian, hence the low byte comes first below.
    std::u16string units(m_units.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(m_units[2 * i]) |
                                         static_cast<unsigned char>(m_units[2 * i + 1]) << 8);
    return platform::Utf16ToAnsi(units, out);
}
