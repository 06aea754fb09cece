// What a job in models mode must make of one INF file, worked out on whole strings from the
// rules alone, apart from the program's streaming code (rewriter/rules/ModelsRule.cpp and its line
// scanner): the expected bytes and report for tests whose inputs are too many or too random to
// write out by hand.
//
// The rules, as this reference reads them:
//  - The text and its lines are those of the classic rewrite (ReferenceRewrite.h): the UTF-8
//    mark kept first, the text ending at the first Ctrl-Z, LF or CR LF ending a line. A file
//    whose first line carries this version's signature line stays as it is; another version's
//    signature line gives way to this one's. The file's own lines are read as INF lines: the
//    first line when it is kept, and every later one; never the signature line or a data file's.
//  - INF lines: a line whose first character other than a blank (space, tab, CR, vertical tab,
//    form feed) is "[" and that has a "]" after it is a section header; its name is what stands
//    between the "[" and the first "]", blanks included. A name over 1024 bytes names no section
//    of ours. A line whose first character other than a blank is ";" is a comment. Any other line
//    that is not blank begins an entry: outside quotes ";" begins a comment to the end of the
//    line, "," ends a value, an "=" before the first "," ends the key (which is no value); '"'
//    opens quoted text (";", ",", "=" and "\" ordinary, '""' one quote) closed by the next lone
//    '"' or the end of the line. Blanks around a value go, blanks inside it and in quotes stay. A
//    "\" outside quotes followed by nothing but blanks, backslashes or a comment continues the
//    entry on the next line: it and the blanks around it go, the next line's leading blanks are
//    skipped, and that line is no header, comment or entry of its own. A value over 1024 bytes is
//    empty.
//  - The file has a [Manufacturer] section when one of its lines is a header named Manufacturer
//    (the letters A to Z in any case). Without one the classic rules apply.
//  - Each entry of every [Manufacturer] section (an entry belongs to the section it begins in)
//    names the models section of its first value (the base) and base.decoration for each further
//    value. An empty base names nothing, nor does an empty decoration. More than 4096 names: the
//    rewrite fails and the file stays as it was.
//  - After the header line of each named models section (compared with A to Z in any case) the
//    lines of mfg.dat follow, once per section; after [nv_ClearRegistrySwitches] those of CRS.dat
//    and after [Strings] those of Strings.dat, each once. A header that several of these name
//    takes each, in that order.
//  - The first line that holds "640x480 " after the first header of a models section (that line
//    itself excluded) has its first "640x480 " widened to "1400x1050 640x480 ", once.
//
// Like ReferenceRewrite, it covers 8-bit text with or without the UTF-8 mark (with the mark, the
// data files must hold 7-bit text).
#pragma once

#include "tests/support/DataFiles.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace testfiles {

struct ModelsReference {
    enum class Outcome {
        Rewritten,
        AlreadyRewritten,       // this version's signature line: left as it is
        TooManyModelsSections,  // the rewrite fails, the file stays as it was
        NothingToInsert,        // mfg.dat is absent or has no line but blank lines and comments:
                                // the job fails before it writes, the file stays as it was
    };
    Outcome outcome = Outcome::Rewritten;
    std::string bytes;         // what the file holds after the job
    bool modelsRules = false;  // rewritten by the models rules: it has a [Manufacturer] section
    // Under the models rules only: the data files inserted (one for each header that took one)
    // and their lines; whether a models section took mfg.dat, the mode was widened, and
    // [nv_ClearRegistrySwitches] and [Strings] took CRS.dat and Strings.dat.
    std::size_t insertions = 0;
    std::size_t linesInserted = 0;
    std::array<bool, 4> stagesDone{};
};

ModelsReference ReferenceModelsRewrite(const std::string& inf, const DataFiles& data);

// Whether a data file gives a line to insert: it is there, and one of its lines has a first
// character other than a blank that is no ";".
bool ReferenceHasLineToInsert(const std::optional<std::string>& data);

// Where the program's line scanner is known to part from these rules (ModelsRulesKnownFault in
// tests/core/ModelsRewriteTest.cpp states both), the reason; null elsewhere. The random
// comparisons with this reference pass such texts over. Windows' INF parser opens neither kind
// of file (see ModelsRulesKnownFault):
//  - a line that begins with "[" (after blanks) and has no "]" begins an entry by the rules; the
//    scanner reads it as nothing at all;
//  - a header whose name is over 1024 bytes ends the section before it by the rules; for the
//    scanner it is no header, and the entries after it stay in [Manufacturer].
const char* KnownScannerFault(const std::string& inf);

}  // namespace testfiles
