/*
 * Turns INF readings and offers into UTF-8 text that comes out the same for the same input. Wide
 * text is first joined into code points by ForEachCodePoint, then goes through Utf8, which is
 * plain and loses unpaired surrogates, or through Quote, which escapes them. The Format functions
 * put keys, names and fields through Quote, and the larger ones build on the smaller, so one rule
 * covers a string wherever it appears. No state is kept between calls, and printing is left to the
 * caller.
 */
#include "tests/infparse/InfText.h"

#include <cstdint>
#include <cstdio>

namespace infparse {

namespace {

// Picks one to four bytes by range: U+20AC falls in the third and gives E2 82 AC. Surrogates are
// not refused here, so a caller has to replace or escape them first.
void AppendUtf8(std::uint32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsHigh(std::uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(std::uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Code points one after the other; an unpaired surrogate comes through as itself.
template <typename Visit>
void ForEachCodePoint(const std::wstring& text, Visit visit)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast keeps a unit within 0 to 0xFFFF, so sign extension cannot upset the range
        // tests.
        std::uint32_t c = static_cast<std::uint16_t>(text[i]);
        if (IsHigh(c) && i + 1 < text.size() && IsLow(static_cast<std::uint16_t>(text[i + 1]))) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i then
            // keeps the low half from being visited again.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint16_t>(text[i + 1]) - 0xDC00);
            ++i;
        }
        visit(c);
    }
}

std::string Hex(const char* format, std::uint32_t c)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(c));
    return buffer;
}

}  // namespace

std::string Utf8(const std::wstring& text)
{
    std::string out;
    // UTF-8 has no form for a surrogate, so a lone one becomes U+FFFD here; two different broken
    // strings can therefore print alike, which Quote avoids.
    ForEachCodePoint(text, [&](std::uint32_t c) { AppendUtf8(IsHigh(c) || IsLow(c) ? 0xFFFD : c, out); });
    return out;
}

std::string Quote(const std::wstring& text)
{
    std::string out = "\"";
    ForEachCodePoint(text, [&](std::uint32_t c) {
        switch (c) {
        // Escaping the backslash itself keeps a backslash followed by n apart from a line feed:
        // the first prints as \\n, the second as \n. Each return ends only this code point's
        // visit.
        case '\\': out += "\\\\"; return;
        case '"': out += "\\\""; return;
        case '\r': out += "\\r"; return;
        case '\n': out += "\\n"; return;
        case '\t': out += "\\t"; return;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            out += Hex("\\x%02X", c);
        } else if ((c >= 0x80 && c <= 0x9F) || c == 0xFEFF || IsHigh(c) || IsLow(c)) {
            out += Hex("\\u{%04X}", c);
        } else {
            AppendUtf8(c, out);
        }
    });
    return out + "\"";
}

std::string FormatLine(const InfLine& line)
{
    // The bare - cannot be taken for a key that is itself a dash, since that one prints in quotes.
    std::string out = line.hasKey ? Quote(line.key) : "-";
    out += " =";
    for (std::size_t i = 0; i < line.fields.size(); ++i) out += (i == 0 ? " " : ", ") + Quote(line.fields[i]);
    return out;
}

std::string FormatSections(const InfReading& reading)
{
    std::string out;
    for (const auto& section : reading.sections) {
        out += "section " + Quote(section.name) + " " + std::to_string(section.lines.size()) + "\n";
        for (const auto& line : section.lines) out += "  " + FormatLine(line) + "\n";
    }
    return out;
}

std::string FormatModels(const InfReading& reading)
{
    std::string out;
    for (const auto& entry : ReadManufacturer(reading)) {
        out += "manufacturer " + (entry.line.hasKey ? Quote(entry.line.key) : std::string("-")) + " base " +
               Quote(entry.base) + " decorations";
        for (std::size_t i = 0; i < entry.decorations.size(); ++i)
            out += (i == 0 ? " " : ", ") + Quote(entry.decorations[i]);
        out += "\n";
    }
    // Runs over distinct names, so two manufacturer lines that share a models section still give
    // one line here.
    for (const auto& name : ModelsSectionNames(reading)) {
        const InfSection* section = reading.Find(name);
        out += "models " + Quote(name) +
               (section ? " present " + std::to_string(section->lines.size()) : std::string(" absent")) + "\n";
    }
    return out;
}

std::string FormatOffer(const Offer& offer)
{
    std::string out = "offer " + Quote(offer.modelsSection) + " line " + std::to_string(offer.line) + " description " +
                      Quote(offer.description) + (offer.DescriptionUnresolved() ? " unresolved" : "") + " install " +
                      Quote(offer.installSection) + " -> ";
    // An empty picked name is the sign of failure. The reason is a message rather than a name from
    // the file, so it goes out unquoted; the ids follow in both cases.
    if (offer.actualInstallSection.empty()) {
        out += "failed: " + Utf8(offer.actualError);
    } else {
        out += Quote(offer.actualInstallSection) + (offer.installSectionPresent ? " present" : " absent");
    }
    out += " ids";
    for (std::size_t i = 0; i < offer.ids.size(); ++i) out += (i == 0 ? " " : ", ") + Quote(offer.ids[i]);
    return out;
}

std::string FormatOffers(const OfferReading& reading, const TargetMachine& machine, const std::wstring& id)
{
    std::string out = "machine " + Quote(machine.architecture) + " " + std::to_string(machine.major) + "." +
                      std::to_string(machine.minor) + " product " + std::to_string(machine.productType) + " suites " +
                      Hex("0x%X", machine.suiteMask) + " build " + std::to_string(machine.build) + "\n";
    for (const auto& choice : reading.models) {
        out += "manufacturer " + Quote(choice.manufacturer) + " takes ";
        if (choice.section.empty()) {
            out += "none\n";
            continue;
        }
        out += Quote(choice.section) +
               (choice.present ? " present " + std::to_string(choice.lines) : std::string(" absent")) + "\n";
    }
    // The id narrows the offers alone; the machine and manufacturer lines above print in full
    // either way.
    if (id.empty()) {
        for (const auto& offer : reading.offers) out += FormatOffer(offer) + "\n";
    } else {
        for (const Offer* offer : reading.OffersOf(id)) out += FormatOffer(*offer) + "\n";
    }
    return out;
}

}  // namespace infparse
