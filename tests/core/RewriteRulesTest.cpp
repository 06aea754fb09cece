// Byte-exact rewrite of one INF file: golden rows of input, data files and expected output.
#include "rewriter/text/LineReader.h"
#include "rewriter/report/Messages.h"
#include "rewriter/job/RewriteFolder.h"
#include "tests/support/ReferenceRewrite.h"
#include "tests/support/ReferenceModelsRewrite.h"
#include "tests/support/SingleFileJob.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rewrite_rules_test {
namespace {

using namespace std::string_literals;

using testfiles::kSigLine;
using testfiles::kOldSigLine;

// Data files unless a row says otherwise: two lines, one line, one line.
const std::string kMfg = "M1\r\nM2\r\n";
const std::string kCrs = "C1\r\n";
const std::string kStr = "S1\r\n";

// Rows are brace-initialised in field order, so a row of three values keeps the default data files
// and a fourth value replaces only mfg. An absent optional and an empty string are different
// inputs: the first stands for a missing data file, the second for one with no bytes.
struct RewriteCase {
    const char* name;
    std::string inf;
    std::string expected;
    std::optional<std::string> mfg = kMfg;
    std::optional<std::string> crs = kCrs;
    std::optional<std::string> strings = kStr;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RewriteCase. It keeps failure output to the row's name instead of a dump of the object.
void PrintTo(const RewriteCase& c, std::ostream* os)
{
    *os << c.name;
}

testfiles::DataFiles DataOf(const RewriteCase& c)
{
    // The order mfg, crs, strings must match the fields of DataFiles, as the aggregate is filled
    // by position and a swap of these like-typed values would still compile.
    return {c.mfg, c.crs, c.strings};
}

// Built from the three constants above, which have to come first: within one source file,
// namespace-scope objects are initialised in order of definition.
const testfiles::DataFiles kData{kMfg, kCrs, kStr};

// Rewrites a folder holding only x.inf, as the dialog runs a job.
testfiles::SingleFileOutcome RewriteSingle(const std::string& inf, const testfiles::DataFiles& data = kData)
{
    return testfiles::RewriteSingleFileShown(inf, data);
}

// Both TEST_P bodies below run for each row of the four instantiations Stages, LineEnds, DataFiles
// and FirstLine. A new row therefore has to hold in the classic run, in a second run over its own
// output, and in models mode.
class RewriteRules : public ::testing::TestWithParam<RewriteCase> {};

// The second half feeds the output back in with the same data files. Were the signature in the
// first line not recognised there, the markers would be found again and M1, M2, C1 and S1 would be
// inserted twice.
TEST_P(RewriteRules, ProducesExactBytes)
{
    const auto& c = GetParam();
    const auto outcome = RewriteSingle(c.inf, DataOf(c));
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.messages.empty());
    EXPECT_EQ(outcome.files, std::vector<std::string>{"x.inf"}) << "no temporary file stays behind";
    // ASSERT rather than EXPECT, because the next line dereferences the optional and has to be
    // unreachable when no file came back.
    ASSERT_TRUE(outcome.bytes.has_value());
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual, c.expected, *outcome.bytes);

    // A second run leaves the rewritten file exactly as it is.
    const auto again = RewriteSingle(*outcome.bytes, DataOf(c));
    EXPECT_TRUE(again.ok);
    ASSERT_TRUE(again.bytes.has_value());
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual, *outcome.bytes, *again.bytes);
}

// None of the rows has a [Manufacturer] section: models mode takes the classic rules for each.
TEST_P(RewriteRules, ModelsModeWithoutManufacturerIsTheSame)
{
    const auto& c = GetParam();
    JobOptions options;
    options.rule = RuleOption::Models;
    const auto outcome = testfiles::RewriteSingleFile(c.inf, DataOf(c), options);
    // Guards the files[0] accesses below; an empty report ends the test here instead of indexing
    // past the end.
    ASSERT_EQ(outcome.report.files.size(), 1u);
    if (!testfiles::ReferenceHasLineToInsert(DataOf(c).mfg)) {
        // Unlike the classic rule, the models rule writes nothing when mfg.dat gives no line.
        EXPECT_EQ(outcome.report.result, JobResult::Failed);
        EXPECT_EQ(outcome.report.files[0].failedEntry, FailedEntry::DataFileRefused);
        // Comparing the optional with a string is false when it is empty, so this checks both that
        // the file still exists and that its bytes are untouched.
        EXPECT_EQ(outcome.bytes, c.inf);
        return;
    }
    EXPECT_EQ(outcome.report.result, JobResult::Completed);
    EXPECT_FALSE(outcome.report.files[0].hasManufacturer);
    // The option asks for Models, yet the report must name the rule really applied. Without a
    // [Manufacturer] section that is Classic, which is why c.expected serves for both modes.
    EXPECT_EQ(outcome.report.files[0].rule, RuleKind::Classic);
    ASSERT_TRUE(outcome.bytes.has_value());
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual, c.expected, *outcome.bytes);
}

// The first Modes line holds "640x480 " twice and a second Modes line follows, so the example
// shows that one replacement is made per file, not one per match or per line. WithLineEnds also
// derives the LF and lone-CR inputs from this text.
const std::string kExampleInf =
    "; display setup\r\n"
    "[NVIDIA.Mfg]\r\n"
    "HKR,,Example1\r\n"
    "HKR,,Modes,,640x480 800x600 640x480 1024x768\r\n"
    "HKR,,Modes,,640x480 1024x768\r\n"
    "[nv_ClearRegistrySwitches]\r\n"
    "HKR,,Example2\r\n"
    "[Strings]\r\n"
    "Example=Sample\r\n";

// The inserted lines follow their marker line directly, and the new mode goes in front of the
// first "640x480 ". This text is also an input: the AlreadyRewritten case expects it to come
// through unchanged.
const std::string kExampleOut = kSigLine +
                                "; display setup\r\n"
                                "[NVIDIA.Mfg]\r\n"
                                "M1\r\nM2\r\n"
                                "HKR,,Example1\r\n"
                                "HKR,,Modes,,1400x1050 640x480 800x600 640x480 1024x768\r\n"
                                "HKR,,Modes,,640x480 1024x768\r\n"
                                "[nv_ClearRegistrySwitches]\r\n"
                                "C1\r\n"
                                "HKR,,Example2\r\n"
                                "[Strings]\r\n"
                                "S1\r\n"
                                "Example=Sample\r\n";

using testfiles::WithLineEnds;

// The stages run in a fixed order: [NVIDIA.Mfg], the mode text with its trailing blank,
// [nv_ClearRegistrySwitches], [Strings]. One line can complete one stage at most, and the next
// stage starts looking on the following line. In ModeStageTestsBeforeWriting the mode shares its
// line with the switches marker, so that marker is used up unseen and C1 is not inserted. In
// NoModeTextEndsTheInsertions the mode stage is never completed, so both later markers are copied
// without C1 or S1.
INSTANTIATE_TEST_SUITE_P(
    Stages, RewriteRules,
    ::testing::Values(
        RewriteCase{"WorkedExample", kExampleInf, kExampleOut},
        RewriteCase{"EmptyFileBecomesSignatureAndEmptyLine", "", kSigLine + "\r\n"},
        RewriteCase{"NoMfgMarkerCopiesEverything", "A 640x480 \n[nv_ClearRegistrySwitches]\n[Strings]\nB",
                    kSigLine + "A 640x480 \r\n[nv_ClearRegistrySwitches]\r\n[Strings]\r\nB\r\n"},
        RewriteCase{"FirstLineIsNeverTestedForMarkers", "[NVIDIA.Mfg] 640x480 \r\nX\r\n[NVIDIA.Mfg]\r\n640x480 \r\n",
                    kSigLine + "[NVIDIA.Mfg] 640x480 \r\nX\r\n[NVIDIA.Mfg]\r\nM1\r\nM2\r\n1400x1050 640x480 \r\n"},
        RewriteCase{"ModeBeforeOrOnMfgLineStays", "h\r\nA 640x480 \r\n[NVIDIA.Mfg] 640x480 \r\nB 640x480 x\r\n",
                    kSigLine + "h\r\nA 640x480 \r\n[NVIDIA.Mfg] 640x480 \r\nM1\r\nM2\r\nB 1400x1050 640x480 x\r\n"},
        RewriteCase{"ModeWithoutBlankIsNotTheModeText", "h\r\n[NVIDIA.Mfg]\r\nX 640x480\r\nY 640x480 \r\nZ 640x480 \r\n",
                    kSigLine + "h\r\n[NVIDIA.Mfg]\r\nM1\r\nM2\r\nX 640x480\r\nY 1400x1050 640x480 \r\nZ 640x480 \r\n"},
        RewriteCase{"OnlyFirstModeOfLineReplaced", "h\r\n[NVIDIA.Mfg]\r\n640x480 640x480 640x480 \r\n",
                    kSigLine + "h\r\n[NVIDIA.Mfg]\r\nM1\r\nM2\r\n1400x1050 640x480 640x480 640x480 \r\n"},
        RewriteCase{"ModeStageTestsBeforeWriting", "h\r\n[NVIDIA.Mfg]\r\n640x480 [nv_ClearRegistrySwitches]\r\nx\r\n",
                    kSigLine + "h\r\n[NVIDIA.Mfg]\r\nM1\r\nM2\r\n1400x1050 640x480 [nv_ClearRegistrySwitches]\r\nx\r\n"},
        RewriteCase{"MarkerLineThenModeOnSameLineNotSeen", "h\r\n[NVIDIA.Mfg] 640x480 \r\n",
                    kSigLine + "h\r\n[NVIDIA.Mfg] 640x480 \r\nM1\r\nM2\r\n"},
        RewriteCase{"StringsBeforeClearSwitches",
                    "h\r\n[NVIDIA.Mfg]\r\n640x480 \r\n[Strings]\r\n[nv_ClearRegistrySwitches]\r\nk\r\n",
                    kSigLine + "h\r\n[NVIDIA.Mfg]\r\nM1\r\nM2\r\n1400x1050 640x480 \r\n[Strings]\r\n"
                               "[nv_ClearRegistrySwitches]\r\nC1\r\nk\r\n"},
        RewriteCase{"MarkersInsideLongerLinesCount",
                    "h\r\nx[NVIDIA.Mfg]y\r\n640x480 \r\n[nv_ClearRegistrySwitches] ; c\r\n; see [Strings] below\r\nz\r\n",
                    kSigLine + "h\r\nx[NVIDIA.Mfg]y\r\nM1\r\nM2\r\n1400x1050 640x480 \r\n[nv_ClearRegistrySwitches] ; c\r\n"
                               "C1\r\n; see [Strings] below\r\nS1\r\nz\r\n"},
        RewriteCase{"MarkersInAnotherCaseDoNotCount",
                    "h\r\n[nvidia.mfg]\r\n[NVIDIA.MFG]\r\n640X480 \r\n[NVIDIA.Mfg]\r\n640x480 \r\n[nv_clearregistryswitches]\r\n"
                    "[nv_ClearRegistrySwitches]\r\n[strings]\r\n[ Strings]\r\n[Strings]\r\n",
                    kSigLine + "h\r\n[nvidia.mfg]\r\n[NVIDIA.MFG]\r\n640X480 \r\n[NVIDIA.Mfg]\r\nM1\r\nM2\r\n"
                               "1400x1050 640x480 \r\n[nv_clearregistryswitches]\r\n[nv_ClearRegistrySwitches]\r\nC1\r\n"
                               "[strings]\r\n[ Strings]\r\n[Strings]\r\nS1\r\n"},
        RewriteCase{"OnlyFirstMarkerOfEachStageCounts",
                    "h\r\n[NVIDIA.Mfg]\r\n[NVIDIA.Mfg]\r\n640x480 \r\n640x480 \r\n[Strings]\r\n[nv_ClearRegistrySwitches]\r\n"
                    "[nv_ClearRegistrySwitches]\r\n[Strings]\r\n[Strings]\r\n",
                    kSigLine + "h\r\n[NVIDIA.Mfg]\r\nM1\r\nM2\r\n[NVIDIA.Mfg]\r\n1400x1050 640x480 \r\n640x480 \r\n[Strings]\r\n"
                               "[nv_ClearRegistrySwitches]\r\nC1\r\n[nv_ClearRegistrySwitches]\r\n[Strings]\r\nS1\r\n"
                               "[Strings]\r\n"},
        RewriteCase{"NoModeTextEndsTheInsertions", "h\r\n[NVIDIA.Mfg]\r\n[nv_ClearRegistrySwitches]\r\n[Strings]\r\n",
                    kSigLine + "h\r\n[NVIDIA.Mfg]\r\nM1\r\nM2\r\n[nv_ClearRegistrySwitches]\r\n[Strings]\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// LF and CR LF end a line, and output lines end in CR LF. "a\rb\r\nc\r\r\n\r" splits into "a\rb",
// "c\r" and "\r", each then given CR LF. Ctrl-Z drops the rest of the text, but an unfinished line
// before it is still written and ended. The literals are split after \x1A because a hex escape
// would swallow a following a or b as another digit, and the s suffix keeps embedded NUL bytes, at
// which a plain literal would be cut off.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, RewriteRules,
    ::testing::Values(
        RewriteCase{"LfBecomesCrLf", WithLineEnds(kExampleInf, "\n"), kExampleOut},
        RewriteCase{"MixedLineEnds", "; display setup\n[NVIDIA.Mfg]\r\nHKR,,Example1\nHKR,,Modes,,640x480 800x600 640x480 1024x768\r\n"
                                     "HKR,,Modes,,640x480 1024x768\n[nv_ClearRegistrySwitches]\r\nHKR,,Example2\n[Strings]\n"
                                     "Example=Sample\r\n",
                    kExampleOut},
        // A lone CR ends no line: the whole file is one (first) line.
        RewriteCase{"LoneCrEndsNoLine", WithLineEnds(kExampleInf, "\r"), kSigLine + WithLineEnds(kExampleInf, "\r") + "\r\n"},
        RewriteCase{"LoneCrInsideLineStays", "a\rb\r\nc\r\r\n\r", kSigLine + "a\rb\r\nc\r\r\n\r\r\n"},
        RewriteCase{"LastLineWithoutLineEnd", "a\r\nb", kSigLine + "a\r\nb\r\n"},
        RewriteCase{"EmptyLinesAreCopied", "a\r\n\r\n\n\r\nb\r\n", kSigLine + "a\r\n\r\n\r\n\r\nb\r\n"},
        RewriteCase{"CtrlZEndsTheText", "a\r\n[NVIDIA.Mfg]\r\nb\x1A[Strings]\r\nrest\r\n", kSigLine + "a\r\n[NVIDIA.Mfg]\r\nM1\r\nM2\r\nb\r\n"},
        RewriteCase{"CtrlZAfterLineEndAddsNoLine", "a\r\n\x1A" "b\r\n", kSigLine + "a\r\n"},
        RewriteCase{"CtrlZFirstLeavesEmptyText", "\x1A" "a\r\n", kSigLine + "\r\n"},
        RewriteCase{"NulIsOrdinary", "a\0b\r\n[NVIDIA.Mfg]\0\r\n\0"s,
                    kSigLine + "a\0b\r\n[NVIDIA.Mfg]\0\r\nM1\r\nM2\r\n\0\r\n"s},
        RewriteCase{"DoubleByteTextPassesThrough", "\x83\x5C\x83\x74\x83\x67\r\n[NVIDIA.Mfg]\r\n\x95\x5C 640x480 \r\n",
                    kSigLine + "\x83\x5C\x83\x74\x83\x67\r\n[NVIDIA.Mfg]\r\nM1\r\nM2\r\n\x95\x5C 1400x1050 640x480 \r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing or empty data file adds no line but still lets its stage complete, so the mode is
// replaced and the later markers count. Inserted lines are not searched: in
// DataFileMarkerStartsNoStage mfg itself holds the mode text and both later markers, yet 1400x1050
// lands on the INF's own mode line, and C1 and S1 follow the INF's own markers. Rows with a single
// extra value change mfg alone.
INSTANTIATE_TEST_SUITE_P(
    DataFiles, RewriteRules,
    ::testing::Values(
        RewriteCase{"MissingDataFilesInsertNothing", kExampleInf,
                    kSigLine + "; display setup\r\n[NVIDIA.Mfg]\r\nHKR,,Example1\r\n"
                               "HKR,,Modes,,1400x1050 640x480 800x600 640x480 1024x768\r\nHKR,,Modes,,640x480 1024x768\r\n"
                               "[nv_ClearRegistrySwitches]\r\nHKR,,Example2\r\n[Strings]\r\nExample=Sample\r\n",
                    std::nullopt, std::nullopt, std::nullopt},
        RewriteCase{"EmptyDataFileInsertsNothing", "h\r\n[NVIDIA.Mfg]\r\nx\r\n", kSigLine + "h\r\n[NVIDIA.Mfg]\r\nx\r\n", ""},
        RewriteCase{"DataFileLinesGetCrLf", "h\r\n[NVIDIA.Mfg]\r\nx\r\n", kSigLine + "h\r\n[NVIDIA.Mfg]\r\nd1\r\nd2\r\n\r\nd3\r\nx\r\n",
                    "d1\nd2\r\n\nd3"},
        RewriteCase{"DataFileEndsAtCtrlZ", "h\r\n[NVIDIA.Mfg]\r\nx\r\n", kSigLine + "h\r\n[NVIDIA.Mfg]\r\nd1\r\nx\r\n",
                    "d1\r\n\x1A" "d2\r\n"},
        RewriteCase{"DataFileMarkerStartsNoStage",
                    "h\r\n[NVIDIA.Mfg]\r\n640x480 \r\n[nv_ClearRegistrySwitches]\r\n[Strings]\r\n",
                    kSigLine + "h\r\n[NVIDIA.Mfg]\r\n640x480 [nv_ClearRegistrySwitches]\r\n[Strings]\r\n"
                               "1400x1050 640x480 \r\n[nv_ClearRegistrySwitches]\r\nC1\r\n[Strings]\r\nS1\r\n",
                    "640x480 [nv_ClearRegistrySwitches]\r\n[Strings]\r\n"},
        // (A byte-order mark in front makes it Unicode text: DataFileEncodings in UnicodeTest.)
        RewriteCase{"DataFileBytesCopiedUnchanged", "h\r\n[NVIDIA.Mfg]\r\n",
                    kSigLine + "h\r\n[NVIDIA.Mfg]\r\n\x83\x5C\t \xFF\r\n", "\x83\x5C\t \xFF\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Replacing an old signature removes that one line, not what an earlier run inserted. In
// OtherVersionSignatureReplaced the M1 and M2 already in the file stay and a new pair goes in
// before them, so the output holds both lines twice. A replaced line goes as a whole, including
// text in front of the signature, such as the "x " of the second row. A file of nothing but the
// UTF-8 mark is treated like an empty one: signature, then an empty line.
INSTANTIATE_TEST_SUITE_P(
    FirstLine, RewriteRules,
    ::testing::Values(
        // Another version's signature gives way to this version's, and the stages run.
        RewriteCase{"OtherVersionSignatureReplaced", kOldSigLine + "[NVIDIA.Mfg]\r\nM1\r\nM2\r\n640x480 \r\n",
                    kSigLine + "[NVIDIA.Mfg]\r\nM1\r\nM2\r\nM1\r\nM2\r\n1400x1050 640x480 \r\n"},
        RewriteCase{"SignatureWithoutVersionTagReplaced", "x ; Rewrite by \"TESSALY\" http://tessaly.example.org/\r\nb\r\n",
                    kSigLine + "b\r\n"},
        RewriteCase{"SignatureOfAnotherAddressIsNoSignature", "; Rewrite by \"TESSALY\" http://other.example/ Version 0.00\r\n",
                    kSigLine + "; Rewrite by \"TESSALY\" http://other.example/ Version 0.00\r\n"},
        RewriteCase{"SignatureOnSecondLineDoesNotCount", "a\r\n" + kSigLine, kSigLine + "a\r\n" + kSigLine},
        // The UTF-8 mark stays first; the signature line follows it.
        RewriteCase{"Utf8MarkStaysFirst", "\xEF\xBB\xBF; u\r\n[NVIDIA.Mfg]\r\n",
                    "\xEF\xBB\xBF" + kSigLine + "; u\r\n[NVIDIA.Mfg]\r\nM1\r\nM2\r\n"},
        RewriteCase{"Utf8MarkOnly", "\xEF\xBB\xBF", "\xEF\xBB\xBF" + kSigLine + "\r\n"},
        RewriteCase{"Utf8MarkWithOldSignature", "\xEF\xBB\xBF" + kOldSigLine + "x\r\n", "\xEF\xBB\xBF" + kSigLine + "x\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Files that stay byte for byte as they are, with no temporary file left.
struct UnchangedCase {
    const char* name;
    // Serves as input and as expected output, so there is no separate field for the result.
    std::string inf;
};

void PrintTo(const UnchangedCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnchangedFiles : public ::testing::TestWithParam<UnchangedCase> {};

TEST_P(UnchangedFiles, StayByteForByte)
{
    const auto& c = GetParam();
    // Uses the default data files, which do hold lines to insert. Several inputs contain
    // [NVIDIA.Mfg] as well, so an unchanged result there comes from the decision to skip the file
    // and not from a lack of work.
    const auto outcome = RewriteSingle(c.inf);
    // Leaving a file alone counts as success: the job reports ok and shows no message.
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.messages.empty());
    EXPECT_EQ(outcome.files, std::vector<std::string>{"x.inf"});
    ASSERT_TRUE(outcome.bytes.has_value());
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual, c.inf, *outcome.bytes);
}

// The signature and the version tag may stand in either order with other text around them, as long
// as both are in the first line. The LF-only rows would show any rewriting at once, since their
// line ends would become CR LF and the unfinished last line "x" would gain one. The Utf32 row
// needs the s suffix because its text contains zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnchangedFiles,
    ::testing::Values(
        UnchangedCase{"AlreadyRewritten", kExampleOut},
        UnchangedCase{"SignatureAndTagAnywhereInFirstLine",
                      "x Version 0.00 y; Rewrite by \"TESSALY\" http://tessaly.example.org/\n[NVIDIA.Mfg]\n"},
        UnchangedCase{"SignatureLineWithLfOnly", "; Rewrite by \"TESSALY\" http://tessaly.example.org/ Version 0.00\n[NVIDIA.Mfg]\nx"},
        UnchangedCase{"Utf8MarkAlreadyRewritten", "\xEF\xBB\xBF" + kSigLine + "[NVIDIA.Mfg]\r\n"},
        UnchangedCase{"Utf32", "\xFF\xFE\0\0[\0\0\0"s}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines longer than the reader's buffer reach the rewrite in pieces; nothing may depend on
// where a piece ends.
class LongLines : public ::testing::Test {
protected:
    // Taken from the reader's own constant so that the border positions computed below move along
    // when the buffer size changes.
    static constexpr std::size_t kBuffer = PooledBuffer::kDefaultSize;

    // The letter p occurs in none of the markers nor in the mode text, so padding cannot complete
    // or begin a match. The count is unsigned: callers must not let their subtraction drop below
    // zero, or it wraps to a huge length.
    static std::string Pad(std::size_t n) { return std::string(n, 'p'); }
};

TEST_F(LongLines, CrAsTheBuffersLastByte)
{
    // A line fills the first buffer up to one byte before its end; a CR takes that last byte,
    // and what follows it comes with the next buffer (or not at all).
    struct Case {
        const char* name;
        std::string after;     // the input after the CR
        std::string expected;  // the output after the padded line
    };
    // The three things that can follow the held-back CR: an LF that makes it part of a line end,
    // another byte that makes it ordinary text, and the end of the file. In the last case the CR
    // stays in the line and a full CR LF is added, hence "\r\r\n".
    const Case cases[] = {
        {"LfInNextBufferMakesOneLineEnd", "\n[NVIDIA.Mfg]\r\nx\r\n", "\r\n[NVIDIA.Mfg]\r\nM1\r\nM2\r\nx\r\n"},
        {"OtherByteKeepsTheCr", "q\r\n", "\rq\r\n"},
        {"EndOfFileKeepsTheCr", "", "\r\r\n"},
    };
    const std::string head = "h\r\n";
    // Head and line together take kBuffer - 1 bytes, which puts the CR at offset kBuffer - 1. With
    // a buffer of 100 bytes, 3 + 96 = 99 bytes come first and the CR is byte 99, the last one of
    // the first buffer.
    const std::string line = Pad(kBuffer - head.size() - 1);
    for (const Case& c : cases) {
        const auto outcome = RewriteSingle(head + line + "\r" + c.after);
        // Ends the whole test at the first case without output, so the case name is streamed to
        // tell which one it was.
        ASSERT_TRUE(outcome.bytes) << c.name;
        EXPECT_PRED_FORMAT2(testfiles::BytesEqual, kSigLine + head + line + c.expected, *outcome.bytes) << c.name;
    }
}

TEST_F(LongLines, MarkersAndModeAcrossBufferBorders)
{
    // Each needle straddles a multiple of the buffer size.
    std::string inf = "h\r\n";
    // Grows in step with inf, with the signature line in front. Positions are measured on inf
    // alone, because the borders that matter are those of the input.
    std::string expected = kSigLine + "h\r\n";
    // Appends one line to the input and its counterpart to the expected output: written replaces
    // the needle within the line, and after holds the lines inserted behind it.
    const auto straddle = [&](const std::string& needle, const std::string& written, const std::string& after) {
        // The first multiple of the buffer size strictly above the current length, so even an
        // input ending exactly on a border gets a whole buffer of room.
        const std::size_t next = (inf.size() / kBuffer + 1) * kBuffer;
        // Half of the needle goes before the border. With a buffer of 100 bytes and 3 bytes so
        // far, the 12-byte [NVIDIA.Mfg] gets 100 - 3 - 6 = 91 bytes of padding and covers offsets
        // 94 to 105. The line then ends at 109, so the next call aims at 200.
        const std::string pad = Pad(next - inf.size() - needle.size() / 2);
        inf += pad + needle + "t\r\n";
        expected += pad + written + "t\r\n" + after;
    };
    // The calls have to follow the order of the stages; a marker placed ahead of its stage would
    // be copied without an insertion and expected would be wrong.
    straddle("[NVIDIA.Mfg]", "[NVIDIA.Mfg]", kMfg);
    straddle("640x480 ", "1400x1050 640x480 ", "");
    straddle("[nv_ClearRegistrySwitches]", "[nv_ClearRegistrySwitches]", kCrs);
    straddle("[Strings]", "[Strings]", kStr);
    const auto outcome = RewriteSingle(inf);
    ASSERT_TRUE(outcome.bytes);
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual, expected, *outcome.bytes);
}

TEST_F(LongLines, ModeTextInManySmallPiecesIsFoundOnce)
{
    // A line far longer than the buffer with the mode text twice, the first one at its very end.
    const std::string line = Pad(3 * kBuffer + 5) + "640x480 ";
    // The text before the mode is 17 + 3 * kBuffer + 5 bytes long, so three borders fall before
    // the first match and pieces of pure padding arrive first. They must neither complete the mode
    // stage nor be taken for separate lines, and the second mode text right behind the first stays
    // as it is.
    const auto outcome = RewriteSingle("h\r\n[NVIDIA.Mfg]\r\n" + line + "640x480 \r\n");
    ASSERT_TRUE(outcome.bytes);
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual,
                        kSigLine + "h\r\n[NVIDIA.Mfg]\r\nM1\r\nM2\r\n" + Pad(3 * kBuffer + 5) + "1400x1050 640x480 640x480 \r\n",
                        *outcome.bytes);
}

TEST_F(LongLines, NearMissOfModeTextAcrossBorderIsCopied)
{
    // "640x480" ends exactly at a border and the next buffer starts with "x", not a blank.
    const std::string head = "h\r\n[NVIDIA.Mfg]\r\n";
    // Head, padding and the 7 bytes of "640x480" add up to exactly kBuffer, so the deciding byte
    // is the first of the next buffer. A partial match held back at the border has to be written
    // out once "x" refutes it, and the search must go on in the same line, where the second text
    // does match.
    const std::string pad = Pad(kBuffer - head.size() - 7);
    const auto outcome = RewriteSingle(head + pad + "640x480x 640x480 \r\n");
    ASSERT_TRUE(outcome.bytes);
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual,
                        kSigLine + "h\r\n[NVIDIA.Mfg]\r\nM1\r\nM2\r\n" + pad + "640x480x 1400x1050 640x480 \r\n",
                        *outcome.bytes);
}

// The two flags give three outcomes: skipped leaves the file as it is, kept puts the new signature
// before the first line, and neither puts it in place of that line. When skipped is set, kept is
// not looked at.
struct LongFirstLineCase {
    const char* name;
    std::string prefix;  // before the padding of the first line
    std::string suffix;  // after it, on the same line
    bool skipped;
    bool kept;
};

void PrintTo(const LongFirstLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class LongFirstLine : public ::testing::TestWithParam<LongFirstLineCase> {};

TEST_P(LongFirstLine, DecidedOnTheWholeLine)
{
    // Far longer than what is held in memory while the first line is decided on.
    const auto& c = GetParam();
    // The filler puts at least two buffer borders between prefix and suffix, so a signature in one
    // and a version tag in the other are not seen together in a single buffer.
    const std::string first = c.prefix + std::string(3 * PooledBuffer::kDefaultSize, 'f') + c.suffix;
    // The marker on the second line makes the choice visible further down as well: M1 and M2
    // appear when the file is rewritten and are absent when it is skipped.
    const std::string inf = first + "\r\n[NVIDIA.Mfg]\r\nx\r\n";
    const auto outcome = RewriteSingle(inf);
    ASSERT_TRUE(outcome.bytes);
    EXPECT_TRUE(outcome.ok);
    if (c.skipped) {
        EXPECT_PRED_FORMAT2(testfiles::BytesEqual, inf, *outcome.bytes);
    } else {
        // There is no mode text in the input, so the insertion after [NVIDIA.Mfg] is the last
        // change expected.
        EXPECT_PRED_FORMAT2(testfiles::BytesEqual,
                            kSigLine + (c.kept ? first + "\r\n" : "") + "[NVIDIA.Mfg]\r\nM1\r\nM2\r\nx\r\n", *outcome.bytes);
    }
}

// Both signature rows can be decided only with the end of the line known: in one the version tag
// there makes the file a skipped one, in the other the signature itself first shows up there and
// the whole long line is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongFirstLine,
    ::testing::Values(
        LongFirstLineCase{"Plain", "a", "b", false, true},
        LongFirstLineCase{"SignatureAtStartTagAtEnd", "; Rewrite by \"TESSALY\" http://tessaly.example.org/", " Version 0.00",
                          true, false},
        LongFirstLineCase{"SignatureOnlyAtEnd", "", "; Rewrite by \"TESSALY\" http://tessaly.example.org/", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LongFirstLineUtf8, MarkStaysFirstWhenLineIsReadAgain)
{
    // Two buffers long, so the line has outgrown the first buffer before its end is found. The
    // expected bytes hold the mark once, ahead of the signature: a copy of the line that started
    // again at the top of the file would repeat the mark after it.
    const std::string first = std::string(2 * PooledBuffer::kDefaultSize, 'f');
    const auto outcome = RewriteSingle("\xEF\xBB\xBF" + first + "\r\nz");
    ASSERT_TRUE(outcome.bytes);
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual, "\xEF\xBB\xBF" + kSigLine + first + "\r\nz\r\n", *outcome.bytes);
}

// Texts of a few reader buffers made of random line ends, markers, near misses of them, the
// header of [Manufacturer] and near misses of it, and runs of letters: wherever a buffer border
// falls, the rewrite is the reference's, and so is the report of a [Manufacturer] section.
std::string RandomText(std::uint64_t seed, std::size_t size)
{
    // The sequence depends on the seed alone, so a failing seed gives the same text again on any
    // platform. The arithmetic is unsigned and wraps by definition.
    std::uint64_t state = seed;
    const auto next = [&state] {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    const char* const rare[] = {"[NVIDIA.Mfg]", "640x480 ", "[nv_ClearRegistrySwitches]", "[Strings]"};
    const char* const header[] = {"[Manufacturer]", " \t[manufacturer]"};
    // CR LF is listed three times among 15 entries, so one pick in five ends a line that way.
    // Pieces are joined without separators, so a near miss can turn into the real thing: "640x480"
    // followed by " " is the mode text.
    const char* const common[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", "\r\r\n", "640x480", "[Strings", "[NVIDIA.Mfg",
                                  "x", "\t", " ", "[Manufacturer", "[ Manufacturer]", "[Manufacturerx]"};
    std::string text;
    while (text.size() < size) {
        // One draw serves several choices: its remainders select the kind of piece, the bits from
        // 16 up the entry or run length, and those from 32 up the letter.
        const std::uint64_t r = next();
        if (r % 400 == 0) {
            text += rare[(r >> 16) % 4];
        } else if (r % 4000 == 1) {
            // Ten times rarer than the stage markers, so that some texts get no header at all;
            // RandomTexts relies on finding both kinds. The branch does not compete with the one
            // above, since a remainder of 1 by 4000 is also 1 by 400.
            text += header[(r >> 16) % 2];
        } else if (r % 3 == 0) {
            text += common[(r >> 16) % (sizeof common / sizeof *common)];
        } else {
            // A run of 0 to 119 copies of one letter; zero simply adds nothing and the loop draws
            // again.
            text.append((r >> 16) % 120, static_cast<char>('a' + (r >> 32) % 26));
        }
    }
    // Every other text ends early at a Ctrl-Z.
    if (seed % 2) text.insert(size - (size >> 4), 1, '\x1A');
    // The last piece may carry the text somewhat past size. The Ctrl-Z for odd seeds sits at
    // fifteen sixteenths of size, for example at offset 1500 for 1600, so a tail that must not
    // reach the output follows it.
    return text;
}

TEST(RandomTexts, RewriteAndReportAreTheReferences)
{
    std::size_t withManufacturer = 0;
    constexpr std::uint64_t kSeeds = 16;
    for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Lengths differ by 1000 bytes per seed, so the end of the text falls at varying distances
        // from a buffer border.
        const std::string inf = RandomText(seed, 3 * PooledBuffer::kDefaultSize + 1000 * seed);
        const auto outcome = testfiles::RewriteSingleFile(inf, kData);
        EXPECT_EQ(outcome.report.result, JobResult::Completed);
        ASSERT_EQ(outcome.report.files.size(), 1u);
        const bool expected = testfiles::ReferenceHasManufacturer(inf);
        // Checked in a run with default options: the section is reported even though models mode
        // was not asked for.
        EXPECT_EQ(outcome.report.files[0].hasManufacturer, expected);
        withManufacturer += expected;
        ASSERT_TRUE(outcome.bytes.has_value());
        EXPECT_PRED_FORMAT2(testfiles::BytesEqual, testfiles::ExpectedAfterJob(inf, kData), *outcome.bytes);

        // The same text in models mode is the reference of the models rules, but where the
        // program's line scanner is known to part from them (ModelsRulesKnownFault in
        // ModelsRewriteTest.cpp): a text without any [Manufacturer] header line is never such a
        // place, as neither reading finds a [Manufacturer] section in it.
        if (expected && testfiles::KnownScannerFault(inf)) continue;
        JobOptions options;
        options.rule = RuleOption::Models;
        const auto models = testfiles::RewriteSingleFile(inf, kData, options);
        const auto reference = testfiles::ReferenceModelsRewrite(inf, kData);
        ASSERT_TRUE(models.bytes.has_value());
        EXPECT_PRED_FORMAT2(testfiles::BytesEqual, reference.bytes, *models.bytes);
        ASSERT_EQ(models.report.files.size(), 1u);
        // Compares two yes-or-no answers, because models mode may still fall back to the classic
        // rules; the report and the reference have to agree on when that happens.
        EXPECT_EQ(models.report.files[0].rule == RuleKind::Models, reference.modelsRules);
    }
    // Both answers are among the texts.
    EXPECT_GT(withManufacturer, 0u);
    EXPECT_LT(withManufacturer, kSeeds);
}

}  // namespace
}  // namespace rewrite_rules_test
