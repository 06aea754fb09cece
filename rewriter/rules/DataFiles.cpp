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

// Notes the data file at path as the failed entry, and fails the rewrite that out writes.
void FailWith(FileReport& report, LineWriter& out, const std::string& path, std::string reason)
{
    NoteFailure(report, FailedEntry::DataFile, path, std::move(reason));
    out.Fail();
}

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
        FailWith(report, out, m_programDir + entry.name, std::string(kNotText));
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
            FailWith(report, out, m_programDir + entry.name, std::string(kLineNotInCodePage));
            return 0;
        }
        const std::size_t lines = entry.lines;
        lock.unlock();
        out.Write(*text);
        return lines;
    }
    case State::Failed:
        FailWith(report, out, m_programDir + entry.name, entry.failure);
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


// Pieces of a data file's lines written to out in its encoding: as they are where the data file
// and the INF file are text of the same kind (ANSI, or Unicode in its 8-bit form), else
// converted line by line.
class EncodedLines {
public:
    // unicode: the data file has a byte-order mark. convert: the lines go to out converted (not
    // for a reading whose output is dropped).
    EncodedLines(LineWriter& out, bool unicode, bool convert) : m_out(out), m_convert(convert), m_converter(unicode) {}

    void Write(std::string_view piece)
    {
        if (!m_convert) return m_out.Write(piece);
        m_converted.clear();
        m_whole = m_converter.Convert(piece, m_converted) && m_whole;
        m_out.Write(m_converted);
    }
    void EndLine()
    {
        if (m_convert) {
            m_converted.clear();
            m_whole = m_converter.Finish(m_converted) && m_whole;
            m_out.Write(m_converted);
        }
        m_out.WriteLineEnd();
    }
    // Whether every character had its form in out's encoding.
    bool Whole() const { return m_whole; }

private:
    LineWriter& m_out;
    const bool m_convert;
    LineConverter m_converter;
    std::string m_converted;
    bool m_whole = true;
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

// What a data file's lines show as they are read: whether one is to be inserted (the first byte
// of each line that is no blank tells), NUL bytes, a marked file's characters that the ANSI code
// page cannot hold, an unmarked file's lines that read as UTF-8 where the code page is another.
class LineSurvey {
public:
    explicit LineSurvey(TextEncoding encoding)
        : m_unicode(IsUnicode(encoding)),
          m_lookForUtf8(!m_unicode && platform::AnsiCodePage() != platform::kUtf8CodePage),
          m_checkUtf8(encoding == TextEncoding::Utf8)
    {
    }

    void Piece(std::string_view piece)
    {
        if (!m_lineBegun) {
            const std::size_t first = piece.find_first_not_of(" \t\v\f\r");
            if (first != std::string_view::npos) {
                m_lineBegun = true;
                m_found.lineToInsert = m_found.lineToInsert || piece[first] != ';';
            }
        }
        if (m_found.notTextLine == 0 && piece.find('\0') != std::string_view::npos) m_found.notTextLine = m_line;
        if (m_lookForUtf8 || m_checkUtf8) m_utf8.Feed(piece);
        if (m_unicode && m_found.notInCodePageLine == 0) {
            m_scratch.clear();
            m_lineFits = m_toAnsi.Convert(piece, m_scratch) && m_lineFits;
        }
    }
    void EndLine()
    {
        if (m_lookForUtf8 && m_utf8.EndLine() && m_found.readsAsUtf8Line == 0) m_found.readsAsUtf8Line = m_line;
        // A file marked as UTF-8 must be UTF-8 throughout.
        if (m_checkUtf8 && !m_utf8.EndLineValid() && m_found.notTextLine == 0) m_found.notTextLine = m_line;
        if (m_unicode && m_found.notInCodePageLine == 0) {
            m_scratch.clear();
            if (!m_toAnsi.Finish(m_scratch) || !m_lineFits) m_found.notInCodePageLine = m_line;
            m_lineFits = true;
        }
        m_lineBegun = false;
        ++m_line;
    }
    // The text ended where it was no text of its encoding.
    void NotTextHere()
    {
        if (m_found.notTextLine == 0) m_found.notTextLine = m_line;
    }
    const DataFiles::Survey& Found() const { return m_found; }

private:
    const bool m_unicode;
    const bool m_lookForUtf8;
    const bool m_checkUtf8;
    DataFiles::Survey m_found;
    Utf8Look m_utf8;
    Utf8ToAnsi m_toAnsi;
    bool m_lineFits = true;
    std::string m_scratch;
    bool m_lineBegun = false;
    std::size_t m_line = 1;
};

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
    platform::File data;
    if (!data.OpenRead(path)) {
        const platform::DWORD error = platform::GetLastError();
        if (!platform::IsNotFoundError(error)) {
            FailWith(report, out, path, platform::ErrorText(error));
        } else {
            entry.state = State::Absent;
        }
        return 0;
    }
    std::string start;
    if (!ReadEncodingStart(data, start)) {
        FailWith(report, out, path, platform::ErrorText(platform::GetLastError()));
        return 0;
    }
    entry.encoding = DetectEncoding(start);
    return ReadLines(entry, data, std::move(start), path, out, report, ahead);
}

std::size_t DataFiles::ReadLines(Entry& entry, platform::File& data, std::string start, const std::string& path,
                                 LineWriter& out, FileReport& report, bool ahead)
{
    const TextEncoding encoding = entry.encoding;
    // UTF-32 is no text the program reads: nothing of it goes in (Notes tells, and the job fails
    // before it writes).
    const bool utf32 = encoding == TextEncoding::Utf32LE;
    EncodedLines write(out, IsUnicode(encoding), !ahead && IsUnicode(encoding) != IsUnicode(out.Encoding()));
    HeldWhileTheyFit lines(write, entry.state == State::Unread);
    LineSurvey survey(encoding);
    TextSource text(data, utf32 ? TextEncoding::Ansi : encoding, std::move(start));
    LineReader reader(text);
    std::size_t count = 0;
    while (!utf32 && reader.ReadLine([&](std::string_view piece) {
        survey.Piece(piece);
        lines.Piece(piece);
    })) {
        survey.EndLine();
        lines.EndLine();
        ++count;
    }
    if (utf32 || text.NotText()) {
        // Read no further, hold nothing: the job fails before it writes (Notes).
        survey.NotTextHere();
        entry.survey = survey.Found();
        entry.state = State::TooLarge;
        if (!ahead) FailWith(report, out, path, std::string(kNotText));
        return count;
    }
    // Half a data file would be a damaged rewrite: the INF file then stays as it was.
    if (reader.Failed()) {
        FailWith(report, out, path, platform::ErrorText(reader.Error()));
        return count;
    }
    entry.survey = survey.Found();
    if (!write.Whole()) FailWith(report, out, path, std::string(kLineNotInCodePage));
    if (!lines.Holding()) {
        entry.state = State::TooLarge;
        return count;
    }
    return Hold(entry, lines.Take(), count, path, out, report, ahead);
}

std::size_t DataFiles::Hold(Entry& entry, std::string text, std::size_t count, const std::string& path, LineWriter& out,
                            FileReport& report, bool ahead)
{
    entry.state = State::Held;
    entry.text = std::move(text);
    entry.lines = count;
    if (ahead) return count;
    const std::string* inForm = TextFor(entry, out.Encoding());
    if (!inForm) {
        FailWith(report, out, path, std::string(kLineNotInCodePage));
        return count;
    }
    out.Write(*inForm);
    return count;
}
