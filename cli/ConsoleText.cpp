#include "cli/ConsoleText.h"

#include "platform/platform.h"

#include <cstdio>

AnsiCharacter AnsiCharacterAt(std::string_view text, std::size_t offset)
{
    const auto first = static_cast<unsigned char>(text[offset]);
    if (first < 0x80) return {1, true, first};  // the same character in every code page we meet
    // The shortest run of bytes that the code page's conversion takes as one character. U+FFFD
    // stands for what does not convert, unless the bytes are that character's own (UTF-8).
    for (std::size_t size = 1; size <= 4 && offset + size <= text.size(); ++size) {
        std::u16string units;
        platform::AnsiToUtf16(text.data() + offset, size, true, units);
        char32_t codePoint = 0;
        if (units.size() == 1 && (units[0] < 0xD800 || units[0] > 0xDFFF)) {
            codePoint = units[0];
        } else if (units.size() == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00 &&
                   units[1] <= 0xDFFF) {
            codePoint = 0x10000 + ((char32_t(units[0]) - 0xD800) << 10) + (char32_t(units[1]) - 0xDC00);
        } else {
            continue;
        }
        if (codePoint == 0xFFFD && text.substr(offset, size) != "\xEF\xBF\xBD") continue;
        return {size, true, codePoint};
    }
    return {1, false, 0};
}

bool IsControl(char32_t codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

std::string TerminalText(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const AnsiCharacter c = AnsiCharacterAt(text, i);
        if (c.decoded && !IsControl(c.codePoint)) {
            shown.append(text.substr(i, c.size));
        } else {
            for (std::size_t k = 0; k < c.size; ++k) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[i + k]));
                shown += escaped;
            }
        }
        i += c.size;
    }
    return shown;
}
