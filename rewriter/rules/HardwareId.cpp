#include "rewriter/rules/HardwareId.h"

#include "rewriter/inf/InfSyntax.h"

namespace {

constexpr std::string_view kEnumerator = "PCI\\";

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads "&"-separated parts of an id, each "NAME_" and a fixed number of hex digits.
class Parts {
public:
    explicit Parts(std::string_view rest) : m_rest(rest) {}

    bool AtEnd() const { return m_rest.empty(); }
    // The part NAME_ with exactly `digits` hex digits, preceded by "&" unless it is the first;
    // nothing is taken when it is not next.
    std::optional<std::uint32_t> Take(std::string_view name, std::size_t digits)
    {
        std::string_view rest = m_rest;
        if (!m_first) {
            if (rest.empty() || rest[0] != '&') return std::nullopt;
            rest.remove_prefix(1);
        }
        if (rest.size() < name.size() + 1 + digits) return std::nullopt;
        if (!EqualsIgnoringAsciiCase(rest.substr(0, name.size()), name) || rest[name.size()] != '_') return std::nullopt;
        rest.remove_prefix(name.size() + 1);
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            const int digit = HexDigit(rest[i]);
            if (digit < 0) return std::nullopt;
            value = value << 4 | static_cast<std::uint32_t>(digit);
        }
        rest.remove_prefix(digits);
        // A part ends at "&" or at the end of the id: SUBSYS_39D117AAB is no subsystem.
        if (!rest.empty() && rest[0] != '&') return std::nullopt;
        m_rest = rest;
        m_first = false;
        return value;
    }
    // A class code: four or six hex digits.
    bool TakeClassCode() { return Take("CC", 6) || Take("CC", 4); }

private:
    std::string_view m_rest;
    bool m_first = true;
};

bool IsVendor(std::uint32_t vendor) { return vendor != 0x0000 && vendor != 0xFFFF; }

std::optional<std::string_view> AfterEnumerator(std::string_view text)
{
    if (text.size() < kEnumerator.size() || !EqualsIgnoringAsciiCase(text.substr(0, kEnumerator.size()), kEnumerator))
        return std::nullopt;
    return text.substr(kEnumerator.size());
}

void AppendHex(std::string& out, std::uint32_t value, int digits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::optional<PciId> ParsePciId(std::string_view text)
{
    const auto rest = AfterEnumerator(text);
    if (!rest) return std::nullopt;
    Parts parts(*rest);
    const auto vendor = parts.Take("VEN", 4);
    const auto device = parts.Take("DEV", 4);
    if (!vendor || !device || !IsVendor(*vendor)) return std::nullopt;
    PciId id;
    id.vendor = static_cast<std::uint16_t>(*vendor);
    id.device = static_cast<std::uint16_t>(*device);
    id.subsystem = parts.Take("SUBSYS", 8);
    if (const auto revision = parts.Take("REV", 2)) id.revision = static_cast<std::uint8_t>(*revision);
    if (!parts.AtEnd()) return std::nullopt;
    return id;
}

std::string FormatPciId(const PciId& id)
{
    std::string text(kEnumerator);
    text += "VEN_";
    AppendHex(text, id.vendor, 4);
    text += "&DEV_";
    AppendHex(text, id.device, 4);
    if (id.subsystem) {
        text += "&SUBSYS_";
        AppendHex(text, *id.subsystem, 8);
    }
    if (id.revision) {
        text += "&REV_";
        AppendHex(text, *id.revision, 2);
    }
    return text;
}

std::vector<PciId> LessSpecificForms(const PciId& id)
{
    std::vector<PciId> forms;
    const auto add = [&](PciId form) {
        for (const PciId& known : forms)
            if (known == form) return;
        forms.push_back(form);
    };
    add(id);
    PciId withoutRevision = id;
    withoutRevision.revision.reset();
    add(withoutRevision);
    PciId withoutSubsystem = id;
    withoutSubsystem.subsystem.reset();
    add(withoutSubsystem);
    PciId chip = withoutSubsystem;
    chip.revision.reset();
    add(chip);
    return forms;
}

bool IsPciEnumerated(std::string_view id) { return AfterEnumerator(id).has_value(); }

bool IsWellFormedPciId(std::string_view text)
{
    if (ParsePciId(text)) return true;
    const auto rest = AfterEnumerator(text);
    if (!rest) return false;
    // The compatible ids by class code.
    Parts parts(*rest);
    if (const auto vendor = parts.Take("VEN", 4)) {
        if (!IsVendor(*vendor)) return false;
        parts.Take("DEV", 4);
    }
    return parts.TakeClassCode() && parts.AtEnd();
}
