// Properties that every rewrite of one INF file must have, whatever its bytes and whatever the
// data files hold. They are checked from the outside: the rewrite runs on real files, and the
// result is compared with the input through the text rules alone.
//
//  - the file starts with the signature line (after the UTF-8 mark when the input had one);
//  - every line of the result ends with CR LF;
//  - removing the inserted data-file lines and undoing the one mode replacement gives back the
//    input's lines up to the end of its text (Ctrl-Z);
//  - a file whose first line already carries this version's signature stays byte for byte;
//  - a second rewrite of the result changes nothing, and no temporary file stays behind.
//
// Beyond them, the result is compared with the reference rewrite of the test support, an
// independent version of the rules on whole strings, which also notices a block left out.
//
// Used by the fuzz target and by the test that replays its corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fuzzcheck {

struct RewriteCase {
    std::string inf;
    bool upperCaseName = false;             // the INF file is named X.INF instead of x.inf
    std::optional<std::string> mfg, crs, strings;  // nullopt: the data file is missing
};

// Cuts one fuzz input into an INF file and three data files. The first byte holds flags (bit 0:
// upper-case name; bits 1 to 3: mfg.dat, CRS.dat, Strings.dat missing), the next three the
// lengths of the data files, which follow in that order; the rest is the INF file.
//
// Two mappings keep the properties above valid:
//  - an INF file that begins with a UTF-16 byte-order mark (FF FE or FE FF) is rewritten in its
//    own encoding, so it gets a blank in front and becomes 8-bit text;
//  - when the INF file begins with the UTF-8 mark, the data files' lines are converted to
//    UTF-8 on insertion: their bytes are cut to 7 bits, where that conversion changes nothing.
RewriteCase SplitInput(const std::uint8_t* data, std::size_t size);

// The inverse of SplitInput for cases that already satisfy its mappings (for writing seeds).
std::string JoinInput(const RewriteCase& c);

// The properties of one rewritten file, given the case it was made from. Empty when they hold;
// otherwise what failed.
std::string CheckResult(const RewriteCase& c, const std::string& result);

// Rewrites the case's INF file twice in scratch (an existing, writable folder that this call
// may fill and empty) and checks the properties. Empty when they hold; otherwise what failed.
std::string CheckRewrite(const RewriteCase& c, const std::string& scratch);

}  // namespace fuzzcheck
