#include "rewriter/rules/DeviceDecision.h"

#include "rewriter/inf/InfSyntax.h"
#include "rewriter/rules/DataFileEntries.h"
#include "rewriter/text/PathText.h"

#include <algorithm>

namespace {

bool ListsAnyOf(const ModelsEntry& entry, const std::vector<std::string>& lowerIds)
{
    for (const std::string& id : entry.ids)
        if (std::find(lowerIds.begin(), lowerIds.end(), ToLowerCopy(id)) != lowerIds.end()) return true;
    return false;
}

// The first id of the entry that is one of the chip's, parsed.
std::optional<PciId> ChipIdOf(const ModelsEntry& entry, const PciId& chip)
{
    for (const std::string& text : entry.ids)
        if (const auto id = ParsePciId(text); id && id->SameChip(chip)) return id;
    return std::nullopt;
}

SectionDecision DecideSection(const NamedDevice& device, const ModelsSectionLines& lines)
{
    SectionDecision decision;
    decision.section = lines.name;
    for (const ModelsEntry& entry : lines.entries) {
        if (!ListsAnyOf(entry, device.offeredBy)) continue;
        decision.outcome = SectionOutcome::AlreadyOffered;
        decision.basis = entry;
        return decision;
    }
    // LIKE, when given, decides alone.
    if (device.like) {
        const std::vector<std::string> like{ToLowerCopy(FormatPciId(*device.like))};
        for (const ModelsEntry& entry : lines.entries) {
            if (!ListsAnyOf(entry, like)) continue;
            decision.outcome = SectionOutcome::Like;
            decision.installSection = entry.section;
            decision.basis = entry;
            return decision;
        }
        return decision;
    }
    std::vector<const ModelsEntry*> siblings;
    for (const ModelsEntry& entry : lines.entries)
        if (ChipIdOf(entry, device.id)) siblings.push_back(&entry);
    if (siblings.empty()) return decision;
    const bool agree = std::all_of(siblings.begin(), siblings.end(), [&](const ModelsEntry* sibling) {
        return EqualsIgnoringAsciiCase(sibling->section, siblings[0]->section);
    });
    if (agree) {
        decision.outcome = SectionOutcome::SiblingsAgree;
        decision.installSection = siblings[0]->section;
        decision.agreeing = siblings.size();
        decision.basis = *siblings[0];
    } else {
        decision.outcome = SectionOutcome::SiblingsDisagree;
        for (const ModelsEntry* sibling : siblings) decision.candidates.push_back(*sibling);
    }
    return decision;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string Hex(std::uint32_t value, int digits, bool lower)
{
    const char* const set = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string text;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text += set[(value >> shift) & 0xF];
    return text;
}

// The last place of hex (any case) in text before `before` that stands between characters
// that are no hex digits.
std::size_t FindHexPart(std::string_view text, std::string_view hex, std::size_t before)
{
    if (hex.size() > before) return std::string_view::npos;
    for (std::size_t at = before - hex.size() + 1; at-- > 0;) {
        if (!EqualsIgnoringAsciiCase(text.substr(at, hex.size()), hex)) continue;
        if (at > 0 && IsHex(text[at - 1])) continue;
        if (at + hex.size() < text.size() && IsHex(text[at + hex.size()])) continue;
        return at;
    }
    return std::string_view::npos;
}

bool HasLowerHex(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'f'; });
}

std::string_view InnerOf(std::string_view key)
{
    return key.size() >= 3 && key.front() == '%' && key.back() == '%' ? key.substr(1, key.size() - 2) : std::string_view();
}

const std::string* StringOf(const DeviceFacts& facts, std::string_view key)
{
    const auto at = facts.strings.find(ToLowerCopy(std::string(key)));
    return at == facts.strings.end() ? nullptr : &at->second;
}

// Every entry of the file's adding sections that lists the chip with a subsystem, the
// template first.
std::vector<std::pair<const ModelsEntry*, PciId>> ShapedSiblings(const FileDecision& file, const DeviceFacts& facts,
                                                                 const ModelsEntry& templateLine, const PciId& chip)
{
    std::vector<std::pair<const ModelsEntry*, PciId>> shaped;
    const auto add = [&](const ModelsEntry& entry) {
        const auto id = ChipIdOf(entry, chip);
        if (id && id->subsystem) shaped.emplace_back(&entry, *id);
    };
    add(templateLine);
    for (std::size_t i = 0; i < facts.sections.size(); ++i) {
        if (!file.sections[i].Adds()) continue;
        for (const ModelsEntry& entry : facts.sections[i].entries) add(entry);
    }
    return shaped;
}

void ComposeLine(const NamedDevice& device, const DeviceFacts& facts, FileDecision& file)
{
    const ModelsEntry* templateLine = nullptr;
    for (const SectionDecision& section : file.sections)
        if (section.Adds() && !templateLine) templateLine = &section.basis;
    if (!templateLine) return;
    if (InnerOf(templateLine->key).empty()) {
        // A literal description, as the template line has it: no string to look up.
        file.key = templateLine->key;
        return;
    }
    const PciId chip{device.id.vendor, device.id.device, std::nullopt, std::nullopt};
    // The file's own shape of a key: a sibling's key that shows its subsystem.
    std::optional<std::string> shapedKey;
    std::optional<std::string> genericKey;
    for (const auto& [entry, id] : ShapedSiblings(file, facts, *templateLine, chip)) {
        const std::string_view inner = InnerOf(entry->key);
        if (inner.empty()) continue;
        if (!genericKey) genericKey = ReshapeKey(inner, *id.subsystem, std::nullopt);
        if (!shapedKey && device.id.subsystem) shapedKey = ReshapeKey(inner, *id.subsystem, device.id.subsystem);
    }
    // The chip's own generic text: that of its generic key, or of a line that lists the chip
    // alone.
    const std::string* chipText = genericKey ? StringOf(facts, *genericKey) : nullptr;
    const std::string chipId = ToLowerCopy(FormatPciId(chip));
    for (const ModelsSectionLines& section : facts.sections)
        for (const ModelsEntry& entry : section.entries)
            if (!chipText && ListsAnyOf(entry, {chipId}) && !InnerOf(entry.key).empty())
                chipText = StringOf(facts, InnerOf(entry.key));
    const std::string* templateText = StringOf(facts, InnerOf(templateLine->key));
    if (chipText) {
        file.text = *chipText;
        file.textFrom = StringSource::Chip;
    } else if (templateText) {
        file.text = *templateText;
        file.textFrom = StringSource::Template;
    }

    std::string base;
    if (shapedKey) {
        base = *shapedKey;
    } else {
        const bool lower = HasLowerHex(InnerOf(templateLine->key));
        base = std::string(InnerOf(templateLine->key));
        if (device.id.subsystem) {
            base += "." + Hex(*device.id.subsystem, 8, lower);
        } else if (genericKey) {
            base = *genericKey;
        } else {
            base += ".DEV_" + Hex(device.id.device, 4, lower);
        }
        if (device.id.revision) base += ".REV_" + Hex(*device.id.revision, 2, lower);
    }
    // A key the file defines for another text is not taken.
    std::string key = base;
    for (int n = 2;; ++n) {
        const std::string* defined = StringOf(facts, key);
        if (!defined || (file.textFrom != StringSource::None && *defined == file.text)) {
            file.newString = !defined && file.textFrom != StringSource::None;
            break;
        }
        key = base + "_" + std::to_string(n);
    }
    file.stringKey = key;
    file.key = "%" + key + "%";
}

}  // namespace

FileDecision DecideDevice(const NamedDevice& device, const DeviceFacts& facts)
{
    FileDecision file;
    for (const ModelsSectionLines& lines : facts.sections) {
        file.sections.push_back(DecideSection(device, lines));
        file.listed = file.listed || file.sections.back().outcome != SectionOutcome::NotInSection;
    }
    if (!file.Refused()) ComposeLine(device, facts, file);
    return file;
}

std::optional<std::string> ReshapeKey(std::string_view key, std::uint32_t from, std::optional<std::uint32_t> to)
{
    std::string text(key);
    const std::string whole = Hex(from, 8, false);
    if (const std::size_t at = FindHexPart(text, whole, text.size()); at != std::string::npos) {
        const bool lower = HasLowerHex(text.substr(at, 8));
        if (to) return text.replace(at, 8, Hex(*to, 8, lower));
        // The separator before it goes with it.
        const std::size_t begin = at > 0 && !IsHex(text[at - 1]) ? at - 1 : at;
        return text.erase(begin, at + 8 - begin);
    }
    const std::size_t vendor = FindHexPart(text, Hex(from & 0xFFFF, 4, false), text.size());
    if (vendor == std::string::npos) return std::nullopt;
    const std::size_t device = FindHexPart(text, Hex(from >> 16, 4, false), vendor);
    if (device == std::string::npos) return std::nullopt;
    if (to) {
        text.replace(vendor, 4, Hex(*to & 0xFFFF, 4, HasLowerHex(text.substr(vendor, 4))));
        text.replace(device, 4, Hex(*to >> 16, 4, HasLowerHex(text.substr(device, 4))));
        return text;
    }
    const auto cut = [&](std::size_t at) {
        const std::size_t begin = at > 0 && !IsHex(text[at - 1]) ? at - 1 : at;
        text.erase(begin, at + 4 - begin);
    };
    cut(vendor);
    cut(device);
    return text;
}

std::string ModelsLineOf(const FileDecision& file, const SectionDecision& section, const NamedDevice& device)
{
    return file.key + " = " + section.installSection + ", " + FormatPciId(device.id);
}

std::string StringLineOf(const FileDecision& file)
{
    std::string quoted;
    for (char c : file.text) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return file.stringKey + " = \"" + quoted + "\"";
}
