// INF files in UTF-16 (either byte order) and UTF-8 come out rewritten in their own encoding,
// with the data files' lines converted from the ANSI code page.
#include "rewriter/report/Messages.h"
#include "rewriter/report/ReportText.h"
#include "rewriter/job/RewriteFolder.h"
#include "rewriter/text/TextEncoding.h"
#include "platform/platform.h"
#include "tests/support/SingleFileJob.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace unicode_test {
namespace {

using namespace std::string_literals;

using testfiles::kSigLine;
using testfiles::kOldSigLine;

// A device name in Japanese: as UTF-8 in the expected text, and as the ANSI code page has it
// in a data file (code page 932 under Windows, UTF-8 on POSIX). 表 is 95 5C in code page 932.
const std::string kDevice = "表示アダプタ";
#ifdef _WIN32
const std::string kDeviceAnsi = "\x95\x5C\x8E\xA6\x83\x41\x83\x5F\x83\x76\x83\x5E";
const std::string kCutCharacter = "\x88";  // a lead byte without its second byte
#else
const std::string kDeviceAnsi = kDevice;
const std::string kCutCharacter = "\xE3";  // the start of a three-byte sequence
#endif

// UTF-8 text (valid, as written in these tests) to UTF-16 bytes, written independently of the
// program's own conversion.
std::string Utf16(const std::string& utf8, bool bigEndian)
{
    std::string out;
    const auto put = [&](unsigned unit) {
        const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        unsigned cp = n == 1 ? c : c & (0xFF >> (n + 1));
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
        i += static_cast<std::size_t>(n);
    }
    return out;
}

std::string Mark(bool bigEndian)
{
    return bigEndian ? "\xFE\xFF" : "\xFF\xFE";
}

using Result = testfiles::SingleFileOutcome;

// Rewrites a folder holding only x.inf, as the dialog runs a job.
Result RewriteOne(const std::string& inf, const std::string& strings = "S1\r\n")
{
    return testfiles::RewriteSingleFileShown(inf, {std::string("M1\r\n"), std::string("C1\r\n"), strings});
}

// ---- Data files in their own encoding ---------------------------------------------------

// The ANSI code page's form of UTF-8 text (for the expected bytes), or nullopt where the code
// page cannot hold a character of it.
std::optional<std::string> AnsiOf(const std::string& utf8)
{
    const std::string le = Utf16(utf8, false);
    std::u16string units;
    for (std::size_t i = 0; i + 1 < le.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(le[i]) | static_cast<unsigned char>(le[i + 1]) << 8);
    std::string ansi;
    if (!platform::Utf16ToAnsi(units, ansi)) return std::nullopt;
    return ansi;
}

const std::string kClassicInf = "a\r\n[NVIDIA.Mfg]\r\n640x480 \r\n[nv_ClearRegistrySwitches]\r\n[Strings]\r\n";

// The package of the data-file tests: an ANSI INF file and a UTF-16 one (when not onlyUnicode).
std::map<std::string, std::string> EncodingsPackage(bool onlyUnicode = false)
{
    std::map<std::string, std::string> files{{"u.inf", Mark(false) + Utf16(kClassicInf, false)}};
    if (!onlyUnicode) files["a.inf"] = kClassicInf;
    return files;
}

// The job over files with mfg.dat holding mfg: the report, and each file afterwards.
std::pair<JobReport, std::map<std::string, std::string>> RunWithMfg(const std::map<std::string, std::string>& files,
                                                                    const std::string& mfg, RuleOption rule)
{
    testfiles::ProgramFolder program{{mfg, std::string("C1\r\n"), std::string("S1\r\n")}};
    testfiles::TempDir package;
    for (const auto& [name, bytes] : files) testfiles::WriteFile(package / name, bytes);
    JobOptions options;
    options.rule = rule;
    JobReport report = RunRewriteJob(package.Path(), options);
    std::map<std::string, std::string> after;
    for (const auto& [name, bytes] : files) after[name] = testfiles::ReadFile(package / name).value_or("(missing)");
    return {report, after};
}

// A data file with a byte-order mark is Unicode text, its mark none of its lines: each INF file
// gets its lines in its own encoding, the same as from the data file saved as ANSI text. One that
// is no text of its encoding, or whose character an ANSI INF file cannot hold, fails the job
// before anything is written, with its line. In every rule.
TEST(DataFileEncodings, ReadAsTextOfTheirEncoding)
{
    const std::string text = "M1 " + kDevice + "\r\nM2\r\n";
    const std::string eAcute = "M \xC3\xA9\r\n";  // é: no character of code page 932
    struct Case {
        const char* name;
        std::string mfg;
        std::string lines;         // UTF-8: what the INF files get (for a case that completes)
        DataFileProblem problem;   // the classic rule's
        std::size_t line;
        DataFileProblem autoProblem;  // the default rule's
    };
    const DataFileProblem none = DataFileProblem::None;
    const bool eAcuteFits = AnsiOf(eAcute).has_value();
    const Case cases[] = {
        {"Utf8Mark", "\xEF\xBB\xBF" + text, text, none, 0, none},
        {"Utf16LeMark", Mark(false) + Utf16(text, false), text, none, 0, none},
        {"Utf16BeMark", Mark(true) + Utf16(text, true), text, none, 0, none},
        // The mark is no line: nothing to insert, which only the classic rule takes.
        {"MarkAlone", "\xEF\xBB\xBF", "", none, 0, DataFileProblem::NoLineToInsert},
        {"NulWithoutMark", "M1\r\nM\0 2\r\n"s, "", DataFileProblem::NotText, 2, DataFileProblem::NotText},
        {"Utf16WithoutMark", Utf16(text, false), "", DataFileProblem::NotText, 1, DataFileProblem::NotText},
        {"NulInUtf16", Mark(false) + Utf16("M1\r\n", false) + std::string(2, '\0') + Utf16("\r\n", false), "",
         DataFileProblem::NotText, 2, DataFileProblem::NotText},
        {"Utf8MarkNotUtf8", "\xEF\xBB\xBFM1\r\nM\x83\r\n", "", DataFileProblem::NotText, 2, DataFileProblem::NotText},
        {"Utf32Mark", "\xFF\xFE\0\0M\0\0\0"s, "", DataFileProblem::NotText, 1, DataFileProblem::NotText},
        {"NotInCodePage", "\xEF\xBB\xBFM1\r\n" + eAcute, "M1\r\n" + eAcute, eAcuteFits ? none : DataFileProblem::NotInCodePage,
         eAcuteFits ? 0u : 2u, eAcuteFits ? none : DataFileProblem::NotInCodePage},
    };
    for (const Case& c : cases) {
        for (const RuleOption rule : {RuleOption::Classic, RuleOption::Auto}) {
            SCOPED_TRACE(std::string(c.name) + (rule == RuleOption::Auto ? " (auto)" : " (classic)"));
            const auto files = EncodingsPackage();
            const auto [report, after] = RunWithMfg(files, c.mfg, rule);
            const DataFileProblem problem = rule == RuleOption::Auto ? c.autoProblem : c.problem;
            if (problem != none) {
                EXPECT_EQ(report.result, JobResult::Failed);
                ASSERT_EQ(report.files.size(), 1u);
                EXPECT_EQ(report.files[0].failedEntry, FailedEntry::DataFileRefused);
                EXPECT_EQ(report.files[0].dataFileProblem, problem);
                EXPECT_EQ(after, files) << "nothing written";
                if (problem == DataFileProblem::NoLineToInsert) continue;
                EXPECT_EQ(report.files[0].dataFileLine, c.line);
                // The dialog: the data file and its line below the failure message, then why.
                const std::string_view why = problem == DataFileProblem::NotText ? kMsgDataFileNotText : kMsgDataFileNotInCodePage;
                EXPECT_EQ(MessageTextOf(report), std::string(kMsgRewriteFailed) + "\n" + report.files[0].failedPath +
                                                     std::string(kMsgLineOpen) + std::to_string(c.line) +
                                                     std::string(kMsgLineClose) + "\n" + std::string(why));
                continue;
            }
            EXPECT_EQ(report.result, JobResult::Completed);
            // The same as from the lines saved as ANSI text.
            const std::optional<std::string> ansi = AnsiOf(c.lines);
            ASSERT_TRUE(ansi);
            const auto [byAnsi, expected] = RunWithMfg(files, *ansi, rule);
            EXPECT_PRED_FORMAT2(testfiles::BytesEqual, expected.at("a.inf"), after.at("a.inf"));
            EXPECT_PRED_FORMAT2(testfiles::BytesEqual, expected.at("u.inf"), after.at("u.inf"));
            EXPECT_EQ(after.at("a.inf").find('\0'), std::string::npos);
            EXPECT_EQ(after.at("a.inf").find("\xEF\xBB\xBF"), std::string::npos);
            EXPECT_TRUE(report.dataFileWarnings.empty());
        }
    }
}

// A character that the code page cannot hold stops no job whose INF files are all Unicode text.
TEST(DataFileEncodings, UnicodeInfFilesHoldEveryCharacter)
{
    const std::string lines = "M \xC3\xA9 " + kDevice + "\r\n";
    const auto files = EncodingsPackage(true);
    const auto [report, after] = RunWithMfg(files, "\xEF\xBB\xBF" + lines, RuleOption::Classic);
    EXPECT_EQ(report.result, JobResult::Completed);
    EXPECT_NE(after.at("u.inf").find(Utf16(lines, false)), std::string::npos);
}

// Without a mark the lines are the ANSI code page's, as ever; where they read as UTF-8 holding
// other characters than ASCII and the code page is another, the job warns with the line.
TEST(DataFileEncodings, UnmarkedUtf8IsWarnedOf)
{
    const std::string mfg = "; mine\r\nM " + kDevice + "\r\n";
    const auto files = EncodingsPackage();
    const auto [report, after] = RunWithMfg(files, mfg, RuleOption::Classic);
    EXPECT_EQ(report.result, JobResult::Completed);
    if (platform::AnsiCodePage() == platform::kUtf8CodePage) {
        EXPECT_TRUE(report.dataFileWarnings.empty()) << "UTF-8 is the code page";
    } else {
        ASSERT_EQ(report.dataFileWarnings.size(), 1u);
        EXPECT_EQ(report.dataFileWarnings[0].problem, DataFileProblem::ReadsAsUtf8);
        EXPECT_EQ(report.dataFileWarnings[0].line, 2u);
        EXPECT_NE(report.dataFileWarnings[0].path.find("mfg.dat"), std::string::npos);
    }
    EXPECT_NE(after.at("a.inf").find(mfg), std::string::npos) << "the bytes as they are";
}

// A marked mfg.dat names its install sections as an unmarked one does (its mark and NUL bytes
// are no part of them).
TEST(DataFileEncodings, MarkedMfgDatNamesItsInstallSections)
{
    const std::string display = "[Manufacturer]\r\n%M% = Devices,NTamd64\r\n[Devices.NTamd64]\r\n[Section045]\r\n";
    const std::string line = "%D% = Section045, PCI\\VEN_10DE&DEV_1C8D\r\n";
    const auto [report, after] = RunWithMfg({{"d.inf", display}}, Mark(false) + Utf16(line, false), RuleOption::Auto);
    EXPECT_EQ(report.result, JobResult::Completed);
    EXPECT_NE(after.at("d.inf").find("[Devices.NTamd64]\r\n" + line), std::string::npos) << after.at("d.inf");
}

// Rows written as UTF-8 text; each runs as UTF-16 LE and BE.
struct Utf16Case {
    const char* name;
    std::string inf;
    std::string expected;
    std::string strings = "S1\r\n";  // Strings.dat, bytes of the ANSI code page
};

void PrintTo(const Utf16Case& c, std::ostream* os)
{
    *os << c.name;
}

class Utf16Rewrite : public ::testing::TestWithParam<std::tuple<Utf16Case, bool>> {};

TEST_P(Utf16Rewrite, InItsOwnEncoding)
{
    const auto& [c, bigEndian] = GetParam();
    const std::string inf = Mark(bigEndian) + Utf16(c.inf, bigEndian);
    const std::string expected = Mark(bigEndian) + Utf16(c.expected, bigEndian);
    const Result result = RewriteOne(inf, c.strings);
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.messages.empty());
    EXPECT_EQ(result.files, std::vector<std::string>{"x.inf"});
    ASSERT_TRUE(result.bytes);
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual, expected, *result.bytes);

    // Already rewritten: stays byte for byte, and no temporary file remains.
    const Result again = RewriteOne(*result.bytes, c.strings);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.files, std::vector<std::string>{"x.inf"});
    ASSERT_TRUE(again.bytes);
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual, *result.bytes, *again.bytes);
}

const std::string kExample = "; display setup\r\n[NVIDIA.Mfg]\r\nHKR,,Example1\r\nHKR,,Modes,,640x480 800x600 640x480 1024x768\r\n"
                             "[nv_ClearRegistrySwitches]\r\nHKR,,Example2\r\n[Strings]\r\nDEV=\"" +
                             kDevice + "\"\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16Rewrite,
    ::testing::Combine(
        ::testing::Values(
            Utf16Case{"WorkedExampleWithJapanese", kExample,
                      kSigLine + "; display setup\r\n[NVIDIA.Mfg]\r\nM1\r\nHKR,,Example1\r\n"
                                 "HKR,,Modes,,1400x1050 640x480 800x600 640x480 1024x768\r\n[nv_ClearRegistrySwitches]\r\nC1\r\n"
                                 "HKR,,Example2\r\n[Strings]\r\nDEV2=\"" + kDevice + "2\"\r\nDEV=\"" + kDevice + "\"\r\n",
                      "DEV2=\"" + kDeviceAnsi + "2\"\r\n"},
            Utf16Case{"LfOnly", "a\n[NVIDIA.Mfg]\n640x480 \nz", kSigLine + "a\r\n[NVIDIA.Mfg]\r\nM1\r\n1400x1050 640x480 \r\nz\r\n"},
            Utf16Case{"LoneCrIsOrdinary", "a\rb\r\nc\r", kSigLine + "a\rb\r\nc\r\r\n"},
            Utf16Case{"CtrlZEndsTheText", "a\r\n[NVIDIA.Mfg]\x1A[Strings]\r\n", kSigLine + "a\r\n[NVIDIA.Mfg]\r\nM1\r\n"},
            Utf16Case{"NulIsOrdinary", "a\0b\r\n"s, kSigLine + "a\0b\r\n"s},
            Utf16Case{"MarkerInAnotherCase", "a\r\n[nvidia.mfg]\r\n640x480 \r\n", kSigLine + "a\r\n[nvidia.mfg]\r\n640x480 \r\n"},
            Utf16Case{"ModeWithoutBlank", "a\r\n[NVIDIA.Mfg]\r\n640x480\r\n640x480 \r\n",
                      kSigLine + "a\r\n[NVIDIA.Mfg]\r\nM1\r\n640x480\r\n1400x1050 640x480 \r\n"},
            Utf16Case{"EmptyAfterTheMark", "", kSigLine + "\r\n"},
            Utf16Case{"OlderVersionSignature", kOldSigLine + "[NVIDIA.Mfg]\r\n", kSigLine + "[NVIDIA.Mfg]\r\nM1\r\n"},
            Utf16Case{"CharactersBeyondTheBasicPlane", "\xF0\x9F\x98\x80\r\n[Strings]\xF0\xA0\x80\x8B\r\n",
                      kSigLine + "\xF0\x9F\x98\x80\r\n[Strings]\xF0\xA0\x80\x8B\r\n"},
            Utf16Case{"DataFileCharacterThatDoesNotConvert", "a\r\n[NVIDIA.Mfg]\r\n640x480 \r\n[nv_ClearRegistrySwitches]\r\n[Strings]\r\n",
                      kSigLine + "a\r\n[NVIDIA.Mfg]\r\nM1\r\n1400x1050 640x480 \r\n[nv_ClearRegistrySwitches]\r\nC1\r\n[Strings]\r\n"
                                 "x\xEF\xBF\xBD\r\ny\r\n",
                      "x" + kCutCharacter + "\r\ny\r\n"}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_BE" : "_LE");
    });

TEST(Utf16Rewrite, SurrogateWithoutPartnerComesBackUnchanged)
{
    // D800 alone, then DC00 alone, inside a line that is copied.
    const std::string line = "\x00" "a\xD8\x00\x00" "b\xDC\x00\x00\r\x00\n"s;  // big-endian units
    const Result result = RewriteOne("\xFE\xFF"s + Utf16("x\r\n", true) + line);
    ASSERT_TRUE(result.bytes);
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual, "\xFE\xFF"s + Utf16(kSigLine + "x\r\n", true) + line, *result.bytes);
}

TEST(Utf16Rewrite, OddLengthIsLeftAloneAndReported)
{
    for (const std::string& inf : {"\xFF\xFE" "a\0\r\0\n\0x"s, "\xFE\xFF\0"s, "\xFF\xFE\x1A\0\0"s}) {
        const Result result = RewriteOne(inf);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.messages, std::vector<std::string>{std::string(kMsgRewriteFailed)});
        EXPECT_EQ(result.files, std::vector<std::string>{"x.inf"});
        ASSERT_TRUE(result.bytes);
        EXPECT_PRED_FORMAT2(testfiles::BytesEqual, inf, *result.bytes);
    }
}

TEST(Utf16Rewrite, LongLinesAcrossConversionChunks)
{
    // Japanese text several reader buffers long, marker and mode text far into the line.
    std::string padding;
    while (padding.size() < 400 * 1024) padding += kDevice;
    const std::string inf = "h\r\n" + padding + "[NVIDIA.Mfg]\r\n" + padding + "640x480 \r\n";
    const Result result = RewriteOne("\xFF\xFE" + Utf16(inf, false));
    ASSERT_TRUE(result.bytes);
    const std::string expected = kSigLine + "h\r\n" + padding + "[NVIDIA.Mfg]\r\nM1\r\n" + padding + "1400x1050 640x480 \r\n";
    EXPECT_TRUE(*result.bytes == "\xFF\xFE" + Utf16(expected, false)) << "the rewrite differs";
}

TEST(Utf32, IsLeftAsItIs)
{
    const std::string inf = "\xFF\xFE\0\0[\0\0\0\r\0\0\0\n\0\0\0"s;
    const Result result = RewriteOne(inf);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.files, std::vector<std::string>{"x.inf"});
    ASSERT_TRUE(result.bytes);
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual, inf, *result.bytes);
}

TEST(Utf8Inf, DataFileLinesAreConvertedToUtf8)
{
    const Result result = RewriteOne("\xEF\xBB\xBF" "a\r\n[NVIDIA.Mfg]\r\n640x480 \r\n[nv_ClearRegistrySwitches]\r\n[Strings]\r\n" + kDevice +
                                         "\r\n",
                                     kDeviceAnsi + "\r\nx" + kCutCharacter + "\r\n");
    ASSERT_TRUE(result.bytes);
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual,
                        "\xEF\xBB\xBF" + kSigLine + "a\r\n[NVIDIA.Mfg]\r\nM1\r\n1400x1050 640x480 \r\n[nv_ClearRegistrySwitches]\r\nC1\r\n"
                                                    "[Strings]\r\n" + kDevice + "\r\nx\xEF\xBF\xBD\r\n" + kDevice + "\r\n",
                        *result.bytes);
}

TEST(AnsiInf, DataFileLinesStayBytes)
{
    // An INF file without a mark is text of the ANSI code page: data files are copied as they are.
    const Result result = RewriteOne("a\r\n[NVIDIA.Mfg]\r\n640x480 \r\n[nv_ClearRegistrySwitches]\r\n[Strings]\r\n",
                                     kDeviceAnsi + "\r\nx" + kCutCharacter + "\r\n");
    ASSERT_TRUE(result.bytes);
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual,
                        kSigLine + "a\r\n[NVIDIA.Mfg]\r\nM1\r\n1400x1050 640x480 \r\n[nv_ClearRegistrySwitches]\r\nC1\r\n[Strings]\r\n" +
                            kDeviceAnsi + "\r\nx" + kCutCharacter + "\r\n",
                        *result.bytes);
}

// ---- The conversions on their own --------------------------------------------------------

TEST(Utf16Encoder, SequencesCutBetweenPieces)
{
    const std::string text = "a" + kDevice + "\xF0\x9F\x98\x80z";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        Utf16Encoder encoder(false);
        std::string out;
        encoder.Encode(text.substr(0, cut), out);
        encoder.Encode(text.substr(cut), out);
        encoder.Finish(out);
        EXPECT_EQ(out, Utf16(text, false)) << "cut at " << cut;
    }
}

TEST(AnsiToUtf8, CharacterCutBetweenPieces)
{
    const std::string text = "a" + kDeviceAnsi + "z";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        AnsiToUtf8 convert;
        std::string out;
        convert.Convert(text.substr(0, cut), out);
        convert.Convert(text.substr(cut), out);
        convert.Finish(out);
        EXPECT_EQ(out, "a" + kDevice + "z") << "cut at " << cut;
    }
}

}  // namespace
}  // namespace unicode_test
