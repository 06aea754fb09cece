// Replacing the first occurrence of a marker in a line that arrives in pieces: the bytes written
// are those of the line with that occurrence replaced, wherever the pieces are cut.
#include "rewriter/text/LineWriter.h"
#include "rewriter/text/StreamSearch.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stream_search_test {
namespace {

// Each call builds its own file, writer and replacer, so no half-found match carries over from one
// way of cutting the line to the next. The views in pieces point into the caller's line, which has
// to outlive the call.
std::string Replaced(const std::vector<std::string_view>& pieces, std::string_view needle, std::string_view replacement)
{
    testfiles::TempDir dir;
    {
        platform::File file;
        EXPECT_TRUE(file.Create(dir / "out.txt"));
        LineWriter out(&file);
        StreamReplace replace(needle, replacement);
        for (const auto piece : pieces) replace.Feed(piece, out);
        // Tells the replacer that no piece follows. A started match, like the "640x480" at the end
        // of CutShort, has to be in the output as ordinary bytes after this.
        replace.EndLine(out);
        EXPECT_TRUE(out.Finish());
        EXPECT_TRUE(file.Close());
    }
    // A file that cannot be read shows up as a mismatch with this text instead of ending the test
    // with an exception.
    return testfiles::ReadFile(dir / "out.txt").value_or("(not written)");
}

std::string Repeated(std::string_view text, std::size_t times)
{
    std::string repeated;
    for (std::size_t i = 0; i < times; ++i) repeated += text;
    return repeated;
}

TEST(StreamReplace, ReplacesTheFirstOccurrenceWhereverThePiecesAreCut)
{
    struct Case {
        const char* name;
        std::string needle;
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {"ModeList", "640x480 ", "HKR,,Modes,,640x480 800x600 640x480 ", "HKR,,Modes,,<M>800x600 640x480 "},
        {"AtTheStart", "640x480 ", "640x480 a", "<M>a"},
        {"AtTheEnd", "640x480 ", "a 640x480 ", "a <M>"},
        {"NearMissesBefore", "640x480 ", "640x4801 x480 6640x480x 6640x480 640x480 ", "640x4801 x480 6640x480x 6<M>640x480 "},
        {"AnchorByteBeforeTheStart", "640x480 ", "x480 640x480 ", "x480 <M>"},
        {"CutShort", "640x480 ", "a 640x480", "a 640x480"},
        {"None", "640x480 ", "800x600 1024x768", "800x600 1024x768"},
        {"OnlyDigitsAndBlanks", "12 3", "112 312 3", "1<M>12 3"},
        {"AnchorRepeated", "axa", "axaxaxa", "<M>xaxa"},
        {"OneByte", "x", "abxx", "ab<M>x"},
        {"Empty", "640x480 ", "", ""},
        // Long enough for the search's blocks, the anchor and the byte after it often side by
        // side where the needle is not.
        {"LongLineEndingInIt", "640x480 ", Repeated("0x40 x4 ", 40) + "640x480 ", Repeated("0x40 x4 ", 40) + "<M>"},
        {"LongLineCutShort", "640x480 ", Repeated("0x40 x4 ", 40) + "640x480", Repeated("0x40 x4 ", 40) + "640x480"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view line = c.line;
        EXPECT_EQ(Replaced({line}, c.needle, "<M>"), c.expected) << "one piece";
        for (std::size_t cut = 0; cut <= line.size(); ++cut)
            EXPECT_EQ(Replaced({line.substr(0, cut), line.substr(cut)}, c.needle, "<M>"), c.expected) << "cut at " << cut;
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < line.size(); ++i) bytes.push_back(line.substr(i, 1));
        EXPECT_EQ(Replaced(bytes, c.needle, "<M>"), c.expected) << "byte by byte";
    }
}

}  // namespace
}  // namespace stream_search_test
