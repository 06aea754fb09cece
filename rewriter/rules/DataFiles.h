// The data files of one job (those of kStages: mfg.dat, CRS.dat, Strings.dat in the program
// folder), each read
// the first time a file needs it and then held for every later file: a package of thousands of
// INF files reads each once. One that turns out larger than kHeldLimit is not held; it is read
// again for each file that needs it, so memory stays bounded whatever its size.
//
// A data file is text in its own encoding: with a UTF-8 or UTF-16 byte-order mark it is Unicode
// text (the mark is none of its lines), without one text of the ANSI code page. Its lines go
// into each INF file in that file's encoding, so no mark and no NUL byte ever lands in one.
#pragma once

#include "rewriter/report/JobReport.h"
#include "rewriter/text/TextEncoding.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class LineWriter;
namespace platform {
class File;
}

class DataFiles {
public:
    static constexpr std::size_t kHeldLimit = 1024 * 1024;

    explicit DataFiles(std::string programDir);

    // Looks for each data file before the job: those that are absent are noted (Absent()).
    void NoteAbsentOnes();
    // Reads each data file not read yet, before rewrites that may run at once: one that cannot
    // be read fails every rewrite that needs it, with the reason of this reading (the job stops
    // at the first of them in list order, whichever thread gets there first). A later job reads
    // it again.
    void ReadAhead();
    // Writes every line of the data file of stage (an InsertDataFile stage of kStages) to out,
    // each followed by CR LF, converted to out's encoding, and returns how many. One that is
    // absent inserts nothing (report.dataFileAbsent[stage] tells, and Absent() names it), and
    // stays absent for the rest of the job. One that exists but cannot be read whole fails the
    // rewrite: out is marked failed, and report says which file and why; unless it was read
    // ahead, the next file that needs it tries again. Rewrites on several threads may append
    // at once.
    std::size_t Append(std::size_t stage, LineWriter& out, FileReport& report);

    // After ReadAhead, what the job must tell of the data files before it writes, in table
    // order: each file that is no text (NotText), whose line holds a character that the ANSI
    // code page cannot hold (NotInCodePage), or whose line reads as UTF-8 without being marked
    // as such where the code page is another (ReadsAsUtf8).
    std::vector<DataFileNote> Notes();

    // What ReadAhead found in a data file: absent, read whole but without a line to insert (only
    // comments and blank lines), with lines to insert, or not read (it failed, the rewrites that
    // need it tell why).
    enum class Content { Absent, NoLineToInsert, Lines, Unread };
    Content ContentOf(std::string_view name);

    // What a reading found in a data file's lines, as the job tells it before it writes (Notes).
    struct Survey {
        bool lineToInsert = false;      // a line that is neither blank nor a comment
        std::size_t notTextLine = 0;    // the first line with a NUL byte, or with the file's end
                                        // where it is no text of its encoding (from 1; 0: none)
        std::size_t notInCodePageLine = 0;  // a marked file: the first line the code page cannot hold
        std::size_t readsAsUtf8Line = 0;    // an unmarked file: the first line that reads as UTF-8
    };
    // The data files found absent so far, by NoteAbsentOnes and then by the rewrites, each once,
    // in the order in which they were found absent.
    const std::vector<std::string>& Absent() const { return m_absent; }
    // The names of the data files of kStages, each once, in table order.
    static std::vector<std::string> Names();

private:
    enum class State { Unread, Absent, Held, TooLarge, Failed };
    struct Entry {
        std::string name;
        State state = State::Unread;
        TextEncoding encoding = TextEncoding::Ansi;  // by its byte-order mark
        std::string text;            // Held: every line followed by CR LF, in the file's own form
                                     // (ANSI bytes, or for a marked file the 8-bit form of Unicode)
        std::string converted;       // the same in the other form; made when first needed
        bool hasConverted = false;
        bool convertedWhole = true;  // every character had its form in the other one
        std::size_t lines = 0;
        Survey survey;               // read whole
        std::string failure;         // Failed: why the reading ahead failed
    };

    Entry& EntryOf(std::string_view name);
    void NoteAbsent(const std::string& name);
    // The held text in out's form: as held, or converted (ANSI and Unicode apart); null when a
    // character has no form in the ANSI code page.
    const std::string* TextFor(Entry& entry, TextEncoding out);
    // Reads the file, holding its lines in entry when they fit, else writing them to out as
    // they come; then out has all of them. Returns the number of lines.
    // ahead: out is dropped (the reading before the job), so nothing is converted for it.
    std::size_t Read(Entry& entry, LineWriter& out, FileReport& report, bool ahead = false);
    // Read's steps: the lines of the file opened as data (start: its first bytes, which told
    // entry.encoding), and the lines read whole and held.
    std::size_t ReadLines(Entry& entry, platform::File& data, std::string start, const std::string& path,
                          LineWriter& out, FileReport& report, bool ahead);
    std::size_t Hold(Entry& entry, std::string text, std::size_t count, const std::string& path, LineWriter& out,
                     FileReport& report, bool ahead);

    std::string m_programDir;
    // One entry per data file from the start, never added to: held text is written out of the
    // lock, and stays where it is.
    std::vector<Entry> m_entries;
    std::vector<std::string> m_absent;
    std::mutex m_mutex;  // every entry's state, m_absent
};
