// The reader's copy functions (and its scan for a reading that only looks), which hand text over
// in runs straight from the read buffer:
// checked against the line rules worked out on whole strings, with markers, line ends and
// Ctrl-Z placed on and around the buffer's borders. And the writer, which takes large runs
// past its buffer: the bytes keep their order whatever the sizes.
#include "platform/platform.h"
#include "rewriter/text/LineReader.h"
#include "rewriter/text/LineWriter.h"
#include "rewriter/text/TextSource.h"
#include "tests/support/BufferSize.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace line_reader_test {
namespace {

constexpr std::size_t kBuffer = PooledBuffer::kDefaultSize;

// The text as the rewrite writes it, from the line rules alone: the text ends before the first
// Ctrl-Z; LF or CR LF ends a line and becomes CR LF; a lone CR is an ordinary byte; a last line
// without a line end gets one.
std::string Rewritten(const std::string& bytes)
{
    const std::string text = bytes.substr(0, bytes.find('\x1A'));
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            out += "\r\n";
        } else if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            ++i;
        } else {
            out += text[i];
        }
    }
    if (!text.empty() && text.back() != '\n') out += "\r\n";
    return out;
}

// A reader over a file holding the given bytes, read as 8-bit text. The files are made in one
// folder for the whole program, each removed with its reader: under Wine, a folder made and
// removed for each of the thousands of readers took longer than the readings.
class Reader {
public:
    explicit Reader(const std::string& bytes)
    {
        static const testfiles::TempDir folder;
        static unsigned made = 0;
        m_path = folder / ("t" + std::to_string(made++) + ".inf");
        testfiles::WriteFile(m_path, bytes);
        EXPECT_TRUE(m_file.OpenRead(m_path));
    }
    ~Reader()
    {
        m_file.Close();
        std::remove(m_path.c_str());
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    LineReader& operator*() { return m_lines; }
    LineReader* operator->() { return &m_lines; }

private:
    std::string m_path;
    platform::File m_file;
    TextSource m_source{m_file, TextEncoding::Ansi};
    LineReader m_lines{m_source};
};

// Collects what a copy function hands over.
struct Collected {
    std::string text;
    std::size_t pieces = 0;
    auto Sink()
    {
        return [this](std::string_view piece) {
            text.append(piece);
            ++pieces;
        };
    }
};

// What an InsertDataFile or WidenOnce stage reads: up to the marker, the rest of its line, and
// then (as the stages after the last) the rest of the text.
struct StageReading {
    bool found = false;
    std::string until, restOfLine, rest;
};

bool operator==(const StageReading& a, const StageReading& b)
{
    return a.found == b.found && a.until == b.until && a.restOfLine == b.restOfLine && a.rest == b.rest;
}

void PrintTo(const StageReading& r, std::ostream* os)
{
    const auto shown = [](const std::string& s) {
        if (s.size() <= 80) return ::testing::PrintToString(s);
        return ::testing::PrintToString(s.substr(0, 30)) + " ... " + ::testing::PrintToString(s.substr(s.size() - 40)) +
               " (" + std::to_string(s.size()) + " bytes)";
    };
    *os << "{found " << r.found << ", until " << shown(r.until) << ", rest of line " << shown(r.restOfLine)
        << ", rest " << shown(r.rest) << "}";
}

StageReading ReadStage(LineReader& in, std::string_view marker)
{
    StageReading r;
    Collected until, line, rest;
    r.found = in.CopyUntil(marker, until.Sink());
    if (r.found) in.CopyRestOfLine(line.Sink());
    in.CopyToEnd(rest.Sink());
    r.until = until.text;
    r.restOfLine = line.text;
    r.rest = rest.text;
    return r;
}

// The same worked out on the whole rewritten text: a marker holds no line end, so its first
// occurrence there is its first occurrence in the text.
StageReading ExpectedStage(const std::string& rewritten, std::string_view marker)
{
    StageReading r;
    const std::size_t at = rewritten.find(marker);
    r.found = at != std::string::npos;
    if (!r.found) {
        r.until = rewritten;
        return r;
    }
    const std::size_t after = at + marker.size();
    const std::size_t lineEnd = rewritten.find("\r\n", after) + 2;
    r.until = rewritten.substr(0, at);
    r.restOfLine = rewritten.substr(after, lineEnd - after);
    r.rest = rewritten.substr(lineEnd);
    return r;
}

// Every check on one text: the stage reading from the start, the same after the first line
// was read by ReadLine (as the rewrite does), and the whole text copied at once.
void CheckText(const std::string& text, std::string_view marker)
{
    const std::string rewritten = Rewritten(text);
    {
        Reader in(text);
        EXPECT_EQ(ReadStage(*in, marker), ExpectedStage(rewritten, marker));
        EXPECT_FALSE(in->Failed());
    }
    {
        Reader in(text);
        std::string first;
        in->ReadLine([&](std::string_view piece) { first.append(piece); });
        const std::size_t firstEnd = rewritten.empty() ? 0 : rewritten.find("\r\n") + 2;
        EXPECT_PRED_FORMAT2(testfiles::BytesEqual, rewritten.empty() ? "\r\n" : rewritten.substr(0, firstEnd),
                            first + "\r\n");
        EXPECT_EQ(ReadStage(*in, marker), ExpectedStage(rewritten.substr(firstEnd), marker)) << "after the first line";
    }
    {
        Reader in(text);
        Collected all;
        in->CopyToEnd(all.Sink());
        EXPECT_PRED_FORMAT2(testfiles::BytesEqual, rewritten, all.text) << "copied to the end";
    }
    // A reading that only looks gets the text as it stands, from the start and after the first
    // line, in runs never cut between a CR and an LF.
    const std::string asItStands = text.substr(0, text.find('\x1A'));
    for (const bool afterFirstLine : {false, true}) {
        SCOPED_TRACE(afterFirstLine ? "scanned after the first line" : "scanned from the start");
        Reader in(text);
        if (afterFirstLine) in->ReadLine([](std::string_view) {});
        std::string seen;
        in->ScanToEnd([&](std::string_view run) {
            EXPECT_FALSE(run.empty());
            EXPECT_FALSE(!seen.empty() && seen.back() == '\r' && run.front() == '\n') << "cut between CR and LF at " << seen.size();
            seen.append(run);
        });
        const std::size_t lf = asItStands.find('\n');
        const std::size_t from = !afterFirstLine ? 0 : lf == std::string::npos ? asItStands.size() : lf + 1;
        EXPECT_PRED_FORMAT2(testfiles::BytesEqual, asItStands.substr(from), seen);
        EXPECT_FALSE(in->Failed());
    }
}

// n bytes of lines: "L123\r\n" repeated, with the line end given, cut at n.
std::string Lines(std::size_t n, const std::string& lineEnd)
{
    std::string s;
    for (int i = 0; s.size() < n; ++i) s += "L" + std::to_string(i % 1000) + lineEnd;
    s.resize(n);
    return s;
}

struct Filler {
    const char* name;
    std::string lineEnd;  // empty: one long line
};

const Filler kFillers[] = {{"CrLfLines", "\r\n"}, {"LfLines", "\n"}, {"OneLongLine", ""}, {"LinesEndingInCrCrLf", "\r\r\n"}};

std::string Fill(const Filler& f, std::size_t n)
{
    return f.lineEnd.empty() ? std::string(n, 'p') : Lines(n, f.lineEnd);
}

// The borders are probed around a small buffer, on texts of a few hundred bytes, with every
// filler and marker; around the real buffer with one of each, to show that its size changes
// nothing.
constexpr std::size_t kSmallBuffer = 256;

struct BorderProbe {
    std::size_t buffer;
    std::vector<Filler> fillers;
    std::vector<std::string> markers;
};

std::vector<BorderProbe> BorderProbes()
{
    return {{kSmallBuffer, std::vector<Filler>(std::begin(kFillers), std::end(kFillers)), {"[Strings]", "640x480 "}},
            {kBuffer, {kFillers[0]}, {"[Strings]"}}};
}

TEST(LineReaderCopy, MarkerAtEveryOffsetAroundTheBufferBorders)
{
    // The first read fills the buffer; later reads keep the bytes that may begin a marker and
    // fill up after them, so the second border in the text lies a little before 2 * buffer.
    // The marker starts at every offset from just before a border to its first byte after it.
    for (const BorderProbe& probe : BorderProbes()) {
        const std::size_t buffer = probe.buffer;
        const ScopedBufferSize size(buffer);
        for (const std::string& marker : probe.markers) {
            for (const Filler& filler : probe.fillers) {
                std::vector<std::size_t> starts;
                for (std::size_t s = buffer - marker.size() - 2; s <= buffer + 1; ++s) starts.push_back(s);
                for (std::size_t s = 2 * buffer - 3 * marker.size(); s <= 2 * buffer + 1; ++s) starts.push_back(s);
                for (const std::size_t start : starts) {
                    SCOPED_TRACE("buffer of " + std::to_string(buffer) + ", " + filler.name + ", " + marker + " at " +
                                 std::to_string(start));
                    CheckText(Fill(filler, start) + marker + "tail\r\nnext\nlast", marker);
                }
            }
        }
    }
}

TEST(LineReaderCopy, MarkerAtTheFirstByteOfTheText)
{
    CheckText("[Strings]\r\nx\r\n", "[Strings]");
    CheckText("[Strings]", "[Strings]");
    CheckText("640x480 ", "640x480 ");
}

TEST(LineReaderCopy, NearMissesAcrossTheBorder)
{
    // All but the marker's last byte before the border, and a different byte after it; the real
    // marker follows later on the same line.
    for (const Filler& filler : kFillers) {
        SCOPED_TRACE(filler.name);
        const std::string text = Fill(filler, kBuffer - 8) + "[Strings" + "X [Strings] y\r\n";
        CheckText(text, "[Strings]");
    }
}

TEST(LineReaderCopy, LineEndsAtTheBufferBorders)
{
    // Text around the first border (the last byte of the first buffer is at buffer - 1) and
    // around the last byte of the second read.
    struct Case {
        const char* name;
        std::size_t at;      // where `around` starts
        std::string around;  // the bytes placed there
    };
    for (const BorderProbe& probe : BorderProbes()) {
        const std::size_t buffer = probe.buffer;
        const ScopedBufferSize size(buffer);
        const Case cases[] = {
            {"CrLastLfFirst", buffer - 1, "\r\nnext\r\n"},
            {"CrLastThenOtherByte", buffer - 1, "\rq\r\n"},
            {"CrLastAtEndOfText", buffer - 1, "\r"},
            {"TwoCrsAcrossBorderThenLf", buffer - 1, "\r\r\n"},
            {"CrCrLastLfFirst", buffer - 2, "\r\r\n"},
            {"LfLast", buffer - 1, "\nx\n"},
            {"LfFirst", buffer, "\nx\n"},
            {"LfAloneFirstAfterCrLf", buffer - 2, "\r\n\n\n"},
            {"CrLastLfFirstOfSecondRead", 2 * buffer - 1, "\r\nz"},
            {"CrLfAroundSecondBorder", 2 * buffer - 2, "\r\n\r\n"},
            {"LfAloneAroundSecondBorder", 2 * buffer - 2, "\n\n\n"},
            {"CrRunAcrossBorder", buffer - 5, "\r\r\r\r\r\r\r\r\r\n"},
        };
        for (const Case& c : cases) {
            for (const Filler& filler : probe.fillers) {
                SCOPED_TRACE("buffer of " + std::to_string(buffer) + ", " + c.name + ", " + filler.name);
                // Once with the marker after these bytes and once without it.
                CheckText(Fill(filler, c.at) + c.around + "[Strings] after\r\n", "[Strings]");
                CheckText(Fill(filler, c.at) + c.around, "[Strings]");
            }
        }
    }
}

TEST(LineReaderCopy, CtrlZEndsTheText)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"InsideARunBeforeTheMarker", "a\r\nb\r\nc\x1A[Strings]\r\nd\r\n"},
        {"AfterALineEnd", "a\r\n\x1A[Strings]\r\n"},
        {"RightAfterTheMarker", "a\r\n[Strings]\x1A tail\r\n"},
        {"InsideTheMarker", "a\r\n[Stri\x1Angs]\r\n"},
        {"FirstByte", "\x1A[Strings]\r\n"},
        {"AfterCrAtTheBorder", Lines(kBuffer - 1, "\r\n") + "\r\x1A\n[Strings]\r\n"},
        {"FirstByteOfTheSecondRead", Lines(kBuffer, "\r\n") + "\x1A[Strings]\r\n"},
        {"LastByteOfTheFirstRead", Lines(kBuffer - 1, "\n") + "\x1A" + "[Strings]\r\n"},
        {"InTheSecondBufferAfterTheMarker", Lines(kBuffer + 100, "\r\n") + "[Strings] x\r\ny\x1A" "z\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckText(c.text, "[Strings]");
    }
}

TEST(LineReaderCopy, TextReadAgainEndsAtTheSameCtrlZ)
{
    // A text read to its end and then again from the start (the reading before a rewrite, then
    // the rewrite) ends at the first Ctrl-Z both times, wherever it lies against the borders of
    // the reads; a reading that stopped short tells the next one nothing.
    const std::size_t buffer = PooledBuffer::kMinSize;
    const ScopedBufferSize size(buffer);
    const std::string body = Lines(4 * buffer, "\r\n");
    for (std::size_t at = 0; at <= body.size(); ++at) {
        for (const std::string& text : {body.substr(0, at) + "\x1A" + body.substr(at), body.substr(0, at) + "\x1A\x1A" + body.substr(at),
                                        body.substr(0, at)}) {
            SCOPED_TRACE("Ctrl-Z at " + std::to_string(at) + " of " + std::to_string(text.size()));
            const std::string rewritten = Rewritten(text);
            Reader in(text);
            ASSERT_TRUE(in->ReadLine([](std::string_view) {}) || text.empty() || text[0] == '\x1A');
            ASSERT_TRUE(in->Rewind());
            for (int pass = 0; pass < 3; ++pass) {
                Collected scanned, copied;
                in->ScanToEnd(scanned.Sink());
                EXPECT_EQ(scanned.text, text.substr(0, text.find('\x1A'))) << "scan " << pass;
                ASSERT_TRUE(in->Rewind());
                in->CopyToEnd(copied.Sink());
                EXPECT_PRED_FORMAT2(testfiles::BytesEqual, rewritten, copied.text) << "copy " << pass;
                ASSERT_TRUE(in->Rewind());
            }
        }
    }
}

TEST(LineReaderCopy, UpToAnOffsetThenTheRest)
{
    // Copying up to an offset stops there, wherever it lies against the buffer's borders, and
    // the rest follows as if the text had been copied in one.
    const ScopedBufferSize size(PooledBuffer::kMinSize);
    const std::string base = Lines(3 * PooledBuffer::kMinSize, "\r\n");
    std::string lf;
    for (std::size_t i = 0; i < base.size(); ++i)
        if (base[i] != '\r' || i % 3 == 0) lf += base[i];
    for (const std::string& text : {base, lf, lf + "tail", lf + "\x1A" + "after"}) {
        const std::string end = text.substr(0, text.find('\x1A'));
        for (std::size_t to = 0; to <= end.size() + 1; ++to) {
            if (to > 0 && to < end.size() && end[to - 1] == '\r' && end[to] == '\n') continue;
            SCOPED_TRACE("up to " + std::to_string(to) + " of " + std::to_string(end.size()));
            Reader in(text);
            Collected first, rest;
            in->CopyUpTo(to, first.Sink());
            EXPECT_EQ(in->Offset(), std::min(to, end.size()));
            const std::string prefix = end.substr(0, to);
            std::string expected = Rewritten(prefix);
            if (!prefix.empty() && prefix.back() != '\n') expected.resize(expected.size() - 2);  // no line end given yet
            if (to > end.size()) expected = Rewritten(end);
            EXPECT_PRED_FORMAT2(testfiles::BytesEqual, expected, first.text);
            in->CopyToEnd(rest.Sink());
            EXPECT_PRED_FORMAT2(testfiles::BytesEqual, Rewritten(text), first.text + rest.text);
        }
    }
}

TEST(LineReaderCopy, TextEndedPassesNothingMore)
{
    // A stage that ran to the end of the text leaves nothing for the stages after it.
    Reader in("a\r\nb");
    Collected first, second, line, rest;
    EXPECT_FALSE(in->CopyUntil("[Strings]", first.Sink()));
    EXPECT_EQ(first.text, "a\r\nb\r\n");
    EXPECT_FALSE(in->CopyUntil("a", second.Sink()));
    in->CopyRestOfLine(line.Sink());
    in->CopyToEnd(rest.Sink());
    EXPECT_EQ(second.pieces + line.pieces + rest.pieces, 0u);
    EXPECT_FALSE(in->ReadLine([](std::string_view) {}));
}

TEST(LineReaderCopy, EmptyTextPassesNothing)
{
    Reader in("");
    Collected all;
    EXPECT_FALSE(in->CopyUntil("[Strings]", all.Sink()));
    in->CopyToEnd(all.Sink());
    EXPECT_EQ(all.pieces, 0u);
}

TEST(LineReaderCopy, CompleteLinesPassInRunsNotLineByLine)
{
    // Lines that already end in CR LF go over many at a time, whole buffers of them.
    const std::string text = Lines(5 * kBuffer / 2, "\r\n");
    Reader in(text);
    Collected all;
    in->CopyToEnd(all.Sink());
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual, text, all.text);
    EXPECT_LE(all.pieces, 4u);
}

// With small buffers, many texts: line ends of both kinds, lone CRs, Ctrl-Z and the marker on
// and around every border of the reads and of the runs the copy functions stage (lines that end
// in an LF alone are handed over from a staging buffer with their CR added). The runs are never
// cut between a CR and its LF, and LF lines pass many at a time, not line by line.
TEST(LineReaderCopy, SmallBuffersAndLfLinesAtEveryBorder)
{
    std::mt19937 random(1231);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (const std::size_t buffer : {PooledBuffer::kMinSize, std::size_t{200}}) {
        const ScopedBufferSize size(buffer);
        for (int n = 0; n < 400; ++n) {
            static const char* const parts[] = {"a", "bc", "line of text", " ", "\n", "\n", "\n", "\r\n", "\r",
                                                "\r\r\n", "[Strings]", "[Strings", "\n\n"};
            std::string text;
            const std::size_t length = pick(6 * buffer);
            while (text.size() < length) text += parts[pick(sizeof parts / sizeof *parts)];
            if (pick(8) == 0) text.insert(pick(text.size() + 1), 1, '\x1A');
            SCOPED_TRACE("buffer " + std::to_string(buffer) + ", text " + std::to_string(n) + ": " +
                         ::testing::PrintToString(text));
            CheckText(text, "[Strings]");
            Reader in(text);
            std::vector<std::string> runs;
            in->CopyToEnd([&](std::string_view run) { runs.emplace_back(run); });
            for (std::size_t i = 0; i < runs.size(); ++i) {
                EXPECT_FALSE(runs[i].empty());
                if (i > 0 && !runs[i].empty()) {
                    EXPECT_FALSE(runs[i - 1].back() == '\r' && runs[i].front() == '\n') << "cut between CR and LF, run " << i;
                }
            }
        }
        // Short LF lines (of 5 or 6 bytes) pass many at a time, not one or two runs a line.
        const std::string lines = Lines(20 * buffer, "\n");
        Reader in(lines);
        Collected all;
        in->CopyToEnd(all.Sink());
        EXPECT_PRED_FORMAT2(testfiles::BytesEqual, Rewritten(lines), all.text);
        const auto count = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
        EXPECT_LE(all.pieces, count / 4) << "LF lines passed in " << all.pieces << " runs for " << count << " lines";
    }
}

// ---- LineWriter ---------------------------------------------------------------------------

// Small pieces are buffered, large ones written past the buffer; sizes around both limits
// (the buffer's size and the size from which a piece goes past it).
void CheckWriterKeepsTheOrder(std::size_t buffer)
{
    const std::size_t direct = std::min(LineWriter::kDirectWrite, buffer);
    const std::size_t sizes[] = {1, direct - 1, direct, 3, buffer - 2, buffer, buffer + 1, direct - 1,
                                 direct - 1, direct - 1, 2, 3 * buffer, 0, 5};
    testfiles::TempDir dir;
    std::string expected;
    {
        platform::File file;
        ASSERT_TRUE(file.Create(dir / "out.inf"));
        LineWriter out(&file);
        char next = 'a';
        for (const std::size_t size : sizes) {
            std::string piece(size, next);
            if (size > 1) piece.back() = '|';
            next = next == 'z' ? 'a' : static_cast<char>(next + 1);
            out.Write(piece);
            expected += piece;
        }
        EXPECT_TRUE(out.Finish());
        EXPECT_TRUE(file.Close());
    }
    const auto written = testfiles::ReadFile(dir / "out.inf");
    ASSERT_TRUE(written);
    EXPECT_TRUE(*written == expected) << "the written bytes differ (" << written->size() << " bytes, expected "
                                      << expected.size() << ")";
}

TEST(LineWriterRuns, BytesKeepTheirOrderWhateverTheSizes)
{
    CheckWriterKeepsTheOrder(kBuffer);
    // A buffer smaller than the size from which pieces go past it.
    for (const std::size_t small : {PooledBuffer::kMinSize, std::size_t{1000}}) {
        SCOPED_TRACE("buffer of " + std::to_string(small));
        const ScopedBufferSize size(small);
        CheckWriterKeepsTheOrder(small);
    }
}

// The first bytes of a file, read once for its encoding, are handed out first; the file fills
// the rest of the same read, so the reader's buffers end where they would had the file been
// read from its start (the tests above place text around those borders).
TEST(TextSourceStart, FillsTheReadFromTheFileAfterTheFirstBytes)
{
    struct Case {
        const char* name;
        std::size_t fileSize;
        std::size_t startSize;  // bytes read before the text source takes over
        std::string mark;       // the byte-order mark at the file's start
        TextEncoding encoding;
    };
    const Case cases[] = {
        {"LongerThanTwoBuffers", 2 * kBuffer + 100, 16 * 1024, "", TextEncoding::Ansi},
        {"StartIsTheWholeFile", 2000, 2000, "", TextEncoding::Ansi},
        {"StartIsTheMarkAlone", 2 * kBuffer, 3, "\xEF\xBB\xBF", TextEncoding::Utf8},
        {"NothingReadBefore", kBuffer + 1, 0, "", TextEncoding::Ansi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text(c.fileSize - c.mark.size(), '\0');
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
        testfiles::TempDir dir;
        testfiles::WriteFile(dir / "t.inf", c.mark + text);
        platform::File file;
        ASSERT_TRUE(file.OpenRead(dir / "t.inf"));
        std::string start(c.startSize, '\0');
        std::size_t got = 0;
        while (got < start.size()) {
            const auto n = file.Read(&start[got], start.size() - got);
            ASSERT_GT(n, 0);
            got += static_cast<std::size_t>(n);
        }
        TextSource source(file, c.encoding, start);
        std::vector<char> buffer(kBuffer);
        std::string read;
        std::vector<std::ptrdiff_t> sizes;
        for (;;) {
            const auto n = source.Read(buffer.data(), buffer.size());
            ASSERT_GE(n, 0);
            sizes.push_back(n);
            if (n == 0) break;
            read.append(buffer.data(), static_cast<std::size_t>(n));
        }
        EXPECT_TRUE(read == text) << read.size() << " bytes read of " << text.size();
        // Every read but the last two is a whole buffer (a regular file gives what is asked).
        ASSERT_GE(sizes.size(), 2u);
        for (std::size_t i = 0; i + 2 < sizes.size(); ++i) EXPECT_EQ(sizes[i], static_cast<std::ptrdiff_t>(kBuffer)) << i;
        EXPECT_EQ(source.Read(buffer.data(), buffer.size()), 0) << "a read after the end";
        // Back to the start: the same text again, now from the file.
        ASSERT_TRUE(source.Rewind());
        const auto again = source.Read(buffer.data(), buffer.size());
        ASSERT_GT(again, 0);
        EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(again)), text.substr(0, static_cast<std::size_t>(again)));
    }
}

}  // namespace
}  // namespace line_reader_test
