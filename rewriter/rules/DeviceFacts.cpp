#include "rewriter/rules/DeviceFacts.h"

#include "platform/platform.h"
#include "rewriter/inf/InfEntries.h"
#include "rewriter/inf/InfSyntax.h"
#include "rewriter/rules/HardwareId.h"
#include "rewriter/rules/NamedDevice.h"
#include "rewriter/tables/RewriteStages.h"
#include "rewriter/text/ByteScan.h"
#include "rewriter/text/LineReader.h"
#include "rewriter/text/PathText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// What a value of a line that concerns a device holds as written: each device's chip and its
// LIKE's chip as VEN_hhhh&DEV_hhhh (a PCI id of the chip holds it, in any case), and each id
// that offers it.
std::vector<std::string> TextsOfDevices(const std::vector<NamedDevice>& devices)
{
    std::vector<std::string> texts;
    const auto chip = [&](const PciId& id) {
        const std::string text = ToLowerCopy(FormatPciId(PciId{id.vendor, id.device, std::nullopt, std::nullopt}));
        texts.push_back(text.substr(text.find('\\') + 1));
    };
    for (const NamedDevice& device : devices) {
        chip(device.id);
        if (device.like) chip(*device.like);
        texts.insert(texts.end(), device.offeredBy.begin(), device.offeredBy.end());
    }
    return texts;
}

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Whether the line [p, end) is no more than KEY = "TEXT" with blanks around its parts, the key
// without quotes, blanks or any character that means something in an entry, the text without
// quotes (a [Strings] line as nearly every one is written): the scanner would read KEY as its
// key and TEXT as its one value, and the line continues no entry. Longer lines than any value
// the scanner passes on are left to it.
bool PlainString(const char* p, const char* end, std::string_view& key, std::string_view& text)
{
    if (end - p > static_cast<std::ptrdiff_t>(InfLineScanner::kMaxNameSize)) return false;
    while (p < end && IsBlank(*p)) ++p;
    const char* const keyBegin = p;
    while (p < end && !IsBlank(*p) && *p != '=' && *p != ';' && *p != ',' && *p != '"' && *p != '\\' && *p != '[') ++p;
    if (p == keyBegin) return false;
    key = std::string_view(keyBegin, static_cast<std::size_t>(p - keyBegin));
    while (p < end && IsBlank(*p)) ++p;
    if (p == end || *p != '=') return false;
    ++p;
    while (p < end && IsBlank(*p)) ++p;
    if (p == end || *p != '"') return false;
    const char* const textBegin = ++p;
    const auto* close = platform::FindByte(p, '"', static_cast<std::size_t>(end - p));
    if (!close) return false;
    text = std::string_view(textBegin, static_cast<std::size_t>(close - textBegin));
    for (p = close + 1; p < end; ++p)
        if (!IsBlank(*p)) return false;
    return true;
}

// One reading of the text. Headers are found in runs of many lines (HeaderFinder); of the
// models sections only the lines that may concern a device are read (TextLineFinder), and
// [Strings] is read line by line, only where everyString is set or a line that concerns a
// device has come before it (most files of a package list none of the devices: their strings
// are never asked about). An entry's line is first the place of its line's start in
// m_lineStarts; the lines are counted only in a file that holds such entries (NumberLines).
class DeviceFactsReader {
public:
    DeviceFactsReader(const ManufacturerSection& manufacturer, const std::vector<NamedDevice>& devices, bool everyString,
                      DeviceFacts& facts)
        : m_manufacturer(manufacturer),
          m_devices(devices),
          m_everyString(everyString),
          m_facts(facts),
          m_entries(m_lineIndex, [this](std::size_t line, const std::string& key, const std::vector<std::string>& values) {
              Entry(line, key, values);
          }),
          m_models(TextsOfDevices(devices),
                   [this](const char* lineStart) {
                       m_lineIndex = m_lineStarts.size();
                       m_lineStarts.push_back(m_in->OffsetOf(lineStart));
                   }),
          m_headers([this](std::string_view header, const char* afterBracket, const char*) { return Header(header, afterBracket); })
    {
        for (const auto& models : manufacturer.models) {
            if (m_modelsSizes.size() <= models.first.size()) m_modelsSizes.resize(models.first.size() + 1, false);
            m_modelsSizes[models.first.size()] = true;
        }
        m_models.Scanner().PassKeysTo(m_entries.Keys());
        m_models.Scanner().PassValuesTo(m_entries.Values());
        m_strings.PassKeysTo(m_entries.Keys());
        m_strings.PassValuesTo(m_entries.Values());
    }
    DeviceFactsReader(const DeviceFactsReader&) = delete;
    DeviceFactsReader& operator=(const DeviceFactsReader&) = delete;

    // Reads the rest of the text; stringsPassedOver tells that a [Strings] was not read.
    bool Read(LineReader& in, bool& stringsPassedOver)
    {
        m_in = &in;
        in.ScanToEnd([this](std::string_view text) { Run(text); });
        m_models.EndText();
        m_strings.EndText();
        m_entries.Flush();
        stringsPassedOver = m_stringsPassedOver;
        return !in.Failed();
    }

    // Where the line of each entry read begins (ModelsEntry::line is its place here).
    const std::vector<std::uint64_t>& LineStarts() const { return m_lineStarts; }

private:
    enum class Reading { Other, Models, Strings };

    void Entry(std::size_t line, const std::string& key, const std::vector<std::string>& values)
    {
        if (m_reading == Reading::Models && !key.empty() && !values.empty() && !values[0].empty()) {
            ModelsEntry entry;
            entry.line = line;
            entry.key = key;
            entry.section = values[0];
            for (std::size_t i = 1; i < values.size(); ++i)
                if (!values[i].empty()) entry.ids.push_back(values[i]);
            if (Concerns(entry, m_devices)) m_facts.sections[m_section].entries.push_back(std::move(entry));
        } else if (m_reading == Reading::Strings && !key.empty()) {
            std::string text = values.empty() ? std::string() : values[0];
            for (std::size_t i = 1; i < values.size(); ++i) text += "," + values[i];
            m_facts.strings.emplace(ToLowerCopy(key), std::move(text));
        }
    }

    bool Header(std::string_view header, const char* afterBracket)
    {
        // What the header line holds up to its "]" gives the scanners nothing.
        FeedLines(m_scanned, afterBracket);
        m_entries.Flush();
        m_reading = Reading::Other;
        // Lowering keeps a name's size: a header of another size than every models section is
        // none of them.
        const bool modelsSize = header.size() < m_modelsSizes.size() && m_modelsSizes[header.size()];
        std::string name;
        if (modelsSize) name = ToLowerCopy(std::string(header));
        if (modelsSize && m_manufacturer.models.count(name) != 0) {
            auto [at, added] = m_seen.emplace(name, m_facts.sections.size());
            if (added) m_facts.sections.push_back(ModelsSectionLines{std::move(name), {}});
            // A section may come in several parts: the entries of each count.
            m_section = at->second;
            m_reading = Reading::Models;
        } else if (EqualsIgnoringAsciiCase(header, SectionNameOf(kStringsSection))) {
            m_facts.hasStrings = true;
            const bool asked = m_everyString || HoldsEntries(m_facts);
            m_stringsPassedOver = m_stringsPassedOver || !asked;
            if (asked) m_reading = Reading::Strings;
        }
        SkipRestOfLine(afterBracket);
        return true;
    }

    void Run(std::string_view text)
    {
        m_scanned = text.data();
        m_runEnd = text.data() + text.size();
        if (m_restOfHeader) SkipRestOfLine(m_scanned);
        m_headers.Feed(text);
        if (!m_restOfHeader) FeedLines(m_scanned, m_runEnd);
    }

    void FeedLines(const char* p, const char* end)
    {
        if (m_reading == Reading::Models) {
            m_models.Feed(std::string_view(p, static_cast<std::size_t>(end - p)));
            return;
        }
        if (m_reading != Reading::Strings) return;
        while (p < end) {
            const auto* lf = platform::FindByte(p, '\n', static_cast<std::size_t>(end - p));
            if (!lf) {
                m_strings.Feed(std::string_view(p, static_cast<std::size_t>(end - p)));
                m_stringBegun = true;
                return;
            }
            const char* lineEnd = lf > p && lf[-1] == '\r' ? lf - 1 : lf;
            std::string_view key, text;
            if (!m_stringBegun && !m_stringContinued && PlainString(p, lineEnd, key, text)) {
                // What the scanner read before comes first: the first definition of a key counts.
                m_entries.Flush();
                m_key.assign(key);
                m_facts.strings.try_emplace(ToLowerCopy(m_key), text);
            } else {
                m_strings.Feed(std::string_view(p, static_cast<std::size_t>(lineEnd - p)));
                m_strings.EndLine();
                m_stringContinued = m_strings.Continues();
            }
            m_stringBegun = false;
            p = lf + 1;
        }
    }

    // The rest of a header line is no entry; the scanners begin again at the next line.
    void SkipRestOfLine(const char* from)
    {
        const auto* lf = platform::FindByte(from, '\n', static_cast<std::size_t>(m_runEnd - from));
        m_restOfHeader = lf == nullptr;
        m_scanned = lf ? lf + 1 : m_runEnd;
        if (!lf) return;
        m_models.StartLine();
        m_strings.StartLine(false);
        m_stringBegun = m_stringContinued = false;
    }

    const ManufacturerSection& m_manufacturer;
    const std::vector<NamedDevice>& m_devices;
    const bool m_everyString;
    DeviceFacts& m_facts;
    std::vector<bool> m_modelsSizes;  // the sizes of the models sections' names
    std::unordered_map<std::string, std::size_t> m_seen;  // models section name -> its place
    Reading m_reading = Reading::Other;
    std::size_t m_section = 0;  // the place of the models section under way
    bool m_stringsPassedOver = false;

    const LineReader* m_in = nullptr;
    std::size_t m_lineIndex = 0;
    std::vector<std::uint64_t> m_lineStarts;
    InfEntries m_entries;
    TextLineFinder m_models;
    InfLineScanner m_strings{InfLineScanner::Scope::Entries};
    std::string m_key;                // the key of a plain [Strings] line
    bool m_stringBegun = false;       // part of the [Strings] line under way has gone to m_strings
    bool m_stringContinued = false;   // the next [Strings] line continues an entry
    bool m_restOfHeader = false;      // a header line goes on in a later run
    const char* m_scanned = nullptr;  // how far the run under way has gone to the scanners
    const char* m_runEnd = nullptr;
    HeaderFinder m_headers;
};

bool ReadOnce(LineReader& in, bool firstLineKept, const ManufacturerSection& manufacturer,
              const std::vector<NamedDevice>& devices, bool everyString, DeviceFacts& facts, bool& stringsPassedOver,
              std::vector<std::uint64_t>& lineStarts)
{
    if (!in.Rewind()) return false;
    if (!firstLineKept) in.ReadLine([](std::string_view) {});
    facts = DeviceFacts{};
    DeviceFactsReader reader(manufacturer, devices, everyString, facts);
    if (!reader.Read(in, stringsPassedOver)) return false;
    lineStarts = reader.LineStarts();
    return true;
}

// Each entry's line, from the place where it begins: the text is read again, its line ends
// counted up to each.
bool NumberLines(LineReader& in, const std::vector<std::uint64_t>& lineStarts, DeviceFacts& facts)
{
    std::vector<std::pair<std::uint64_t, ModelsEntry*>> places;
    for (ModelsSectionLines& section : facts.sections)
        for (ModelsEntry& entry : section.entries) places.emplace_back(lineStarts[entry.line], &entry);
    if (places.empty()) return true;
    std::sort(places.begin(), places.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!in.Rewind()) return false;
    std::size_t line = 1;
    std::size_t next = 0;
    in.ScanToEnd([&](std::string_view text) {
        if (next == places.size()) return;
        const std::uint64_t start = in.OffsetOf(text.data());
        const char* p = text.data();
        for (; next < places.size() && places[next].first < start + text.size(); ++next) {
            const char* at = text.data() + (places[next].first - start);
            line += bytescan::CountOf(p, at, '\n');
            p = at;
            places[next].second->line = line;
        }
        line += bytescan::CountOf(p, text.data() + text.size(), '\n');
    });
    return !in.Failed();
}

}  // namespace

bool ReadDeviceFacts(LineReader& in, bool firstLineKept, const ManufacturerSection& manufacturer,
                     const std::vector<NamedDevice>& devices, DeviceFacts& facts)
{
    bool stringsPassedOver = false;
    std::vector<std::uint64_t> lineStarts;
    if (!ReadOnce(in, firstLineKept, manufacturer, devices, false, facts, stringsPassedOver, lineStarts)) return false;
    if (!HoldsEntries(facts)) return true;
    // A [Strings] before the first line that concerns a device: read again for its strings.
    if (stringsPassedOver &&
        !ReadOnce(in, firstLineKept, manufacturer, devices, true, facts, stringsPassedOver, lineStarts))
        return false;
    return NumberLines(in, lineStarts, facts);
}
