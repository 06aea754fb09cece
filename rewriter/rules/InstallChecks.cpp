#include "rewriter/rules/InstallChecks.h"

#include "rewriter/rules/DataFileEntries.h"
#include "rewriter/rules/InfFacts.h"

bool NeedsEveryKey(const InfFacts& facts, const DataFileEntries& entries, bool stringsInserted)
{
    return !stringsInserted && !facts.keysOfStringsDatLookedUp && !entries.stringKeys.empty();
}

std::vector<LineCheck> CheckModelsLines(const InfFacts& facts, const DataFileEntries& entries, bool stringsInserted,
                                        bool intoModelsSections)
{
    std::vector<LineCheck> checks;
    checks.reserve(entries.models.size());
    for (std::size_t i = 0; i < entries.models.size(); ++i) {
        const ModelsLine& line = entries.models[i];
        LineCheck check;
        check.line = line.line;
        check.key = line.key;
        check.section = line.section;
        check.sectionPresent = line.sectionIndex < facts.sectionPresent.size() && facts.sectionPresent[line.sectionIndex];
        // A key that is no %key% token names no string.
        if (!line.stringKey.empty()) {
            const bool fromDataFile = stringsInserted && line.stringInStringsDat;
            check.stringDefined = (i < facts.keyDefined.size() && facts.keyDefined[i]) || fromDataFile;
        }
        check.malformedIds = line.malformedIds;
        // A section without lines has nothing to compare with.
        if (intoModelsSections) {
            for (const ModelsSectionUse& use : facts.modelsUse)
                if (!use.examples.empty() && line.sectionIndex < use.uses.size() && !use.uses[line.sectionIndex])
                    check.foreignIn.push_back({use.name, use.examples});
        }
        checks.push_back(std::move(check));
    }
    return checks;
}
