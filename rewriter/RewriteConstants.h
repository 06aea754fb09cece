// The fixed texts of the rewrite. Matching and copying treat them as byte sequences; the
// blanks at their ends belong to them.
#pragma once

#include <string_view>

// The signature text: the first part of the signature line, and what a first line is
// searched for. It ends with the project's web address.
inline constexpr std::string_view kSignature = "; Rewrite by \"TESSALY\" http://tessaly.example.org/";
// Follows kSignature in the signature line and tells this version's rewrite from others.
inline constexpr std::string_view kVersionTag = " Version 0.00";

inline constexpr std::string_view kMfgSection = "[NVIDIA.Mfg]";
inline constexpr std::string_view kModeText = "640x480 ";
inline constexpr std::string_view kModeReplacement = "1400x1050 640x480 ";
inline constexpr std::string_view kClearSwitchesSection = "[nv_ClearRegistrySwitches]";
inline constexpr std::string_view kStringsSection = "[Strings]";

inline constexpr std::string_view kMfgDataFile = "mfg.dat";
inline constexpr std::string_view kCrsDataFile = "CRS.dat";
inline constexpr std::string_view kStringsDataFile = "Strings.dat";

inline constexpr std::string_view kTemporarySuffix = ".tmp";
inline constexpr std::string_view kInfSuffix = ".inf";
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
