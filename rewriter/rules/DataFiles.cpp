#include "rewriter/rules/DataFiles.h"

#include "platform/platform.h"
#include "rewriter/text/LineReader.h"
#include "rewriter/text/LineWriter.h"
#include "rewriter/tables/RewriteConstants.h"
#include "rewriter/text/TextEncoding.h"
#include "rewriter/text/TextSource.h"

#include <algorithm>
#include <optional>

namespace {

// Why a data file's lines could not go into an INF file (the job tells it before it writes;
// these stand where a file changed since).
constexpr std::string_view kLineNotInCodePage = "a line holds a character that the system's code page cannot hold";
constexpr std::string_view kNotText = "no text of its encoding";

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
        Read(entry, none, unused, true);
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
        return entry.survey.lineToInsert ? Content::Lines : Content::NoLineToInsert;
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
    // No NUL byte ever lands in an INF file.
    if ((entry.state == State::Held || entry.state == State::TooLarge) && entry.survey.notTextLine != 0) {
        NoteFailure(report, FailedEntry::DataFile, m_programDir + entry.name, std::string(kNotText));
        out.Fail();
        return 0;
    }
    switch (entry.state) {
    case State::Absent:
        report.dataFileAbsent[stage] = true;
        NoteAbsent(entry.name);
        return 0;
    case State::Held: {
        const std::string* text = TextFor(entry, out.Encoding());
        if (!text) {
            NoteFailure(report, FailedEntry::DataFile, m_programDir + entry.name, std::string(kLineNotInCodePage));
            out.Fail();
            return 0;
        }
        const std::size_t lines = entry.lines;
        lock.unlock();
        out.Write(*text);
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

std::vector<DataFileNote> DataFiles::Notes()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<DataFileNote> notes;
    for (const Entry& entry : m_entries) {
        if (entry.state != State::Held && entry.state != State::TooLarge) continue;
        const std::string path = m_programDir + entry.name;
        const Survey& survey = entry.survey;
        if (survey.notTextLine != 0) notes.push_back({path, DataFileProblem::NotText, survey.notTextLine});
        if (survey.notInCodePageLine != 0) notes.push_back({path, DataFileProblem::NotInCodePage, survey.notInCodePageLine});
        if (survey.readsAsUtf8Line != 0) notes.push_back({path, DataFileProblem::ReadsAsUtf8, survey.readsAsUtf8Line});
    }
    return notes;
}

namespace {

// Converts text from one form to the other, line by line (a line ends at its LF): ANSI to the
// 8-bit form of Unicode, or back. A line the code page cannot hold makes it false.
class LineConverter {
public:
    explicit LineConverter(bool toAnsi) : m_toAnsi(toAnsi) {}
    bool Convert(std::string_view piece, std::string& out)
    {
        if (!m_toAnsi) {
            m_fromAnsi.Convert(piece, out);
            return true;
        }
        return m_toAnsiConverter.Convert(piece, out);
    }
    bool Finish(std::string& out)
    {
        if (!m_toAnsi) {
            m_fromAnsi.Finish(out);
            return true;
        }
        return m_toAnsiConverter.Finish(out);
    }

private:
    bool m_toAnsi;
    AnsiToUtf8 m_fromAnsi;
    Utf8ToAnsi m_toAnsiConverter;
};

// Whether a line read in pieces is UTF-8 holding characters other than ASCII: a byte sequence
// of UTF-8's form (the lead byte and its continuation bytes), with at least one above 0x7F.
class Utf8Look {
public:
    void Feed(std::string_view piece)
    {
        for (const char c : piece) {
            const auto b = static_cast<unsigned char>(c);
            if (m_pending > 0) {
                if ((b & 0xC0) == 0x80) {
                    --m_pending;
                } else {
                    m_invalid = true;
                }
                continue;
            }
            if (b < 0x80) continue;
            m_nonAscii = true;
            if (b >= 0xC2 && b <= 0xDF) {
                m_pending = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                m_pending = 2;
            } else if (b >= 0xF0 && b <= 0xF4) {
                m_pending = 3;
            } else {
                m_invalid = true;
            }
        }
    }
    // Whether the line that ended was such UTF-8; then ready for the next one.
    bool EndLine()
    {
        const bool utf8 = m_nonAscii && EndLineValid();
        m_nonAscii = false;
        return utf8;
    }
    // Whether the line that ended was of UTF-8's form (ASCII alone is); then ready for the next.
    bool EndLineValid()
    {
        const bool valid = !m_invalid && m_pending == 0;
        m_pending = 0;
        m_invalid = false;
        return valid;
    }

private:
    int m_pending = 0;
    bool m_nonAscii = false;
    bool m_invalid = false;
};

// The first bytes of a data file, which tell its encoding, read into start; false when reading
// failed.
bool ReadStart(platform::File& file, std::string& start)
{
    char bytes[4];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const auto n = file.Read(bytes + got, sizeof bytes - got);
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    start.assign(bytes, got);
    return true;
}

}  // namespace

const std::string* DataFiles::TextFor(Entry& entry, TextEncoding out)
{
    // A held line ends at the first LF (it has none of its own), after the CR of its CR LF.
    const bool unicode = IsUnicode(entry.encoding);
    if (IsUnicode(out) == unicode) return &entry.text;
    if (!entry.hasConverted) {
        LineConverter convert(unicode);
        std::size_t start = 0;
        for (std::size_t lf; (lf = entry.text.find('\n', start)) != std::string::npos; start = lf + 1) {
            const bool whole = convert.Convert(std::string_view(entry.text).substr(start, lf - 1 - start), entry.converted) &&
                               convert.Finish(entry.converted);
            entry.convertedWhole = entry.convertedWhole && whole;
            entry.converted += kLineEnd;
        }
        entry.hasConverted = true;
    }
    return entry.convertedWhole ? &entry.converted : nullptr;
}

std::size_t DataFiles::Read(Entry& entry, LineWriter& out, FileReport& report, bool ahead)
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

    std::string start;
    if (!ReadStart(data, start)) {
        fail(platform::GetLastError());
        return 0;
    }
    const TextEncoding encoding = DetectEncoding(start);
    // UTF-32 is no text the program reads: nothing of it goes in (Notes tells, and the job
    // fails before it writes).
    const bool utf32 = encoding == TextEncoding::Utf32LE;
    const bool unicode = IsUnicode(encoding);
    entry.encoding = encoding;
    // The lines go in as they are where the INF file's encoding is of the same kind (ANSI or
    // Unicode), else converted line by line.
    const bool convert = !ahead && unicode != IsUnicode(out.Encoding());
    std::optional<LineConverter> converter;
    if (convert) converter.emplace(unicode);
    std::string converted;
    bool notInCodePage = false;
    // A piece of a line, and a line's end, written to out in its encoding.
    const auto write = [&](std::string_view piece) {
        if (!convert) return out.Write(piece);
        converted.clear();
        notInCodePage = !converter->Convert(piece, converted) || notInCodePage;
        out.Write(converted);
    };
    const auto writeLineEnd = [&] {
        if (convert) {
            converted.clear();
            notInCodePage = !converter->Finish(converted) || notInCodePage;
            out.Write(converted);
        }
        out.WriteLineEnd();
    };
    // The lines are held while they fit; past kHeldLimit what is held goes to out, and the rest
    // follows it line by line.
    std::string held;
    bool holding = entry.state == State::Unread;
    const auto stopHolding = [&] {
        std::size_t from = 0;
        for (std::size_t lf; (lf = held.find('\n', from)) != std::string::npos; from = lf + 1) {
            write(std::string_view(held).substr(from, lf - 1 - from));
            writeLineEnd();
        }
        if (from < held.size()) write(std::string_view(held).substr(from));
        std::string().swap(held);
        holding = false;
    };

    // What the lines show: whether one is to be inserted (the first byte of each line that is
    // no blank tells), NUL bytes, a marked file's characters that the code page cannot hold, an
    // unmarked file's lines that read as UTF-8 where the code page is another.
    Survey survey;
    const bool lookForUtf8 = !unicode && platform::AnsiCodePage() != platform::kUtf8CodePage;
    Utf8Look utf8;
    // A file marked as UTF-8 must be UTF-8 throughout.
    const bool checkUtf8 = encoding == TextEncoding::Utf8;
    Utf8ToAnsi toAnsi;
    bool lineFitsCodePage = true;
    std::string scratch;
    bool lineBegun = false;
    std::size_t lineNumber = 1;
    const auto look = [&](std::string_view piece) {
        if (!lineBegun) {
            const std::size_t first = piece.find_first_not_of(" \t\v\f\r");
            if (first != std::string_view::npos) {
                lineBegun = true;
                survey.lineToInsert = survey.lineToInsert || piece[first] != ';';
            }
        }
        if (survey.notTextLine == 0 && piece.find('\0') != std::string_view::npos) survey.notTextLine = lineNumber;
        if (lookForUtf8 || checkUtf8) utf8.Feed(piece);
        if (unicode && survey.notInCodePageLine == 0) {
            scratch.clear();
            lineFitsCodePage = toAnsi.Convert(piece, scratch) && lineFitsCodePage;
        }
    };
    const auto lookAtLineEnd = [&] {
        if (lookForUtf8 && utf8.EndLine() && survey.readsAsUtf8Line == 0) survey.readsAsUtf8Line = lineNumber;
        if (checkUtf8 && !utf8.EndLineValid() && survey.notTextLine == 0) survey.notTextLine = lineNumber;
        if (unicode && survey.notInCodePageLine == 0) {
            scratch.clear();
            if (!toAnsi.Finish(scratch) || !lineFitsCodePage) survey.notInCodePageLine = lineNumber;
            lineFitsCodePage = true;
        }
        lineBegun = false;
        ++lineNumber;
    };

    TextSource text(data, utf32 ? TextEncoding::Ansi : encoding, std::move(start));
    LineReader lines(text);
    std::size_t count = 0;
    while (!utf32 && lines.ReadLine([&](std::string_view piece) {
        look(piece);
        if (!holding) return write(piece);
        held.append(piece);
        if (held.size() > kHeldLimit) stopHolding();
    })) {
        lookAtLineEnd();
        if (holding) {
            held.append(kLineEnd);
            if (held.size() > kHeldLimit) stopHolding();
        } else {
            writeLineEnd();
        }
        ++count;
    }
    if (utf32 || text.NotText()) {
        // Read no further: the job fails before it writes (Notes).
        survey.notTextLine = survey.notTextLine != 0 ? survey.notTextLine : lineNumber;
        std::string().swap(held);
        holding = false;
        if (!ahead) {
            NoteFailure(report, FailedEntry::DataFile, path, std::string(kNotText));
            out.Fail();
        }
    } else if (lines.Failed()) {
        // Half a data file would be a damaged rewrite: the INF file then stays as it was.
        fail(lines.Error());
        return count;
    }
    if (notInCodePage) {
        NoteFailure(report, FailedEntry::DataFile, path, std::string(kLineNotInCodePage));
        out.Fail();
    }
    entry.survey = survey;
    if (!holding) {
        entry.state = State::TooLarge;
        return count;
    }
    entry.state = State::Held;
    entry.text = std::move(held);
    entry.lines = count;
    if (ahead) return count;
    const std::string* inForm = TextFor(entry, out.Encoding());
    if (!inForm) {
        NoteFailure(report, FailedEntry::DataFile, path, std::string(kLineNotInCodePage));
        out.Fail();
        return count;
    }
    out.Write(*inForm);
    return count;
}
