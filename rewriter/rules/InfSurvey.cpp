#include "rewriter/rules/InfSurvey.h"

#include "rewriter/rules/DataFileEntries.h"
#include "rewriter/inf/InfSyntax.h"
#include "rewriter/text/LineReader.h"
#include "rewriter/text/PathText.h"
#include "rewriter/tables/RewriteStages.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kVersionSection = "Version";
constexpr std::string_view kCatalogKey = "catalogfile";

bool StartsWith(std::string_view text, std::string_view start)
{
    return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

// Whether a section named header (lower-cased) is the install section `section` or a decorated
// form of it.
bool IsSectionOrDecorated(std::string_view header, std::string_view section)
{
    return header == section || (StartsWith(header, section) && header.size() > section.size() && header[section.size()] == '.');
}

}  // namespace

SurveyRead ReadInfFacts(LineReader& in, bool firstLineKept, const DataFileEntries* entries, InfFacts& facts,
                        KeyLookup keys)
{
    if (!in.Rewind()) return SurveyRead::ReadFailed;
    if (!firstLineKept) in.ReadLine([](std::string_view) {});

    facts.sectionPresent.assign(entries ? entries->installSections.size() : 0, false);
    facts.keyDefined.assign(entries ? entries->models.size() : 0, false);

    ManufacturerSection& manufacturer = facts.manufacturer;
    const auto add = [&](std::string name) {
        if (manufacturer.models.count(name) != 0) return;
        if (manufacturer.models.size() >= ManufacturerSection::kMaxSections) {
            manufacturer.tooMany = true;
            return;
        }
        manufacturer.models.emplace(std::move(name), false);
    };
    // In [Manufacturer], the first value of each entry is a models base name, each further value
    // a target decoration; empty values name nothing.
    std::string base;
    const InfLineScanner::ValueSink modelsNames = [&](std::size_t index, std::string_view value) {
        if (index == 0) {
            base = ToLowerCopy(std::string(value));
            if (!base.empty()) add(base);
        } else if (!base.empty() && !value.empty()) {
            add(base + "." + ToLowerCopy(std::string(value)));
        }
    };
    // In [Strings], the keys the models lines of mfg.dat stand for (a line without one asks
    // nothing). Lowering keeps a key's size: only keys of the sizes asked about are looked at.
    facts.keysOfStringsDatLookedUp = keys == KeyLookup::All;
    std::vector<bool> asked(facts.keyDefined.size(), false);
    std::vector<std::size_t> keySizes;
    for (std::size_t i = 0; i < facts.keyDefined.size(); ++i) {
        const ModelsLine& line = entries->models[i];
        asked[i] = !line.stringKey.empty() && (facts.keysOfStringsDatLookedUp || !line.stringInStringsDat);
        if (asked[i]) keySizes.push_back(line.stringKey.size());
    }
    SizedKeyFinder stringKeys(keySizes, [&](std::string_view key) {
        const std::string lower = ToLowerCopy(std::string(key));
        for (std::size_t i = 0; i < facts.keyDefined.size(); ++i)
            if (asked[i] && !facts.keyDefined[i] && entries->models[i].stringKey == lower) facts.keyDefined[i] = true;
    });
    // In [Version], the value of each CatalogFile entry.
    bool catalogEntry = false;
    const InfLineScanner::KeySink versionKeys = [&](std::string_view key) {
        const std::string lower = ToLowerCopy(std::string(key));
        catalogEntry = lower == kCatalogKey || StartsWith(lower, std::string(kCatalogKey) + ".");
    };
    const InfLineScanner::ValueSink versionValues = [&](std::size_t index, std::string_view value) {
        if (index == 0 && catalogEntry && !value.empty()) facts.catalogs.emplace_back(value);
        catalogEntry = false;
    };

    // Headers are found in runs of many lines; only the lines of the sections whose entries
    // count are read, [Manufacturer] and [Version] by the scanner one by one, [Strings] by the
    // key finder (the line reader's runs end lines in LF or CR LF).
    InfLineScanner scan(InfLineScanner::Scope::Entries);
    enum class ReadAs { Other, Manufacturer, Version };
    ReadAs sinksFor = ReadAs::Other;  // the sections whose entries the scanner's sinks take
    bool readingKeys = false;  // the section under way goes to the key finder
    const auto scanLines = [&](const char* p, const char* end) {
        if (readingKeys) {
            stringKeys.Feed(std::string_view(p, static_cast<std::size_t>(end - p)));
            return;
        }
        while (p < end) {
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (!lf) {
                scan.Feed(std::string_view(p, static_cast<std::size_t>(end - p)));
                return;
            }
            const char* lineEnd = lf > p && lf[-1] == '\r' ? lf - 1 : lf;
            scan.Feed(std::string_view(p, static_cast<std::size_t>(lineEnd - p)));
            scan.EndLine();
            p = lf + 1;
        }
    };
    bool reading = false;       // the section under way is read by the scanner
    bool restOfHeader = false;  // a header line goes on in a later run: the scanner skips it
    const char* scanned = nullptr;  // how far the run under way has gone to the scanner
    const char* runEnd = nullptr;
    // The rest of a header line is no entry; the scanner begins again at the next line.
    const auto skipRestOfLine = [&](const char* from) {
        const auto* lf = static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(runEnd - from)));
        restOfHeader = lf == nullptr;
        scanned = lf ? lf + 1 : runEnd;
        if (!lf) return;
        scan.StartLine(false);
        stringKeys.StartLine();
    };
    HeaderFinder headers([&](std::string_view header, const char* afterBracket) {
        // What the header line holds up to its "]" gives the scanner nothing.
        if (reading) scanLines(scanned, afterBracket);
        // A section may come in several parts: the entries of each count.
        const bool isManufacturer = EqualsIgnoringAsciiCase(header, kManufacturerSection);
        const bool isStrings = EqualsIgnoringAsciiCase(header, SectionNameOf(kStringsSection));
        const bool isVersion = EqualsIgnoringAsciiCase(header, kVersionSection);
        manufacturer.present = manufacturer.present || isManufacturer;
        facts.hasStrings = facts.hasStrings || isStrings;
        facts.hasClassicSection = facts.hasClassicSection || header == SectionNameOf(kMfgSection);
        if (entries) {
            // Lowering changes neither a name's size nor its dots: a header that is none of the
            // install sections by them is not lowered.
            std::string lower;
            for (std::size_t i = 0; i < facts.sectionPresent.size(); ++i) {
                const std::string& section = entries->installSections[i];
                if (header.size() != section.size() && (header.size() < section.size() || header[section.size()] != '.')) continue;
                // Nor one whose letters differ from the section's, whatever their case (lowering
                // only ever makes a letter its lower-case form).
                if (!EqualsIgnoringAsciiCase(header.substr(0, section.size()), section)) continue;
                if (lower.empty()) lower = ToLowerCopy(std::string(header));
                if (IsSectionOrDecorated(lower, section)) facts.sectionPresent[i] = true;
            }
        }
        catalogEntry = false;
        readingKeys = isStrings && !keySizes.empty();
        reading = isManufacturer || isVersion || readingKeys;
        // The scanner's sinks change only where the kind of section read does.
        const ReadAs readAs = isManufacturer ? ReadAs::Manufacturer : isVersion ? ReadAs::Version : ReadAs::Other;
        if (readAs != sinksFor) {
            scan.PassValuesTo(isManufacturer ? modelsNames : isVersion ? versionValues : InfLineScanner::ValueSink());
            scan.PassKeysTo(isVersion ? versionKeys : InfLineScanner::KeySink());
            sinksFor = readAs;
        }
        skipRestOfLine(afterBracket);
        return true;
    });
    in.ScanToEnd([&](std::string_view text) {
        scanned = text.data();
        runEnd = text.data() + text.size();
        if (restOfHeader) skipRestOfLine(scanned);
        headers.Feed(text);
        if (reading && !restOfHeader) scanLines(scanned, runEnd);
    });
    scan.EndText();
    stringKeys.EndText();
    if (in.Failed()) return SurveyRead::ReadFailed;
    return manufacturer.tooMany ? SurveyRead::TooManySections : SurveyRead::Done;
}
