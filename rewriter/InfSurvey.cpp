#include "rewriter/InfSurvey.h"

#include "rewriter/DataFileEntries.h"
#include "rewriter/InfSyntax.h"
#include "rewriter/LineReader.h"
#include "rewriter/PathText.h"
#include "rewriter/RewriteStages.h"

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

SurveyRead ReadInfFacts(LineReader& in, bool firstLineKept, const DataFileEntries* entries, InfFacts& facts)
{
    if (!in.Rewind()) return SurveyRead::ReadFailed;
    if (!firstLineKept) in.ReadLine([](std::string_view) {});

    facts.sectionPresent.assign(entries ? entries->installSections.size() : 0, false);
    facts.keyDefined.assign(entries ? entries->models.size() : 0, false);

    bool tooMany = false;
    ManufacturerSection& manufacturer = facts.manufacturer;
    const auto add = [&](std::string name) {
        if (manufacturer.models.count(name) != 0) return;
        if (manufacturer.models.size() >= ManufacturerSection::kMaxSections) {
            tooMany = true;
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
    // In [Strings], the keys the models lines of mfg.dat stand for.
    const InfLineScanner::KeySink stringKeys = [&](std::string_view key) {
        const std::string lower = ToLowerCopy(std::string(key));
        for (std::size_t i = 0; i < facts.keyDefined.size(); ++i)
            if (!facts.keyDefined[i] && entries->models[i].stringKey == lower) facts.keyDefined[i] = true;
    };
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

    InfLineScanner scan(InfLineScanner::Scope::Entries);
    while (in.ReadLine([&](std::string_view piece) { scan.Feed(piece); })) {
        scan.EndLine();
        const auto header = scan.Header();
        if (!header) continue;
        // A section may come in several parts: the entries of each count.
        const bool isManufacturer = EqualsIgnoringAsciiCase(*header, kManufacturerSection);
        const bool isStrings = EqualsIgnoringAsciiCase(*header, SectionNameOf(kStringsSection));
        const bool isVersion = EqualsIgnoringAsciiCase(*header, kVersionSection);
        manufacturer.present = manufacturer.present || isManufacturer;
        facts.hasStrings = facts.hasStrings || isStrings;
        facts.hasClassicSection = facts.hasClassicSection || *header == SectionNameOf(kMfgSection);
        if (entries) {
            const std::string lower = ToLowerCopy(std::string(*header));
            for (std::size_t i = 0; i < facts.sectionPresent.size(); ++i)
                if (IsSectionOrDecorated(lower, entries->installSections[i])) facts.sectionPresent[i] = true;
        }
        catalogEntry = false;
        scan.PassValuesTo(isManufacturer ? modelsNames : isVersion ? versionValues : InfLineScanner::ValueSink());
        scan.PassKeysTo(isStrings && !facts.keyDefined.empty() ? stringKeys
                        : isVersion                            ? versionKeys
                                                               : InfLineScanner::KeySink());
    }
    scan.EndText();
    if (in.Failed()) return SurveyRead::ReadFailed;

    // Back to where the rewrite goes on: after the first line.
    if (!in.Rewind()) return SurveyRead::ReadFailed;
    in.ReadLine([](std::string_view) {});
    return tooMany ? SurveyRead::TooManySections : SurveyRead::Done;
}
