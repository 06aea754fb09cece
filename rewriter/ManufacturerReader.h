// The one reader of a file's [Manufacturer] section, for the models rule (which sections it
// names) and for the report (whether the file has one). It reads INF lines as InfLineScanner
// does: a line that continues an entry is no header, whatever it begins with.
//
// Two engines give the same answer to "is there a [Manufacturer] header": ReadManufacturer
// scans every line (it needs the entries' values for the models sections), HeaderWatch looks
// only at each "[" and "\" of text that is copied (the classic rule's report).
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

class LineReader;

// What [Manufacturer] says: only the names, never the file's text.
struct ManufacturerSection {
    // A file that names more models sections than this is no driver package: its rewrite fails
    // and the file stays as it was (this bounds the memory a file can make the pass take).
    static constexpr std::size_t kMaxSections = 4096;

    bool present = false;
    // The models sections that [Manufacturer] names, lower-cased, each with whether its header
    // has taken the lines of mfg.dat yet.
    std::unordered_map<std::string, bool> models;
};

enum class ManufacturerRead {
    Done,
    ReadFailed,       // the reader tells why
    TooManySections,  // more than kMaxSections models sections named
};

// Reads the whole text from its start for [Manufacturer] and the models sections it names. The
// first line is left out unless it is kept in the rewrite. Afterwards the reader stands after
// the first line again.
ManufacturerRead ReadManufacturer(LineReader& in, bool firstLineKept, ManufacturerSection& found);
