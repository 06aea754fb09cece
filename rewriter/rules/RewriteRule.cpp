#include "rewriter/rules/RewriteRule.h"

#include "rewriter/rules/ClassicRule.h"
#include "rewriter/rules/DataFileEntries.h"
#include "rewriter/rules/DeviceRule.h"
#include "rewriter/rules/ModelsRule.h"
#include "rewriter/text/PathText.h"

bool ChoiceReadsFile(const JobOptions& options)
{
    switch (options.rule) {
    case RuleOption::Classic:
        return false;
    case RuleOption::Models:
    case RuleOption::Auto:
    case RuleOption::Device:
        break;
    }
    return true;
}

std::vector<std::string> MissingSections(const InfFacts& facts, const DataFileEntries& entries)
{
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < facts.sectionPresent.size(); ++i) {
        if (facts.sectionPresent[i]) continue;
        // As the first models line that names it writes it.
        std::string shown = entries.installSections[i];
        for (const ModelsLine& line : entries.models) {
            if (ToLowerCopy(line.section) != shown) continue;
            shown = line.section;
            break;
        }
        missing.push_back(std::move(shown));
    }
    return missing;
}

RuleChoice ChooseRule(const JobOptions& options, const InfFacts& facts, const DataFileEntries& entries)
{
    RuleChoice choice;
    switch (options.rule) {
    case RuleOption::Classic:
        choice.rule = MakeClassicRule();
        break;
    case RuleOption::Models:
        if (facts.manufacturer.present) {
            choice.rule = MakeModelsRule(facts.manufacturer);
        } else {
            choice.rule = MakeClassicRule();
        }
        break;
    case RuleOption::Auto:
        if (facts.hasClassicSection) {
            choice.rule = MakeClassicRule();
        } else if (facts.manufacturer.tooManyModelsSections) {
            choice.left = LeftReason::TooManyModelsSections;
        } else if (facts.manufacturer.models.empty()) {
            choice.left = LeftReason::NoPlaceForTheLines;
        } else if (choice.missingSections = MissingSections(facts, entries); !choice.missingSections.empty()) {
            choice.left = LeftReason::InstallSectionsMissing;
        } else {
            choice.rule = MakeModelsRule(facts.manufacturer);
        }
        break;
    case RuleOption::Device:
        if (facts.devices.Empty()) {
            choice.left = facts.devices.offersEveryDevice ? LeftReason::DevicesOffered : LeftReason::NotForTheDevices;
        } else {
            choice.rule = MakeDeviceRule(facts.devices, facts.manufacturer);
        }
        break;
    }
    return choice;
}
