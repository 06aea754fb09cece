// The data files of one job (mfg.dat, CRS.dat, Strings.dat in the program folder), each read
// the first time a file needs it and then held for every later file: a package of thousands of
// INF files reads each once. One that turns out larger than kHeldLimit is not held; it is read
// again for each file that needs it, so memory stays bounded whatever its size.
#pragma once

#include "rewriter/JobReport.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class LineWriter;

class DataFiles {
public:
    static constexpr std::size_t kHeldLimit = 1024 * 1024;

    explicit DataFiles(std::string programDir) : m_programDir(std::move(programDir)) {}

    // Writes every line of the data file `name` to out, each followed by CR LF, converted to
    // out's encoding, and returns how many. One that is absent inserts nothing (*absent tells),
    // and stays absent for the rest of the job. One that exists but cannot be read whole fails
    // the rewrite: out is marked failed, and report says which file and why; the next file
    // that needs it tries again.
    std::size_t Append(std::string_view name, LineWriter& out, FileReport& report, bool* absent);

private:
    enum class State { Unread, Absent, Held, TooLarge };
    struct Entry {
        std::string name;
        State state = State::Unread;
        std::string text;            // Held: every line followed by CR LF
        std::string converted;       // the same in UTF-8, for a Unicode file; made when first needed
        bool hasConverted = false;
        std::size_t lines = 0;
    };

    Entry& EntryOf(std::string_view name);
    const std::string& Converted(Entry& entry);
    // Reads the file, holding its lines in entry when they fit, else writing them to out as
    // they come; then out has all of them. Returns the number of lines.
    std::size_t Read(Entry& entry, LineWriter& out, FileReport& report, bool* absent);

    std::string m_programDir;
    std::vector<Entry> m_entries;
};
