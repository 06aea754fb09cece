#include "rewriter/rules/InfFacts.h"

#include "platform/platform.h"
#include "rewriter/rules/DataFileEntries.h"
#include "rewriter/inf/InfSyntax.h"
#include "rewriter/text/LineReader.h"
#include "rewriter/text/PathText.h"
#include "rewriter/tables/RewriteStages.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace {

constexpr std::string_view kVersionSection = "Version";
constexpr std::string_view kCatalogKey = "catalogfile";

bool StartsWith(std::string_view text, std::string_view start)
{
    return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

// Whether a header names the section, the letters A to Z counted as a to z (the sizes tell most
// headers at once).
bool SameName(std::string_view header, std::string_view section)
{
    return header.size() == section.size() && EqualsIgnoringAsciiCase(header, section);
}

// Whether a section named header (lower-cased) is the install section `section` or a decorated
// form of it.
bool IsSectionOrDecorated(std::string_view header, std::string_view section)
{
    return header == section || (StartsWith(header, section) && header.size() > section.size() && header[section.size()] == '.');
}

// One reading of a text for its facts. Headers are found in runs of many lines; only the lines
// of the sections whose entries count are read, [Manufacturer] and [Version] by the scanner one
// by one, [Strings] by the key finder (the line reader's runs end lines in LF or CR LF). Each
// kind of section has its own sinks.
class FactsReader {
public:
    // facts holds no facts yet, its sectionPresent and keyDefined all false, one for each of
    // entries' install sections and models lines.
    FactsReader(const DataFileEntries* entries, InfFacts& facts);
    FactsReader(const FactsReader&) = delete;
    FactsReader& operator=(const FactsReader&) = delete;

    // Reads the rest of the text.
    FactsRead Read(LineReader& in);

private:
    enum class ReadAs { Other, Manufacturer, Version, Models };

    // [Manufacturer]: the first value of each entry is a models base name, each further value
    // a target decoration; empty values name nothing.
    void ManufacturerValue(std::size_t index, std::string_view value);
    void AddModelsSection(std::string name);
    // [Strings]: the keys the models lines of mfg.dat stand for (a line without one asks
    // nothing). Lowering keeps a key's size: only keys of the sizes asked about are looked at.
    std::vector<std::size_t> AskKeys();
    void StringKey(std::string_view key);
    // A models section: the install section its lines name (each entry's first value after its
    // key). Its first lines go through the scanner, which gives examples; the rest only where
    // they may name one of mfg.dat's install sections (TextLineFinder), until each is seen.
    bool ChecksModels() const { return m_entries && !m_entries->installSections.empty(); }
    bool IsModelsSection(std::string_view header) const;
    // A models section that [Manufacturer] names (by what it has named so far).
    bool NamedByManufacturer(std::string_view header) const;
    void BeginModels(std::string_view header);
    void ModelsInstallSection(std::string_view section);
    bool EveryInstallSectionUsed() const;
    void ModelsLines(const char* p, const char* end);
    // [Version]: the value of each CatalogFile entry.
    void VersionKey(std::string_view key);
    void VersionValue(std::size_t index, std::string_view value);
    // Every header: the facts it gives, and which sinks read the section it begins.
    bool Header(std::string_view header, const char* afterBracket, const char* lineFeed);
    void NoteInstallSections(std::string_view header);
    void PassEntriesTo(ReadAs readAs);
    // Where the headers stand that the models rule writes lines after (ManufacturerSection::places).
    void NotePlace(std::string_view header, const char* afterBracket, bool isManufacturer);
    bool TakesLines(std::string_view header) const;
    // Lowering keeps a name's size: a header of another size than every section that takes
    // lines is none of them.
    bool MayTakeLines(std::size_t size) const { return size < m_takingSizes.size() && m_takingSizes[size]; }
    void NoteTakingSize(std::size_t size);
    void KeepPlaces();
    // Which headers the finder tells of after this one: every header while a section is read
    // (the next one ends it) and while every header is noted; otherwise only those that may be
    // one that gives a fact (by the sizes of their names).
    void ChooseHeadersTold();

    // One run of the text, and the lines of it that go to the scanner or the key finder.
    void Run(std::string_view text);
    void ScanLines(const char* p, const char* end);
    // The line at p to the scanner: a whole one (returns where the next begins), or the rest of
    // the run, which goes on in the next one (returns null).
    const char* ScanLine(const char* p, const char* end);
    // The rest of a header line, up to its LF (null: it goes on in the next run), is no entry;
    // the scanner begins again at the next line.
    void SkipRestOfLine(const char* lineFeed);

    const DataFileEntries* m_entries;
    InfFacts& m_facts;
    std::string m_base;         // the models base name of the [Manufacturer] entry under way
    std::vector<bool> m_asked;  // for each models line: whether its key is looked up
    const std::vector<std::size_t> m_keySizes;
    SizedKeyFinder m_stringKeys;
    bool m_catalogEntry = false;  // the [Version] entry under way is a CatalogFile's
    const InfLineScanner::ValueSink m_manufacturerValues;
    const InfLineScanner::KeySink m_versionKeys;
    const InfLineScanner::ValueSink m_versionValues;
    const InfLineScanner::KeySink m_modelsKeys;
    const InfLineScanner::ValueSink m_modelsValues;
    bool m_modelsKey = false;            // the models entry under way has a key
    bool m_readingModels = false;        // the section under way is a models section being read
    bool m_sampling = false;             // its first lines, which go through the scanner
    std::size_t m_sampledLines = 0;
    static constexpr std::size_t kSampledLines = 16;
    std::size_t m_use = 0;               // its place in m_facts.modelsUse
    std::unordered_map<std::string, std::size_t> m_useOf;
    TextLineFinder m_modelsLines;

    InfLineScanner m_scan{InfLineScanner::Scope::Entries};
    ReadAs m_sinksFor = ReadAs::Other;  // the sections whose entries the scanner's sinks take
    bool m_readingKeys = false;         // the section under way goes to the key finder
    bool m_reading = false;             // the section under way is read by the scanner
    bool m_restOfHeader = false;        // a header line goes on in a later run: the scanner skips it
    // The scanner and the key finder begin again after the header line under way: one of them
    // read the section before it or reads the one it begins (otherwise they were given nothing
    // since they last began again).
    bool m_freshLine = false;
    const char* m_scanned = nullptr;    // how far the run under way has gone to the scanner
    const char* m_runEnd = nullptr;
    HeaderFinder m_headers;
    HeaderFilter m_factHeaders;  // the headers that may give a fact, once [Manufacturer] is read
    bool m_allHeadersTold = true;

    // Until the first [Manufacturer] header every header is noted, since which sections it names
    // is not known yet; after it only those that take lines by the names known. A later part of
    // [Manufacturer] that names another section leaves the places unknown (a header of it may
    // have gone by), as do more headers before the first than kMaxEarlyHeaders.
    static constexpr std::size_t kMaxEarlyHeaders = 256;
    const LineReader* m_in = nullptr;
    std::vector<ManufacturerSection::HeaderPlace> m_places;
    std::size_t m_manufacturerParts = 0;
    std::vector<char> m_takingSizes;  // the sizes of the names of the sections that take lines
    bool m_placesLost = false;
};

FactsReader::FactsReader(const DataFileEntries* entries, InfFacts& facts)
    : m_entries(entries),
      m_facts(facts),
      m_keySizes(AskKeys()),
      m_stringKeys(m_keySizes, [this](std::string_view key) { StringKey(key); }),
      m_manufacturerValues([this](std::size_t index, std::string_view value) { ManufacturerValue(index, value); }),
      m_versionKeys([this](std::string_view key) { VersionKey(key); }),
      m_versionValues([this](std::size_t index, std::string_view value) { VersionValue(index, value); }),
      m_modelsKeys([this](std::string_view) { m_modelsKey = true; }),
      m_modelsValues([this](std::size_t index, std::string_view value) {
          if (index != 0) return;
          if (m_modelsKey) ModelsInstallSection(value);
          m_modelsKey = false;
      }),
      m_modelsLines(entries ? entries->installSections : std::vector<std::string>{}, [](const char*) {}),
      m_headers([this](std::string_view header, const char* afterBracket, const char* lineFeed) {
          return Header(header, afterBracket, lineFeed);
      })
{
    for (const HeaderInsertion& rule : kHeaderInsertions)
        if (rule.kind == SectionKind::Named) NoteTakingSize(rule.section.size());
    m_modelsLines.Scanner().PassKeysTo(m_modelsKeys);
    // Only the install section (the first value after the key) counts.
    m_modelsLines.Scanner().PassValuesTo(m_modelsValues, 1);
}

bool FactsReader::IsModelsSection(std::string_view header) const
{
    return MayTakeLines(header.size()) && NamedByManufacturer(header);
}

bool FactsReader::NamedByManufacturer(std::string_view header) const
{
    const auto& models = m_facts.manufacturer.models;
    // Lowering only ever makes a letter its lower-case form.
    if (models.size() <= 16) {
        for (const auto& section : models)
            if (section.first.size() == header.size() && EqualsIgnoringAsciiCase(header, section.first)) return true;
        return false;
    }
    return models.count(ToLowerCopy(std::string(header))) != 0;
}

void FactsReader::BeginModels(std::string_view header)
{
    auto [at, added] = m_useOf.emplace(ToLowerCopy(std::string(header)), m_facts.modelsUse.size());
    if (added) {
        ModelsSectionUse use;
        use.name = std::string(header);
        use.uses.assign(m_entries->installSections.size(), false);
        m_facts.modelsUse.push_back(std::move(use));
    }
    m_use = at->second;
    // The examples come from the first lines of a section's first part.
    m_sampling = added;
    m_sampledLines = 0;
    m_readingModels = m_sampling || !EveryInstallSectionUsed();
}

void FactsReader::ModelsInstallSection(std::string_view section)
{
    ModelsSectionUse& use = m_facts.modelsUse[m_use];
    if (m_sampling && use.examples.size() < ModelsSectionUse::kExamples &&
        std::none_of(use.examples.begin(), use.examples.end(),
                     [&](const std::string& example) { return EqualsIgnoringAsciiCase(example, section); }))
        use.examples.emplace_back(section);
    for (std::size_t i = 0; i < use.uses.size(); ++i)
        if (!use.uses[i] && EqualsIgnoringAsciiCase(section, m_entries->installSections[i])) use.uses[i] = true;
    if (!m_sampling && EveryInstallSectionUsed()) m_modelsLines.Stop();
}

bool FactsReader::EveryInstallSectionUsed() const
{
    const auto& uses = m_facts.modelsUse[m_use].uses;
    return std::all_of(uses.begin(), uses.end(), [](bool used) { return used; });
}

void FactsReader::ModelsLines(const char* p, const char* end)
{
    while (m_sampling && p < end) {
        p = ScanLine(p, end);
        if (!p) return;
        const bool sampled = ++m_sampledLines >= kSampledLines ||
                             m_facts.modelsUse[m_use].examples.size() >= ModelsSectionUse::kExamples;
        if (sampled && !m_scan.Continues()) {
            m_sampling = false;
            m_modelsLines.StartLine();
            if (EveryInstallSectionUsed()) m_modelsLines.Stop();
        }
    }
    if (p < end) m_modelsLines.Feed(std::string_view(p, static_cast<std::size_t>(end - p)));
}

void FactsReader::NoteTakingSize(std::size_t size)
{
    if (m_takingSizes.size() <= size) m_takingSizes.resize(size + 1, 0);
    m_takingSizes[size] = 1;
}

FactsRead FactsReader::Read(LineReader& in)
{
    m_in = &in;
    in.ScanToEnd([this](std::string_view text) { Run(text); });
    m_scan.EndText();
    m_stringKeys.EndText();
    if (in.Failed()) return FactsRead::ReadFailed;
    KeepPlaces();
    return m_facts.manufacturer.tooManyModelsSections ? FactsRead::TooManyModelsSections : FactsRead::Done;
}

void FactsReader::ManufacturerValue(std::size_t index, std::string_view value)
{
    if (index == 0) {
        m_base = ToLowerCopy(std::string(value));
        if (!m_base.empty()) AddModelsSection(m_base);
    } else if (!m_base.empty() && !value.empty()) {
        AddModelsSection(m_base + "." + ToLowerCopy(std::string(value)));
    }
}

void FactsReader::AddModelsSection(std::string name)
{
    ManufacturerSection& manufacturer = m_facts.manufacturer;
    if (manufacturer.models.count(name) != 0) return;
    if (manufacturer.models.size() >= ManufacturerSection::kMaxSections) {
        manufacturer.tooManyModelsSections = true;
        m_placesLost = true;
        return;
    }
    if (m_manufacturerParts > 1) m_placesLost = true;
    NoteTakingSize(name.size());
    manufacturer.models.emplace(std::move(name), false);
}

std::vector<std::size_t> FactsReader::AskKeys()
{
    m_asked.assign(m_facts.keyDefined.size(), false);
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < m_facts.keyDefined.size(); ++i) {
        const ModelsLine& line = m_entries->models[i];
        m_asked[i] = !line.stringKey.empty() && (m_facts.keysOfStringsDatLookedUp || !line.stringInStringsDat);
        if (m_asked[i]) sizes.push_back(line.stringKey.size());
    }
    return sizes;
}

void FactsReader::StringKey(std::string_view key)
{
    const std::string lower = ToLowerCopy(std::string(key));
    for (std::size_t i = 0; i < m_facts.keyDefined.size(); ++i)
        if (m_asked[i] && !m_facts.keyDefined[i] && m_entries->models[i].stringKey == lower) m_facts.keyDefined[i] = true;
}

void FactsReader::VersionKey(std::string_view key)
{
    const std::string lower = ToLowerCopy(std::string(key));
    m_catalogEntry = lower == kCatalogKey || StartsWith(lower, std::string(kCatalogKey) + ".");
}

void FactsReader::VersionValue(std::size_t index, std::string_view value)
{
    if (index == 0 && m_catalogEntry && !value.empty()) m_facts.catalogs.emplace_back(value);
    m_catalogEntry = false;
}

bool FactsReader::Header(std::string_view header, const char* afterBracket, const char* lineFeed)
{
    // What the header line holds up to its "]" gives the scanner nothing.
    const bool wasReading = m_reading;
    if (m_reading) ScanLines(m_scanned, afterBracket);
    // A section may come in several parts: the entries of each count.
    const bool isManufacturer = SameName(header, kManufacturerSection);
    const bool isStrings = SameName(header, SectionNameOf(kStringsSection));
    const bool isVersion = SameName(header, kVersionSection);
    m_facts.manufacturer.present = m_facts.manufacturer.present || isManufacturer;
    m_facts.hasStrings = m_facts.hasStrings || isStrings;
    m_facts.hasClassicSection = m_facts.hasClassicSection || header == SectionNameOf(kMfgSection);
    NotePlace(header, afterBracket, isManufacturer);
    if (m_entries) NoteInstallSections(header);
    m_catalogEntry = false;
    m_readingKeys = isStrings && !m_keySizes.empty();
    m_readingModels = false;
    if (ChecksModels() && !isManufacturer && !isVersion && !m_readingKeys && IsModelsSection(header)) BeginModels(header);
    m_reading = isManufacturer || isVersion || m_readingKeys || m_readingModels;
    PassEntriesTo(isManufacturer ? ReadAs::Manufacturer
                  : isVersion    ? ReadAs::Version
                  : m_readingModels ? ReadAs::Models
                                    : ReadAs::Other);
    m_freshLine = wasReading || m_reading;
    SkipRestOfLine(lineFeed);
    ChooseHeadersTold();
    return true;
}

void FactsReader::ChooseHeadersTold()
{
    const bool all = m_reading || (!m_placesLost && m_manufacturerParts == 0);
    if (all == m_allHeadersTold) return;
    m_allHeadersTold = all;
    if (all) {
        m_headers.TellOnly(nullptr);
        return;
    }
    // The names of the sections read, of the classic rule's section, of the sections that take
    // lines (known by now: [Manufacturer] has been read) and of the install sections asked about,
    // with their decorated forms.
    HeaderFilter& filter = m_factHeaders;
    filter = HeaderFilter();
    for (const std::string_view name : {kManufacturerSection, SectionNameOf(kStringsSection), kVersionSection, SectionNameOf(kMfgSection)})
        filter.Mark(name.size());
    for (std::size_t size = 0; size < m_takingSizes.size(); ++size)
        if (m_takingSizes[size]) filter.Mark(size);
    if (m_entries) {
        for (const std::string& section : m_entries->installSections) {
            filter.Mark(section.size());
            filter.dotted.push_back(section.size());
        }
    }
    m_headers.TellOnly(&filter);
}

void FactsReader::NoteInstallSections(std::string_view header)
{
    // Lowering changes neither a name's size nor its dots: a header that is none of the install
    // sections by them is not lowered.
    std::string lower;
    for (std::size_t i = 0; i < m_facts.sectionPresent.size(); ++i) {
        const std::string& section = m_entries->installSections[i];
        if (header.size() != section.size() && (header.size() < section.size() || header[section.size()] != '.')) continue;
        // Install sections of one package mostly differ in their last characters ([Section045],
        // [Section046]): those tell most headers at once.
        if (!section.empty() && LowerAscii(header[section.size() - 1]) != section.back()) continue;
        // Nor one whose letters differ from the section's, whatever their case (lowering only
        // ever makes a letter its lower-case form).
        if (!EqualsIgnoringAsciiCase(header.substr(0, section.size()), section)) continue;
        if (lower.empty()) lower = ToLowerCopy(std::string(header));
        if (IsSectionOrDecorated(lower, section)) m_facts.sectionPresent[i] = true;
    }
}

bool FactsReader::TakesLines(std::string_view header) const
{
    if (!MayTakeLines(header.size())) return false;
    for (const HeaderInsertion& rule : kHeaderInsertions)
        if (rule.kind == SectionKind::Named && EqualsIgnoringAsciiCase(header, rule.section)) return true;
    return NamedByManufacturer(header);
}

void FactsReader::NotePlace(std::string_view header, const char* afterBracket, bool isManufacturer)
{
    if (m_placesLost) return;
    const bool noteAll = m_manufacturerParts == 0;
    if (isManufacturer) ++m_manufacturerParts;
    if (!noteAll && (!MayTakeLines(header.size()) || !TakesLines(header))) return;
    if (noteAll && m_places.size() >= kMaxEarlyHeaders) {
        m_placesLost = true;
        return;
    }
    m_places.push_back({m_in->OffsetOf(afterBracket), ToLowerCopy(std::string(header))});
}

void FactsReader::KeepPlaces()
{
    ManufacturerSection& manufacturer = m_facts.manufacturer;
    manufacturer.places.clear();
    manufacturer.placesKnown = !m_placesLost;
    if (m_placesLost) return;
    // Only the first header of each section takes lines.
    std::unordered_set<std::string> seen;
    for (auto& place : m_places)
        if (TakesLines(place.name) && seen.insert(place.name).second) manufacturer.places.push_back(std::move(place));
}

void FactsReader::PassEntriesTo(ReadAs readAs)
{
    // The scanner's sinks change only where the kind of section read does.
    if (readAs == m_sinksFor) return;
    m_scan.PassValuesTo(readAs == ReadAs::Manufacturer ? m_manufacturerValues
                        : readAs == ReadAs::Version    ? m_versionValues
                        : readAs == ReadAs::Models     ? m_modelsValues
                                                       : InfLineScanner::ValueSink(),
                        readAs == ReadAs::Models ? 1 : SIZE_MAX);
    m_scan.PassKeysTo(readAs == ReadAs::Version  ? m_versionKeys
                      : readAs == ReadAs::Models ? m_modelsKeys
                                                 : InfLineScanner::KeySink());
    m_sinksFor = readAs;
}

void FactsReader::Run(std::string_view text)
{
    m_scanned = text.data();
    m_runEnd = text.data() + text.size();
    if (m_restOfHeader) SkipRestOfLine(platform::FindByte(m_scanned, '\n', text.size()));
    m_headers.Feed(text);
    if (m_reading && !m_restOfHeader) ScanLines(m_scanned, m_runEnd);
}

void FactsReader::ScanLines(const char* p, const char* end)
{
    if (m_readingKeys) {
        m_stringKeys.Feed(std::string_view(p, static_cast<std::size_t>(end - p)));
        return;
    }
    if (m_readingModels) {
        ModelsLines(p, end);
        return;
    }
    while (p && p < end) p = ScanLine(p, end);
}

const char* FactsReader::ScanLine(const char* p, const char* end)
{
    const auto* lf = platform::FindByte(p, '\n', static_cast<std::size_t>(end - p));
    if (!lf) {
        m_scan.Feed(std::string_view(p, static_cast<std::size_t>(end - p)));
        return nullptr;
    }
    m_scan.FeedLine(p, lf);
    return lf + 1;
}

void FactsReader::SkipRestOfLine(const char* lineFeed)
{
    m_restOfHeader = lineFeed == nullptr;
    m_scanned = lineFeed ? lineFeed + 1 : m_runEnd;
    if (!lineFeed || !m_freshLine) return;
    m_scan.StartLine(false);
    m_stringKeys.StartLine();
    m_modelsLines.StartLine();
    m_modelsKey = false;
}

}  // namespace

FactsRead ReadInfFacts(LineReader& in, bool firstLineKept, const DataFileEntries* entries, InfFacts& facts,
                       KeyLookup keys)
{
    if (!in.Rewind()) return FactsRead::ReadFailed;
    if (!firstLineKept) in.ReadLine([](std::string_view) {});
    facts.sectionPresent.assign(entries ? entries->installSections.size() : 0, false);
    facts.keyDefined.assign(entries ? entries->models.size() : 0, false);
    facts.keysOfStringsDatLookedUp = keys == KeyLookup::All;
    FactsReader reader(entries, facts);
    return reader.Read(in);
}
