#include "rewriter/rules/DataFiles.h"

#include "platform/platform.h"
#include "rewriter/text/LineReader.h"
#include "rewriter/text/LineWriter.h"
#include "rewriter/tables/RewriteConstants.h"
#include "rewriter/text/TextEncoding.h"
#include "rewriter/text/TextSource.h"

#include <algorithm>

DataFiles::DataFiles(std::string programDir) : m_programDir(std::move(programDir))
{
    for (const std::string& name : Names()) {
        m_entries.emplace_back();
        m_entries.back().name = name;
    }
}

std::vector<std::string> DataFiles::Names()
{
    std::vector<std::string> names;
    for (const RewriteStage& stage : kStages) {
        if (stage.kind != StageKind::InsertDataFile) continue;
        const std::string name(stage.dataFile);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

void DataFiles::NoteAbsentOnes()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& name : Names()) {
        platform::File data;
        if (!data.OpenRead(m_programDir + name) && platform::IsNotFoundError(platform::GetLastError()))
            NoteAbsent(name);
    }
}

void DataFiles::NoteAbsent(const std::string& name)
{
    if (std::find(m_absent.begin(), m_absent.end(), name) == m_absent.end()) m_absent.push_back(name);
}

DataFiles::Entry& DataFiles::EntryOf(std::string_view name)
{
    // Every data file of kStages has its entry from the start.
    return *std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.name == name; });
}

void DataFiles::ReadAhead()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (Entry& entry : m_entries) {
        if (entry.state != State::Unread) continue;
        LineWriter none(nullptr, TextEncoding::Ansi);
        FileReport unused;
        Read(entry, none, unused);
        if (none.Failed()) {
            entry.state = State::Failed;
            entry.failure = std::move(unused.reason);
        }
    }
}

DataFiles::Content DataFiles::ContentOf(std::string_view name)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const Entry& entry = EntryOf(name);
    switch (entry.state) {
    case State::Absent:
        return Content::Absent;
    case State::Held:
    case State::TooLarge:
        return entry.lineToInsert ? Content::Lines : Content::NoLineToInsert;
    case State::Unread:
    case State::Failed:
        break;
    }
    return Content::Unread;
}

std::size_t DataFiles::Append(std::size_t stage, LineWriter& out, FileReport& report)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Entry& entry = EntryOf(kStages[stage].dataFile);
    switch (entry.state) {
    case State::Absent:
        report.dataFileAbsent[stage] = true;
        NoteAbsent(entry.name);
        return 0;
    case State::Held: {
        const std::string& text = IsUnicode(out.Encoding()) ? Converted(entry) : entry.text;
        const std::size_t lines = entry.lines;
        lock.unlock();
        out.Write(text);
        return lines;
    }
    case State::Failed:
        NoteFailure(report, FailedEntry::DataFile, m_programDir + entry.name, entry.failure);
        out.Fail();
        return 0;
    case State::Unread:
    case State::TooLarge:
        break;
    }
    // Read while the lock is held: a data file read again for each file (one too large to
    // hold) is read by one rewrite at a time.
    const std::size_t lines = Read(entry, out, report);
    if (entry.state == State::Absent) {
        report.dataFileAbsent[stage] = true;
        NoteAbsent(entry.name);
    }
    return lines;
}

const std::string& DataFiles::Converted(Entry& entry)
{
    // Data files are text of the ANSI code page; a Unicode INF file gets their lines in its
    // own encoding, converted line by line. A held line ends at the first LF (it has none of
    // its own), after the CR of its CR LF.
    if (!entry.hasConverted) {
        AnsiToUtf8 convert;
        std::size_t start = 0;
        for (std::size_t lf; (lf = entry.text.find('\n', start)) != std::string::npos; start = lf + 1) {
            convert.Convert(std::string_view(entry.text).substr(start, lf - 1 - start), entry.converted);
            convert.Finish(entry.converted);
            entry.converted += kLineEnd;
        }
        entry.hasConverted = true;
    }
    return entry.converted;
}

std::size_t DataFiles::Read(Entry& entry, LineWriter& out, FileReport& report)
{
    const std::string path = m_programDir + entry.name;
    // A data file that exists but cannot be read (a folder, no permission) would leave the
    // file rewritten, signed and without its lines for good: the rewrite fails instead. One
    // that is absent inserts nothing.
    const auto fail = [&](platform::DWORD error) {
        NoteFailure(report, FailedEntry::DataFile, path, platform::ErrorText(error));
        out.Fail();
    };
    platform::File data;
    if (!data.OpenRead(path)) {
        const platform::DWORD error = platform::GetLastError();
        if (!platform::IsNotFoundError(error)) {
            fail(error);
        } else {
            entry.state = State::Absent;
        }
        return 0;
    }

    const bool unicode = IsUnicode(out.Encoding());
    AnsiToUtf8 convert;
    std::string converted;
    // A piece of a line, and a line's end, written to out in its encoding.
    const auto write = [&](std::string_view piece) {
        if (!unicode) return out.Write(piece);
        converted.clear();
        convert.Convert(piece, converted);
        out.Write(converted);
    };
    const auto writeLineEnd = [&] {
        if (unicode) {
            converted.clear();
            convert.Finish(converted);
            out.Write(converted);
        }
        out.WriteLineEnd();
    };
    // The lines are held while they fit; past kHeldLimit what is held goes to out, and the rest
    // follows it line by line.
    std::string held;
    bool holding = entry.state == State::Unread;
    const auto stopHolding = [&] {
        std::size_t start = 0;
        for (std::size_t lf; (lf = held.find('\n', start)) != std::string::npos; start = lf + 1) {
            write(std::string_view(held).substr(start, lf - 1 - start));
            writeLineEnd();
        }
        if (start < held.size()) write(std::string_view(held).substr(start));
        std::string().swap(held);
        holding = false;
    };

    TextSource text(data, TextEncoding::Ansi);
    LineReader lines(text);
    std::size_t count = 0;
    // Whether some line is neither blank nor a comment: the first byte of each line that is no
    // blank tells.
    bool lineToInsert = false;
    bool lineBegun = false;
    while (lines.ReadLine([&](std::string_view piece) {
        if (!lineBegun && !lineToInsert) {
            const std::size_t first = piece.find_first_not_of(" \t\v\f\r");
            if (first != std::string_view::npos) {
                lineBegun = true;
                lineToInsert = piece[first] != ';';
            }
        }
        if (!holding) return write(piece);
        held.append(piece);
        if (held.size() > kHeldLimit) stopHolding();
    })) {
        if (holding) {
            held.append(kLineEnd);
            if (held.size() > kHeldLimit) stopHolding();
        } else {
            writeLineEnd();
        }
        ++count;
        lineBegun = false;
    }
    // Half a data file would be a damaged rewrite: the INF file then stays as it was.
    if (lines.Failed()) {
        fail(lines.Error());
        return count;
    }
    entry.lineToInsert = lineToInsert;
    if (!holding) {
        entry.state = State::TooLarge;
        return count;
    }
    entry.state = State::Held;
    entry.text = std::move(held);
    entry.lines = count;
    out.Write(unicode ? Converted(entry) : entry.text);
    return count;
}
