// The rules of a file's rewrite, as one table of stages.
//
// After the signature line and the file's first line, the stages run in table order over the
// rest of the file, each starting with the line after the one that ended the previous stage:
//   - InsertDataFile writes each line and only then tests it; the first line that contains
//     the marker is followed by the lines of the data file, and the stage ends.
//   - WidenOnce tests each line before writing it; in the first line that contains the marker,
//     that first occurrence becomes the replacement text, and the stage ends.
// A marker that never appears lets its stage copy the rest of the file: every later stage then
// reads nothing. Whatever follows the last stage is copied as it is. Markers are matched byte
// for byte anywhere in a line (case and blanks count); a data file's lines are never tested.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::string_view kMfgSection = "[NVIDIA.Mfg]";
inline constexpr std::string_view kModeText = "640x480 ";
inline constexpr std::string_view kModeReplacement = "1400x1050 640x480 ";
inline constexpr std::string_view kClearSwitchesSection = "[nv_ClearRegistrySwitches]";
inline constexpr std::string_view kStringsSection = "[Strings]";

inline constexpr std::string_view kMfgDataFile = "mfg.dat";
inline constexpr std::string_view kCrsDataFile = "CRS.dat";
inline constexpr std::string_view kStringsDataFile = "Strings.dat";

enum class StageKind { InsertDataFile, WidenOnce };

struct RewriteStage {
    StageKind kind;
    std::string_view marker;
    std::string_view dataFile;     // InsertDataFile: the data file's name in the program folder
    std::string_view replacement;  // WidenOnce: what the marker's first occurrence becomes
};

inline constexpr std::array kStages = {
    RewriteStage{StageKind::InsertDataFile, kMfgSection, kMfgDataFile, {}},
    RewriteStage{StageKind::WidenOnce, kModeText, {}, kModeReplacement},
    RewriteStage{StageKind::InsertDataFile, kClearSwitchesSection, kCrsDataFile, {}},
    RewriteStage{StageKind::InsertDataFile, kStringsSection, kStringsDataFile, {}},
};
inline constexpr std::size_t kStageCount = kStages.size();

// The index of the first stage of a kind (the widening is the only WidenOnce stage).
constexpr std::size_t FirstStageOf(StageKind kind)
{
    std::size_t i = 0;
    while (i < kStageCount && kStages[i].kind != kind) ++i;
    return i;
}
inline constexpr std::size_t kWidenStage = FirstStageOf(StageKind::WidenOnce);
static_assert(kWidenStage < kStageCount);

// The index of the stage that inserts the data file of the given name.
constexpr std::size_t StageOfDataFile(std::string_view dataFile)
{
    std::size_t i = 0;
    while (i < kStageCount && !(kStages[i].kind == StageKind::InsertDataFile && kStages[i].dataFile == dataFile)) ++i;
    return i;
}

// The models rule: under RuleOption::Models every file with a [Manufacturer] section takes it,
// and under RuleOption::Auto a file whose [Manufacturer] names models sections (see ChooseRule).
//
// A first pass reads [Manufacturer] (INF syntax, see InfSyntax.h; split into several parts, all
// of them). The first value of each entry is a models base name, each further value a target
// decoration; the models sections are [base] and [base.decoration] for each decoration. Empty
// values name nothing.
//
// The rewrite then passes every line through and tests each one as an INF line: after the
// header line of a section that an insertion below names, the lines of its data file follow,
// once per section (a section split into parts takes them after its first header only), and
// independently of every other section. Names are compared with the letters A to Z counted as
// a to z. The file's first line is tested like any other; the signature line and data-file lines
// never are.
//
// The first line that contains the widening stage's marker after the first header of a models
// section (in file order, that header line itself excluded) has its first occurrence replaced as
// that stage does, matched byte for byte as in the classic rules; there is no second widening.
enum class SectionKind {
    Models,  // any models section that [Manufacturer] names
    Named,   // the section of the given name
};

struct HeaderInsertion {
    SectionKind kind;
    std::string_view section;  // Named: the section's name
    std::size_t stage;         // the InsertDataFile stage of kStages whose data file it takes
};

// The name of a classic marker without its brackets.
constexpr std::string_view SectionNameOf(std::string_view marker)
{
    return marker.substr(1, marker.size() - 2);
}

inline constexpr std::string_view kManufacturerSection = "Manufacturer";

// The models sections take what the classic rule inserts after [NVIDIA.Mfg]; the named sections
// are the classic markers' own sections.
inline constexpr std::array kHeaderInsertions = {
    HeaderInsertion{SectionKind::Models, {}, StageOfDataFile(kMfgDataFile)},
    HeaderInsertion{SectionKind::Named, SectionNameOf(kClearSwitchesSection), StageOfDataFile(kCrsDataFile)},
    HeaderInsertion{SectionKind::Named, SectionNameOf(kStringsSection), StageOfDataFile(kStringsDataFile)},
};

constexpr bool InsertionsTakeDataFiles()
{
    for (const HeaderInsertion& insertion : kHeaderInsertions)
        if (insertion.stage >= kStageCount || kStages[insertion.stage].kind != StageKind::InsertDataFile) return false;
    return true;
}
static_assert(InsertionsTakeDataFiles(), "every header insertion names an InsertDataFile stage");

// A stage's name in the report: its data file's name, or "mode 1400x1050" (the mode that the
// replacement puts in front).
inline std::string StageLabel(std::size_t stage)
{
    const RewriteStage& s = kStages[stage];
    if (s.kind == StageKind::InsertDataFile) return std::string(s.dataFile);
    return "mode " + std::string(s.replacement.substr(0, s.replacement.find(' ')));
}
