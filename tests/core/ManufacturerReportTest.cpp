// The classic rewrite's report of a [Manufacturer] section while the text is copied in runs of
// lines: the header's line in the first line, after each stage's marker, on a marker's line,
// in other cases and near misses, with CR LF and LF line ends, and placed at every offset
// around the borders of the file's reads (the first fills the reader's buffer; the next fills it
// again after the bytes it keeps).
#include "rewriter/report/JobReport.h"
#include "rewriter/text/LineReader.h"
#include "rewriter/job/RewriteFolder.h"
#include "tests/support/BufferSize.h"
#include "tests/support/InfFixtures.h"
#include "tests/support/ReferenceRewrite.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace manufacturer_report_test {
namespace {

using testfiles::kOldSigLine;

struct Inf {
    std::string description;
    std::string bytes;
};

// A dry run over the files (and the data files), which changes nothing: what the report says
// of each, by file name.
std::map<std::string, bool> ReportedManufacturer(const std::vector<Inf>& infs, const std::string& mfg = "M1\r\n")
{
    const testfiles::ProgramFolder program({mfg, std::string("C1\r\n"), std::string("S1\r\n")});
    testfiles::TempDir package;
    for (std::size_t i = 0; i < infs.size(); ++i) testfiles::WriteFile(package / ("f" + std::to_string(i) + ".inf"), infs[i].bytes);
    JobOptions options{RuleOption::Classic};
    options.dryRun = true;
    const JobReport report = RunRewriteJob(package.Path(), options);
    EXPECT_EQ(report.result, JobResult::Completed);
    std::map<std::string, bool> reported;
    for (const FileReport& file : report.files) {
        EXPECT_EQ(file.fate, FileFate::Rewritten) << file.path;
        reported[file.path.substr(file.path.find_last_of("/\\") + 1)] = file.hasManufacturer;
    }
    return reported;
}

void ExpectReported(const std::vector<Inf>& infs, const std::vector<bool>& expected)
{
    const auto reported = ReportedManufacturer(infs);
    ASSERT_EQ(reported.size(), infs.size());
    for (std::size_t i = 0; i < infs.size(); ++i) {
        const auto it = reported.find("f" + std::to_string(i) + ".inf");
        ASSERT_NE(it, reported.end()) << infs[i].description;
        EXPECT_EQ(it->second, expected[i]) << infs[i].description;
    }
}

std::string Utf16LE(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    for (const char c : ascii) out += std::string{c, '\0'};
    return out;
}

TEST(ManufacturerReport, Golden)
{
    const std::string allMarkers = "[NVIDIA.Mfg]\r\n640x480 \r\n[nv_ClearRegistrySwitches]\r\n[Strings]\r\n";
    const std::string longPad(3 * PooledBuffer::kDefaultSize, 'f');
    struct Case {
        const char* name;
        std::string inf;
        bool expected;
        bool referenceApplies = true;  // 8-bit text the reference reads
    };
    const Case cases[] = {
        {"FirstLine", "[Manufacturer]\r\nx\r\n", true},
        {"FirstLineAfterBlanksLf", " \t[manufacturer]\nx", true},
        {"FirstLineOnly", "[MANUFACTURER]", true},
        {"SecondLine", "x\r\n[Manufacturer]\r\n", true},
        {"FirstLineLongerThanHeldIsReadAgain", "[Manufacturer]" + longPad + "\r\n[NVIDIA.Mfg]\r\nx\r\n", true},
        {"LongFirstLineNoHeader", "x[Manufacturer]" + longPad + "\r\n[NVIDIA.Mfg]\r\nx\r\n", false},
        {"AfterAnOldSignatureLine", kOldSigLine + "[Manufacturer]\r\n", true},
        {"BeforeAnyMarker", "h\r\nk = v\r\n[Manufacturer]\r\nz\r\n", true},
        {"RightAfterAMarkerLine", "h\r\n[NVIDIA.Mfg]\r\n[Manufacturer]\r\n", true},
        {"WhileWidening", "h\r\n[NVIDIA.Mfg]\r\nk\r\n [Manufacturer] ; c\r\n640x480 \r\n", true},
        {"AfterTheLastStagesMarker", "h\r\n" + allMarkers + "x\r\n[Manufacturer]\r\n", true},
        {"AfterTheLastMarkerLastLineWithoutLineEnd", "h\r\n" + allMarkers + "[manufacturer]", true},
        {"HeaderLineHoldsAMarker", "h\r\n[Manufacturer] [NVIDIA.Mfg]\r\n", true},
        {"HeaderLineHoldsTheMode", "h\r\n[NVIDIA.Mfg]\r\n[Manufacturer] 640x480 \r\n", true},
        {"AfterAMarkerOnItsLine", "h\r\n[Strings] [Manufacturer]\r\n", false},
        // What replaces the mode, and a marker, are part of the line as it was read.
        {"ModeInsideTheName", "h\r\n[NVIDIA.Mfg]\r\n[M640x480 anufacturer]\r\n", false},
        {"MarkerInsideTheName", "h\r\n[NVIDIA.Mfg]\r\n640x480 \r\n[nv_ClearRegistrySwitches]\r\n[M[Strings]anufacturer]\r\n",
         false},
        {"AfterTheModeOnItsLine", "h\r\n[NVIDIA.Mfg]\r\n640x480 [Manufacturer]\r\n", false},
        {"LoneCrBeforeIt", "h\r\nx\r[Manufacturer]\r\n", false},
        {"CrAtTheLineStart", "h\n\r[Manufacturer]\n", true},
        {"BlankInsideTheBrackets", "h\r\n[ Manufacturer]\r\n", false},
        {"NoClosingBracket", "h\r\n[Manufacturer\r\n]\r\n", false},
        {"LongerName", "h\r\n[Manufacturers]\r\n", false},
        {"PartOfItOnTheLineBefore", "h\n[Manu\n[Manufacturer]\n", true},
        {"Comment", "h\r\n; [Manufacturer]\r\n", false},
        {"AfterCtrlZ", "h\r\nx\r\n\x1A[Manufacturer]\r\n", false},
        {"CtrlZInsideIt", "h\r\n[Manufac\x1Aturer]\r\n", false},
        {"Utf8Mark", "\xEF\xBB\xBF[Manufacturer]\r\n", true},
        // A line that continues an entry is no header, as the INF parser reads it.
        {"ContinuedLine", "h\r\nk = a, \\\r\n[Manufacturer]\r\n", false},
        {"ContinuedFirstLine", "k = a \\ ; c\r\n[Manufacturer]\r\n", false},
        {"ContinuedAcrossAMarker", "h\r\n[NVIDIA.Mfg]\r\nk = \\\r\n[Manufacturer]\r\n", false},
        {"ContinuationEndedBefore", "h\r\nk = a \\\r\n b\r\n[Manufacturer]\r\n", true},
        {"BackslashInsideQuotes", "h\r\nk = \"a\\\"\r\n[Manufacturer]\r\n", true},
        {"HardwareIdBackslash", "h\r\n%d% = s, PCI\\VEN_10DE\r\n[Manufacturer]\r\n", true},
        {"Utf16", Utf16LE("h\r\n[NVIDIA.Mfg]\r\n[Manufacturer]\r\n"), true, false},
        {"Utf16Without", Utf16LE("h\r\n[NVIDIA.Mfg]\r\n[Manufacturer\r\n"), false, false},
    };
    std::vector<Inf> infs;
    std::vector<bool> expected;
    for (const Case& c : cases) {
        if (c.referenceApplies) {
            EXPECT_EQ(testfiles::ReferenceHasManufacturer(c.inf), c.expected) << c.name << ": the reference";
        }
        infs.push_back({c.name, c.inf});
        expected.push_back(c.expected);
    }
    ExpectReported(infs, expected);
}

// The classic rule's report and the models rule's reader of [Manufacturer] read the same text
// alike, continued lines included.
TEST(ManufacturerReport, ClassicAndModelsRulesAgree)
{
    const std::vector<std::string> texts = {
        "h\r\n[Manufacturer]\r\n%M% = D\r\n",
        "h\r\nk = a, \\\r\n[Manufacturer]\r\n%M% = D\r\n",
        "h\r\nk = a \\ ; c\n  [Manufacturer]\n",
        "h\r\nk = \"a \\\r\n[Manufacturer]\r\n",
        "h\r\nk = a \\\r\n\r\n[Manufacturer]\r\n",
        "h\r\n; c \\\r\n[Manufacturer]\r\n",
        "[NVIDIA.Mfg]\r\nk = a \\\r\n b \\\r\n[Manufacturer]\r\n[x]\r\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        testfiles::ProgramFolder program{testfiles::kOneLineData};
        testfiles::TempDir package;
        testfiles::WriteFile(package / "f.inf", text);
        JobOptions classic{RuleOption::Classic};
        classic.dryRun = true;
        JobOptions models = classic;
        models.rule = RuleOption::Models;
        const JobReport byClassic = RunRewriteJob(package.Path(), classic);
        const JobReport byModels = RunRewriteJob(package.Path(), models);
        ASSERT_EQ(byClassic.files.size(), 1u);
        ASSERT_EQ(byModels.files.size(), 1u);
        EXPECT_EQ(byClassic.files[0].hasManufacturer, testfiles::ReferenceHasManufacturer(text));
        EXPECT_EQ(byModels.files[0].hasManufacturer, byClassic.files[0].hasManufacturer);
        EXPECT_EQ(byModels.files[0].rule == RuleKind::Models, byModels.files[0].hasManufacturer);
    }
}

TEST(ManufacturerReport, NeverFromADataFilesLines)
{
    const auto reported = ReportedManufacturer({{"marker", "h\r\n[NVIDIA.Mfg]\r\nx\r\n"}}, "[Manufacturer]\r\n");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_FALSE(reported.begin()->second);
}

// The header's line (or a near miss of it) starts at every offset from just before a border of
// the reads to just after it: its blanks, its "[" and its name meet the border at every byte.
// It comes while the first stage looks for its marker, while the mode is looked for, and after
// every marker, with each kind of line end.
std::vector<Inf> PlacedAroundBorders(std::size_t border, std::size_t before, std::size_t after,
                                     const std::vector<std::string>& lines, std::vector<bool>* expected)
{
    struct Context {
        const char* name;
        std::string text;
    };
    const Context contexts[] = {
        {"FirstStage", ""},
        {"Widening", "[NVIDIA.Mfg]\r\n"},
        {"AfterEveryMarker", "[NVIDIA.Mfg]\r\n640x480 \r\n[nv_ClearRegistrySwitches]\r\n[Strings]\r\n"},
    };
    std::vector<Inf> infs;
    for (const Context& context : contexts) {
        for (const std::string lineEnd : {"\r\n", "\n", "\r\r\n"}) {
            for (const std::string& line : lines) {
                for (std::size_t at = border - before; at <= border + after; ++at) {
                    std::string inf = "h" + lineEnd + context.text;
                    // A comment line that ends just before `at`.
                    inf += ";" + std::string(at - inf.size() - 1 - lineEnd.size(), 'p') + lineEnd;
                    inf += line + lineEnd + "z" + lineEnd;
                    const std::string description = std::string(context.name) + ", line end " +
                                                    ::testing::PrintToString(lineEnd) + ", " +
                                                    ::testing::PrintToString(line) + " at " + std::to_string(at);
                    expected->push_back(testfiles::ReferenceHasManufacturer(inf));
                    infs.push_back({description, std::move(inf)});
                }
            }
        }
    }
    return infs;
}

// The borders are probed around small buffers, on texts of a few hundred bytes: the reads and
// what they keep do not depend on the buffer's size. A few placings at the real size show that.
constexpr std::size_t kSmallBuffer = 512;

void ExpectAroundTheFirstReadsBorder(std::size_t buffer, std::size_t before, std::size_t after,
                                     const std::vector<std::string>& lines, std::size_t found)
{
    SCOPED_TRACE("buffer of " + std::to_string(buffer));
    const ScopedBufferSize size(buffer);
    std::vector<bool> expected;
    const std::vector<Inf> infs = PlacedAroundBorders(buffer, before, after, lines, &expected);
    // The reference tells the header's lines from the near misses.
    ASSERT_EQ(std::count(expected.begin(), expected.end(), true), static_cast<std::ptrdiff_t>(infs.size() * found / lines.size()));
    ExpectReported(infs, expected);
}

TEST(ManufacturerReport, AroundTheFirstReadsBorder)
{
    const std::vector<std::string> lines = {"[Manufacturer]", "  \t[manufacturer] ; c", "\r[MANUFACTURER]",
                                            "[ Manufacturer]", "x[Manufacturer]", "[Manufacturers]",
                                            "[Manufacturer"};
    ExpectAroundTheFirstReadsBorder(kSmallBuffer, 24, 2, lines, 3);
    ExpectAroundTheFirstReadsBorder(PooledBuffer::kDefaultSize, 2, 1, {"[Manufacturer]", "[Manufacturers]"}, 1);
}

TEST(ManufacturerReport, AroundTheSecondReadsBorder)
{
    // The second read fills the buffer after the bytes kept for a marker (up to its size less
    // one, and a CR): its border lies up to some 30 bytes before twice the buffer's size.
    const ScopedBufferSize size(kSmallBuffer);
    std::vector<bool> expected;
    const std::vector<Inf> infs = PlacedAroundBorders(2 * kSmallBuffer, 48, 2, {" [Manufacturer]"}, &expected);
    ASSERT_EQ(std::count(expected.begin(), expected.end(), false), 0);
    ExpectReported(infs, expected);
}

}  // namespace
}  // namespace manufacturer_report_test
