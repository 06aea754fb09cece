#include "rewriter/rules/DataFiles.h"

#include "platform/platform.h"
#include "rewriter/text/LineReader.h"
#include "rewriter/text/LineWriter.h"
#include "rewriter/tables/RewriteConstants.h"
#include "rewriter/text/TextEncoding.h"
#include "rewriter/text/TextSource.h"

#include <algorithm>

namespace {

// Pieces of a data file's lines written to out in its encoding: data files are text of the ANSI
// code page, and a Unicode INF file gets them converted, line by line.
class EncodedLines {
public:
    explicit EncodedLines(LineWriter& out) : m_out(out), m_unicode(IsUnicode(out.Encoding())) {}

    void Write(std::string_view piece)
    {
        if (!m_unicode) return m_out.Write(piece);
        m_converted.clear();
        m_convert.Convert(piece, m_converted);
        m_out.Write(m_converted);
    }
    void EndLine()
    {
        if (m_unicode) {
            m_converted.clear();
            m_convert.Finish(m_converted);
            m_out.Write(m_converted);
        }
        m_out.WriteLineEnd();
    }

private:
    LineWriter& m_out;
    const bool m_unicode;
    AnsiToUtf8 m_convert;
    std::string m_converted;
};

// A data file's lines, held (each followed by CR LF) while they fit; past DataFiles::kHeldLimit
// what is held goes to the writer, and the rest follows it line by line.
class HeldWhileTheyFit {
public:
    // holding: whether the lines are held at all (a file known to be too large is not).
    HeldWhileTheyFit(EncodedLines& write, bool holding) : m_write(write), m_holding(holding) {}

    void Piece(std::string_view piece)
    {
        if (!m_holding) return m_write.Write(piece);
        m_held.append(piece);
        if (m_held.size() > DataFiles::kHeldLimit) StopHolding();
    }
    void EndLine()
    {
        if (!m_holding) return m_write.EndLine();
        m_held.append(kLineEnd);
        if (m_held.size() > DataFiles::kHeldLimit) StopHolding();
    }
    bool Holding() const { return m_holding; }
    std::string Take() { return std::move(m_held); }

private:
    void StopHolding()
    {
        // A held line ends at the first LF (it has none of its own), after the CR of its CR LF;
        // the last one may go on.
        std::size_t start = 0;
        for (std::size_t lf; (lf = m_held.find('\n', start)) != std::string::npos; start = lf + 1) {
            m_write.Write(std::string_view(m_held).substr(start, lf - 1 - start));
            m_write.EndLine();
        }
        if (start < m_held.size()) m_write.Write(std::string_view(m_held).substr(start));
        std::string().swap(m_held);
        m_holding = false;
    }

    EncodedLines& m_write;
    bool m_holding;
    std::string m_held;
};

}  // namespace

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

    EncodedLines write(out);
    HeldWhileTheyFit lines(write, entry.state == State::Unread);
    TextSource text(data, TextEncoding::Ansi);
    LineReader reader(text);
    std::size_t count = 0;
    while (reader.ReadLine([&](std::string_view piece) { lines.Piece(piece); })) {
        lines.EndLine();
        ++count;
    }
    // Half a data file would be a damaged rewrite: the INF file then stays as it was.
    if (reader.Failed()) {
        fail(reader.Error());
        return count;
    }
    if (!lines.Holding()) {
        entry.state = State::TooLarge;
        return count;
    }
    entry.state = State::Held;
    entry.text = lines.Take();
    entry.lines = count;
    out.Write(IsUnicode(out.Encoding()) ? Converted(entry) : entry.text);
    return count;
}
