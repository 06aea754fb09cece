// What the rewrite of one INF file must give, worked out on whole strings from the rewrite
// rules alone, apart from the program's streaming code: the expected bytes for tests whose
// inputs are too many, too large or too random to write out by hand.
//
// It covers 8-bit text with or without the UTF-8 mark. With the mark, the data files must hold
// 7-bit text (their lines are converted to UTF-8 on insertion); UTF-16 and UTF-32 files are
// outside it.
#pragma once

#include "tests/support/DataFiles.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testfiles {

// The signature line without its line end: its first part, and this version's tag after it.
inline constexpr std::string_view kReferenceSignatureText = "; Rewrite by \"TESSALY\" http://tessaly.example.org/";
inline constexpr std::string_view kReferenceVersionText = " Version 0.00";
inline constexpr std::string_view kReferenceUtf8Mark = "\xEF\xBB\xBF";

// The lines of a text as a rewrite reads them: the text ends before the first Ctrl-Z; CR LF or
// LF ends a line, a lone CR is an ordinary byte; a last line without a line end still counts, an
// empty one after the last line end does not.
std::vector<std::string> ReferenceLines(const std::string& bytes);

// The rewritten file; nullopt when the file already carries this version's signature line and
// stays as it is.
std::optional<std::string> ReferenceRewrite(const std::string& inf, const DataFiles& data);

// The bytes the file holds after a successful job: its rewrite, or itself when left alone.
std::string ExpectedAfterJob(const std::string& inf, const DataFiles& data);

// Whether the classic rewrite reports a [Manufacturer] section: one of the file's own lines
// (the first line when it is kept, and every later one; never a data file's line) whose first
// byte other than a blank (space, tab, CR, vertical tab, form feed) is "[", with "Manufacturer"
// (any case of its letters) between it and the first "]" after it. False for a file left as it
// is.
bool ReferenceHasManufacturer(const std::string& inf);

}  // namespace testfiles
