// The rules of a job in one table: what each is called on the command line, in the settings
// file and in the reports. The command line, the dialog's settings and the JSON report read
// the names from here.
//
// A new rule goes in three places: its RuleOption and RuleKind and a row of kRules here, its
// own peer file in rewriter/rules/ (beside ClassicRule.h and ModelsRule.h, and listed in
// rewriter/CMakeLists.txt), and its cases in ChooseRule and ChoiceReadsFile
// (rewriter/rules/RewriteRule.cpp), which give it the files it takes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Which rule the files of a job take.
enum class RuleOption {
    Classic,  // the classic stages for every file
    Models,   // the models rule for every file with a [Manufacturer] section, else classic
    Auto,     // each file the rule that fits it, or none (see ChooseRule)
    Device,   // the named devices into every file that lists their chips (JobOptions::devices)
};

// The rule a file's rewrite followed (see RewriteRule.h).
enum class RuleKind { Classic, Models, Device };

struct RuleRow {
    RuleOption option;
    // The rule that the option names; none for an option that chooses each file's rule.
    std::optional<RuleKind> kind;
    // The word that names the rule: after --rule (exact), after Rule= in the settings file (in
    // any case), and in the reports (JSON "rule", "by the classic rule"). An empty word: not
    // named that way.
    std::string_view optionWord;
    std::string_view settingsWord;
    std::string_view reportWord;
    // Its lines in the command line's help, below --rule.
    std::string_view help;
};

// In the order the help and the usage errors name them.
inline constexpr RuleRow kRules[] = {
    {RuleOption::Auto, std::nullopt, "auto", "auto", "auto",
     "auto (the default): a file with a [NVIDIA.Mfg] section the\n"
     "classic rule; else a file whose [Manufacturer] names models\n"
     "sections and that has every install section that mfg.dat's\n"
     "lines name (R445 or a decorated form such as R445.NTamd64)\n"
     "the models rule; every other file is left as it was, not\n"
     "even signed, and the report says why. When mfg.dat names\n"
     "install sections and no file can take its lines, the job\n"
     "fails before anything is written\n"},
    {RuleOption::Classic, RuleKind::Classic, "classic", "classic", "classic",
     "classic: every file the classic rule: the lines of mfg.dat\n"
     "after [NVIDIA.Mfg], the mode widened after it, CRS.dat and\n"
     "Strings.dat after [nv_ClearRegistrySwitches] and [Strings]\n"},
    {RuleOption::Models, RuleKind::Models, "models", "models", "models",
     "models: mfg.dat after the header of every models section that\n"
     "a file's [Manufacturer] names ([NVIDIA_Devices.NTamd64.10.0]\n"
     "...), CRS.dat and Strings.dat after [nv_ClearRegistrySwitches]\n"
     "and [Strings] wherever they are; a file without\n"
     "[Manufacturer] takes the classic rule\n"},
    // Named by --device and by the settings file's [Devices] section, not by a word.
    {RuleOption::Device, RuleKind::Device, "", "", "device", ""},
};

// No two rows share an option, a rule or a word of one column: the second would never be
// named, or the reports could not tell the two apart.
constexpr bool RowsAreDistinct()
{
    constexpr std::size_t count = sizeof kRules / sizeof kRules[0];
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
            const RuleRow& a = kRules[i];
            const RuleRow& b = kRules[j];
            const auto same = [](std::string_view x, std::string_view y) { return !x.empty() && x == y; };
            if (a.option == b.option || (a.kind && a.kind == b.kind) || same(a.optionWord, b.optionWord) ||
                same(a.settingsWord, b.settingsWord) || same(a.reportWord, b.reportWord))
                return false;
        }
    }
    return true;
}
static_assert(RowsAreDistinct(), "two rows of kRules name the same option, rule or word");

// The row of an option (every option has one).
inline const RuleRow& RowOf(RuleOption option)
{
    for (const RuleRow& row : kRules)
        if (row.option == option) return row;
    return kRules[0];
}

// What the reports call the rule a file followed.
inline std::string_view ReportWordOf(RuleKind kind)
{
    for (const RuleRow& row : kRules)
        if (row.kind == kind) return row.reportWord;
    return {};
}

// Whether the option chooses each file's rule from its text.
inline bool ChoosesPerFile(RuleOption option)
{
    return !RowOf(option).kind.has_value();
}

// The row whose --rule word is word, or null.
inline const RuleRow* RuleByOptionWord(std::string_view word)
{
    for (const RuleRow& row : kRules)
        if (!row.optionWord.empty() && row.optionWord == word) return &row;
    return nullptr;
}

// The --rule words as a usage error lists them: "auto, classic or models".
inline std::string OptionWordList()
{
    std::size_t count = 0;
    for (const RuleRow& row : kRules)
        if (!row.optionWord.empty()) ++count;
    std::string list;
    std::size_t listed = 0;
    for (const RuleRow& row : kRules) {
        if (row.optionWord.empty()) continue;
        if (listed > 0) list += listed + 1 == count ? " or " : ", ";
        list += row.optionWord;
        ++listed;
    }
    return list;
}
