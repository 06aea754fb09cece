#include "rewriter/InstallChecks.h"

#include "rewriter/DataFileEntries.h"
#include "rewriter/InfSurvey.h"
#include "rewriter/PathText.h"

#include <algorithm>

bool NeedsEveryKey(const InfFacts& facts, const DataFileEntries& entries, bool stringsInserted)
{
    return !stringsInserted && !facts.keysOfStringsDatLookedUp && !entries.stringKeys.empty();
}

std::vector<LineCheck> CheckModelsLines(const InfFacts& facts, const DataFileEntries& entries, bool stringsInserted)
{
    std::vector<LineCheck> checks;
    checks.reserve(entries.models.size());
    for (std::size_t i = 0; i < entries.models.size(); ++i) {
        const ModelsLine& line = entries.models[i];
        LineCheck check;
        check.line = line.line;
        check.key = line.key;
        check.section = line.section;
        const auto& sections = entries.installSections;
        const auto at = std::find(sections.begin(), sections.end(), ToLowerCopy(line.section));
        const auto index = static_cast<std::size_t>(at - sections.begin());
        check.sectionPresent = index < facts.sectionPresent.size() && facts.sectionPresent[index];
        // A key that is no %key% token names no string.
        if (!line.stringKey.empty()) {
            const bool fromDataFile = stringsInserted && line.stringInStringsDat;
            check.stringDefined = (i < facts.keyDefined.size() && facts.keyDefined[i]) || fromDataFile;
        }
        for (const std::string& id : line.ids)
            if (!id.empty() && !IsWellFormedHardwareId(id)) check.malformedIds.push_back(id);
        checks.push_back(std::move(check));
    }
    return checks;
}
