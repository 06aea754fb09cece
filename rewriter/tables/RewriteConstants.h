// The fixed texts of the rewrite outside its stages (those are in RewriteStages.h). Matching
// and copying treat them as byte sequences; the blanks at their ends belong to them.
#pragma once

#include "rewriter/tables/RewriteStages.h"

#include <string_view>

// The signature text: the first part of the signature line, and what a first line is
// searched for. It ends with the project's web address.
inline constexpr std::string_view kSignature = "; Rewrite by \"TESSALY\" http://tessaly.example.org/";
// Follows kSignature in the signature line and tells this version's rewrite from others.
inline constexpr std::string_view kVersionTag = " Version 0.00";

inline constexpr std::string_view kTemporarySuffix = ".tmp";
inline constexpr std::string_view kInfSuffix = ".inf";
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
