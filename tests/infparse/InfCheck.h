// Checks a rewritten INF file against the file it was made from, on the parser's reading.
//
// Models rule: each models section that the original's [Manufacturer] names and that the
// original holds, [Strings] and [nv_ClearRegistrySwitches] (where present) must read as the
// lines of their data file (mfg.dat, Strings.dat, CRS.dat), read in the rewritten file's
// context, followed by exactly the section's original lines. The first field that holds
// "640x480 ", searched from the original lines of the first models section (the one of them
// whose first header comes first) onward through the sections in the order of their first
// headers, reads with its first "640x480 " turned into "1400x1050 640x480 "; no other field
// changes. Every other section must read exactly as before, and both files must have the same
// sections.
//
// Classic rule, in the parser's terms (the classic rewrite works on text; this is what of it
// the parser can see): when the original has a section [NVIDIA.Mfg], that section reads as the
// lines of mfg.dat followed by its original lines. The first field that holds "640x480 ",
// searched from the original lines of [NVIDIA.Mfg] onward through the sections in the order
// of their first headers, reads with its first "640x480 " turned into "1400x1050 640x480 ";
// no other field changes. [nv_ClearRegistrySwitches] gets CRS.dat only when it comes after
// that field's section, and [Strings] gets Strings.dat only when it comes after
// [nv_ClearRegistrySwitches], as the classic stages run in that order. Valid for files whose
// markers stand on their section headers only, each header once (not in comments).
//
// Both rules widen text, the first "640x480 " in a line of the file, where the parser reads
// fields; the check stands for files in which the lines before the widened one hold the text
// in no comment, no part of a split section that comes later in the file and no %strkey%
// value. A field here is the key (field 0, on a line of its own key) or one of fields 1..n.
#pragma once

#include "tests/infparse/InfReading.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace infparse {

enum class Rule { Models, Classic };

struct Problem {
    std::wstring section;  // empty: about the files as a whole
    int line = -1;         // index in the section's reading; -1: about the whole section
    std::string text;      // UTF-8
    std::optional<InfLine> expected;  // for a line that differs: what it should read
    std::optional<InfLine> read;      // and what it reads
};

struct Insertion {
    std::wstring section;
    std::wstring dataFile;
    std::size_t dataLines = 0;
    std::size_t oldLines = 0;
};

struct Widening {
    std::wstring section;
    std::size_t line = 0;   // in the rewritten section's reading
    std::size_t field = 0;  // 0: the key, else 1..n
    std::wstring before;
    std::wstring after;
};

struct CheckResult {
    std::vector<Problem> problems;
    std::vector<Insertion> insertions;  // every section expected to read as data + old lines
    std::optional<Widening> widening;   // the field expected to be widened, if any
    std::size_t sections = 0;           // sections compared
    std::size_t lines = 0;              // lines compared
    bool Ok() const { return problems.empty(); }
};

// dataFolder holds mfg.dat, CRS.dat and Strings.dat; a data file that the check needs and that
// is missing is a problem of its own.
CheckResult CheckRewrite(Rule rule, const std::wstring& before, const std::wstring& after,
                         const std::wstring& dataFolder);

// One line per insertion, widening and problem, and a last line with the figures.
std::string FormatResult(const CheckResult& result);

}  // namespace infparse
