// The fuzz corpus replayed through the property checks of the fuzz target, and in models mode
// against the reference of the models rules; and the checks themselves shown to catch broken
// results.
#include "fuzz/RewriteInvariants.h"
#include "rewriter/report/JobReport.h"
#include "tests/support/ReferenceModelsRewrite.h"
#include "tests/support/ReferenceRewrite.h"
#include "tests/support/SingleFileJob.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace corpus_replay_test {
namespace {

using fuzzcheck::RewriteCase;

// Directory iteration has no defined order, so the names are sorted to keep the generated tests in
// the same order on every run and machine. A folder that can't be read throws here.
std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(TESSALY_FUZZ_CORPUS))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The parameter is a bare file name, which CorpusCase joins to the corpus folder.
class CorpusReplay : public ::testing::TestWithParam<std::string> {};

// Reads one corpus file and cuts it into the input text and the three data files with the fuzz
// target's own SplitInput, so a replay sees the same case as the fuzzer.
RewriteCase CorpusCase(const std::string& name)
{
    // Binary mode matters: text mode on Windows would turn CR LF into LF and stop at Ctrl-Z, both
    // of which the rules depend on.
    std::ifstream in(std::filesystem::path(TESSALY_FUZZ_CORPUS) / name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return fuzzcheck::SplitInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// CheckRewrite returns a description of the first thing it objects to, or an empty string, so
// comparing with "" puts that description in the failure message.
TEST_P(CorpusReplay, RewriteKeepsItsProperties)
{
    const RewriteCase c = CorpusCase(GetParam());
    testfiles::TempDir scratch;
    EXPECT_EQ(fuzzcheck::CheckRewrite(c, scratch.Path()), "");
}

// In models mode a file takes the models rules when it has a [Manufacturer] section and the
// classic rules otherwise, as the reference of the models rules gives them.
TEST_P(CorpusReplay, ModelsModeIsTheReference)
{
    const RewriteCase c = CorpusCase(GetParam());
    // Both conditions are needed: a file without a [Manufacturer] section takes the classic rules
    // and is still compared, even if KnownScannerFault names something in it.
    if (testfiles::ReferenceHasManufacturer(c.inf) && testfiles::KnownScannerFault(c.inf))
        GTEST_SKIP() << "the program's line scanner is known to part from the rules here: "
                     << testfiles::KnownScannerFault(c.inf) << " (ModelsRulesKnownFault in tests/core)";
    const testfiles::DataFiles data{c.mfg, c.crs, c.strings};
    JobOptions options;
    options.rule = RuleOption::Models;
    const auto outcome = testfiles::RewriteSingleFile(c.inf, data, options);
    const auto reference = testfiles::ReferenceModelsRewrite(c.inf, data);
    ASSERT_TRUE(outcome.bytes.has_value());
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual, reference.bytes, *outcome.bytes);
    // Stops the test before files[0] is indexed below.
    ASSERT_EQ(outcome.report.files.size(), 1u);
    // The flag is compared for equality, not merely implied, so a job that fails without cause is
    // caught as well as one that should have failed and did not. The bytes are compared in either
    // case.
    const bool nothingToInsert = reference.outcome == testfiles::ModelsReference::Outcome::NothingToInsert;
    EXPECT_EQ(outcome.report.result == JobResult::Failed, nothingToInsert);
    EXPECT_EQ(outcome.report.files[0].failedEntry == FailedEntry::DataFileRefused, nothingToInsert);
    EXPECT_EQ(outcome.report.files[0].rule == RuleKind::Models, reference.modelsRules);
}

// Test names may hold only letters, digits and underscores, so other characters become '_'. File
// names must still differ after that: "a-b" and "a.b" would both give "a_b", and GoogleTest
// refuses duplicate names.
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusReplay, ::testing::ValuesIn(CorpusFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The replay tests are generated from the folder's contents, so an empty folder would leave
// nothing to run and nothing to fail; this test fails instead.
TEST(CorpusReplay, CorpusIsThere)
{
    EXPECT_GE(CorpusFiles().size(), 5u);
}

// ---- The checks catch what they are for -------------------------------------------------

const std::string kSig = "; Rewrite by \"TESSALY\" http://tessaly.example.org/ Version 0.00\r\n";

// The data files end their lines in three ways: LF, no line end at all and CR LF. An accepted
// result has CR LF after each of their lines.
RewriteCase Case(const std::string& inf)
{
    RewriteCase c;
    c.inf = inf;
    c.mfg = "m1\nm2\n";
    c.crs = "c1";
    c.strings = "s1\r\n";
    return c;
}

// The leading "; a" keeps the [NVIDIA.Mfg] header off the first line, where it would get no data
// lines. The mode appears twice so that kGood can show only the first one widened.
const std::string kInf = "; a\n[NVIDIA.Mfg]\nM 640x480 640x480 \n[nv_ClearRegistrySwitches]\n[Strings]\nz\n";
const std::string kGood = kSig +
                          "; a\r\n[NVIDIA.Mfg]\r\nm1\r\nm2\r\nM 1400x1050 640x480 640x480 \r\n"
                          "[nv_ClearRegistrySwitches]\r\nc1\r\n[Strings]\r\ns1\r\nz\r\n";

struct CheckCase {
    const char* name;
    RewriteCase input;
    std::string result;
    // True when CheckResult must find nothing wrong with the result.
    bool holds;
};

// GoogleTest finds this overload through the namespace of CheckCase, so it must stay there;
// failures then show the case's name.
void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropertyCheck : public ::testing::TestWithParam<CheckCase> {};

// A rejected case only has to yield some problem; which one is not checked.
TEST_P(PropertyCheck, AcceptsOrRejects)
{
    const auto& c = GetParam();
    const std::string problem = fuzzcheck::CheckResult(c.input, c.result);
    if (c.holds) {
        EXPECT_EQ(problem, "");
    } else {
        EXPECT_NE(problem, "");
    }
}

// Replaces the first match only. If the text is absent, find gives npos and replace throws
// std::out_of_range, so an edit that no longer fits kGood can't silently leave the result
// unchanged.
std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    s.replace(s.find(from), from.size(), to);
    return s;
}

// Where the mfg.dat lines equal the input's own next lines, only one reading is right.
RewriteCase Ambiguous()
{
    // The right result has three A lines, one inserted and two original, before the widened mode.
    // With two before it and one after, the line count is right but the block is in the wrong
    // place.
    RewriteCase c = Case("x\n[NVIDIA.Mfg]\nA\nA\n640x480 \n");
    c.mfg = "A\n";
    return c;
}

// Starts with the UTF-8 byte order mark, which must stay ahead of the signature. The header is on
// the first line, so no data lines are expected.
RewriteCase Marked()
{
    return Case("\xEF\xBB\xBF[NVIDIA.Mfg]\nq\n");
}

// The first line is already the signature that kSig holds, so the result must equal the input byte
// for byte, even its bare LF line ends.
RewriteCase Rewritten()
{
    return Case("; Rewrite by \"TESSALY\" http://tessaly.example.org/ Version 0.00\nkeep\n");
}

// A signature of another version is replaced rather than kept. The header is on the second line
// here, so m1 and m2 do follow it.
RewriteCase OtherVersion()
{
    return Case("; Rewrite by \"TESSALY\" http://tessaly.example.org/ Version 9\n[NVIDIA.Mfg]\n");
}

// Most wrong results are a right one with a single defect, so each shows that one check works;
// accepted neighbours guard against checks that are too strict. In "\x1A" "b\n" the literal is
// split because the hex escape would otherwise take in the b. In LoneCrKept, "b\r\r\n" keeps its
// first CR as text, and only the final CR LF ends the line.
INSTANTIATE_TEST_SUITE_P(
    Results, PropertyCheck,
    ::testing::Values(
        CheckCase{"Correct", Case(kInf), kGood, true},
        CheckCase{"NoSignatureLine", Case(kInf), kGood.substr(kSig.size()), false},
        CheckCase{"LineWithLfOnly", Case(kInf), Replace(kGood, "m1\r\n", "m1\n"), false},
        CheckCase{"LastLineWithoutEnd", Case(kInf), kGood.substr(0, kGood.size() - 2), false},
        CheckCase{"DataLineLost", Case(kInf), Replace(kGood, "m2\r\n", ""), false},
        CheckCase{"InputLineLost", Case(kInf), Replace(kGood, "z\r\n", ""), false},
        CheckCase{"ExtraLine", Case(kInf), kGood + "\r\n", false},
        CheckCase{"BlockAfterTheFirstLine", Case("[NVIDIA.Mfg]\nq\n"), kSig + "[NVIDIA.Mfg]\r\nm1\r\nm2\r\nq\r\n", false},
        CheckCase{"FirstLineNotTestedIsFine", Case("[NVIDIA.Mfg]\nq\n"), kSig + "[NVIDIA.Mfg]\r\nq\r\n", true},
        CheckCase{"SecondModeWidened", Case(kInf),
                  Replace(kGood, "M 1400x1050 640x480 640x480 ", "M 640x480 1400x1050 640x480 "), false},
        CheckCase{"ModeWidenedTwice", Case(kInf),
                  Replace(kGood, "M 1400x1050 640x480 640x480 ", "M 1400x1050 640x480 1400x1050 640x480 "), false},
        CheckCase{"BlocksSwapped", Case(kInf),
                  Replace(kGood, "Switches]\r\nc1\r\n[Strings]\r\ns1\r\n", "Switches]\r\ns1\r\n[Strings]\r\nc1\r\n"), false},
        CheckCase{"TextAfterCtrlZ", Case("a\n\x1A" "b\n"), kSig + "a\r\nb\r\n", false},
        CheckCase{"CtrlZEndsText", Case("a\n\x1A" "b\n"), kSig + "a\r\n", true},
        CheckCase{"LoneCrKept", Case("a\rb\r\r\n"), kSig + "a\rb\r\r\n", true},
        CheckCase{"LoneCrTurnedIntoLineEnd", Case("a\rb\n"), kSig + "a\r\nb\r\n", false},
        CheckCase{"AmbiguousRightReading", Ambiguous(), kSig + "x\r\n[NVIDIA.Mfg]\r\nA\r\nA\r\nA\r\n1400x1050 640x480 \r\n", true},
        CheckCase{"AmbiguousBlockMissing", Ambiguous(), kSig + "x\r\n[NVIDIA.Mfg]\r\nA\r\nA\r\n1400x1050 640x480 \r\nA\r\n",
                  false},
        CheckCase{"MarkStaysFirst", Marked(), "\xEF\xBB\xBF" + kSig + "[NVIDIA.Mfg]\r\nq\r\n", true},
        CheckCase{"MarkBehindSignature", Marked(), kSig + "\xEF\xBB\xBF[NVIDIA.Mfg]\r\nq\r\n", false},
        CheckCase{"RewrittenLeftAlone", Rewritten(), Rewritten().inf, true},
        CheckCase{"RewrittenChanged", Rewritten(), kSig + "keep\r\n", false},
        CheckCase{"OtherVersionLineReplaced", OtherVersion(), kSig + "[NVIDIA.Mfg]\r\nm1\r\nm2\r\n", true},
        CheckCase{"OtherVersionLineKept", OtherVersion(), kSig + OtherVersion().inf.substr(0, OtherVersion().inf.find('\n')) + "\r\n[NVIDIA.Mfg]\r\nm1\r\nm2\r\n",
                  false}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corpus_replay_test
