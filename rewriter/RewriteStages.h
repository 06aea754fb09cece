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
    // InsertDataFile: the data file's name in the program folder. WidenOnce: the replacement.
    std::string_view text;
};

inline constexpr std::array kStages = {
    RewriteStage{StageKind::InsertDataFile, kMfgSection, kMfgDataFile},
    RewriteStage{StageKind::WidenOnce, kModeText, kModeReplacement},
    RewriteStage{StageKind::InsertDataFile, kClearSwitchesSection, kCrsDataFile},
    RewriteStage{StageKind::InsertDataFile, kStringsSection, kStringsDataFile},
};
inline constexpr std::size_t kStageCount = kStages.size();
