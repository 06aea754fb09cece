#include "rewriter/rules/DeviceFacts.h"

#include "rewriter/inf/InfEntries.h"
#include "rewriter/inf/InfSyntax.h"
#include "rewriter/rules/HardwareId.h"
#include "rewriter/rules/NamedDevice.h"
#include "rewriter/tables/RewriteStages.h"
#include "rewriter/text/LineReader.h"
#include "rewriter/text/PathText.h"

#include <algorithm>
#include <optional>

bool Concerns(const ModelsEntry& entry, const std::vector<NamedDevice>& devices)
{
    for (const std::string& text : entry.ids) {
        const std::optional<PciId> id = ParsePciId(text);
        const std::string lower = ToLowerCopy(text);
        for (const NamedDevice& device : devices) {
            if (id && (id->SameChip(device.id) || (device.like && id->SameChip(*device.like)))) return true;
            if (std::find(device.offeredBy.begin(), device.offeredBy.end(), lower) != device.offeredBy.end()) return true;
        }
    }
    return false;
}

namespace {

bool HoldsEntries(const DeviceFacts& facts)
{
    return std::any_of(facts.sections.begin(), facts.sections.end(),
                       [](const ModelsSectionLines& section) { return !section.entries.empty(); });
}

// One reading of the text. [Strings] is read only where everyStrings is set or a line that
// concerns a device has come before it (most files of a package list none of the devices:
// their strings are never asked about); stringsPassedOver tells that one was not read.
bool ReadOnce(LineReader& in, bool firstLineKept, const ManufacturerSection& manufacturer,
              const std::vector<NamedDevice>& devices, bool everyString, DeviceFacts& facts, bool& stringsPassedOver)
{
    if (!in.Rewind()) return false;
    std::size_t lineNumber = 1;
    if (!firstLineKept) {
        in.ReadLine([](std::string_view) {});
        ++lineNumber;
    }
    facts = DeviceFacts{};
    InfLineScanner scan(InfLineScanner::Scope::Entries);
    enum class Reading { Other, Models, Strings };
    Reading reading = Reading::Other;
    std::size_t models = 0;  // the place of the models section under way
    std::unordered_map<std::string, std::size_t> seen;  // models section name -> its place

    // Each entry, once whole, goes to the models section or the [Strings] being read.
    InfEntries entries(lineNumber, [&](std::size_t line, const std::string& key, const std::vector<std::string>& values) {
        if (reading == Reading::Models && !key.empty() && !values.empty() && !values[0].empty()) {
            ModelsEntry entry;
            entry.line = line;
            entry.key = key;
            entry.section = values[0];
            for (std::size_t i = 1; i < values.size(); ++i)
                if (!values[i].empty()) entry.ids.push_back(values[i]);
            if (Concerns(entry, devices)) facts.sections[models].entries.push_back(std::move(entry));
        } else if (reading == Reading::Strings && !key.empty()) {
            std::string text = values.empty() ? std::string() : values[0];
            for (std::size_t i = 1; i < values.size(); ++i) text += "," + values[i];
            facts.strings.emplace(ToLowerCopy(key), std::move(text));
        }
    });
    const InfLineScanner::KeySink keys = entries.Keys();
    const InfLineScanner::ValueSink valueSink = entries.Values();
    const auto readAs = [&](Reading next) {
        if ((next == Reading::Other) != (reading == Reading::Other)) {
            scan.PassKeysTo(next == Reading::Other ? InfLineScanner::KeySink() : keys);
            scan.PassValuesTo(next == Reading::Other ? InfLineScanner::ValueSink() : valueSink);
        }
        reading = next;
    };
    while (true) {
        if (!in.ReadLine([&](std::string_view piece) { scan.Feed(piece); })) break;
        scan.EndLine();
        if (const auto header = scan.Header()) {
            entries.Flush();
            const std::string name = ToLowerCopy(std::string(*header));
            if (manufacturer.models.count(name) != 0) {
                auto [at, added] = seen.emplace(name, facts.sections.size());
                if (added) {
                    facts.sections.push_back(ModelsSectionLines{name, {}});
                }
                // A section may come in several parts: the entries of each count.
                models = at->second;
                readAs(Reading::Models);
            } else if (EqualsIgnoringAsciiCase(*header, SectionNameOf(kStringsSection))) {
                facts.hasStrings = true;
                const bool asked = everyString || HoldsEntries(facts);
                stringsPassedOver = stringsPassedOver || !asked;
                readAs(asked ? Reading::Strings : Reading::Other);
            } else {
                readAs(Reading::Other);
            }
        }
        ++lineNumber;
    }
    scan.EndText();
    entries.Flush();
    return !in.Failed();
}

}  // namespace

bool ReadDeviceFacts(LineReader& in, bool firstLineKept, const ManufacturerSection& manufacturer,
                     const std::vector<NamedDevice>& devices, DeviceFacts& facts)
{
    bool stringsPassedOver = false;
    if (!ReadOnce(in, firstLineKept, manufacturer, devices, false, facts, stringsPassedOver)) return false;
    // A [Strings] before the first line that concerns a device: read again for its strings.
    if (!stringsPassedOver || !HoldsEntries(facts)) return true;
    return ReadOnce(in, firstLineKept, manufacturer, devices, true, facts, stringsPassedOver);
}
