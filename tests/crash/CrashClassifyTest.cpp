// The classification of what a kill left, on states made by hand: every sound state is told as
// such, every broken one as broken. Each row is classified as a listing under both rules of
// spelling (whether a folder can hold two names that differ only in case), and, where this
// platform's folders can hold it, made on disk and read back as the crash tests read it.
#include "tests/crash/CrashClassify.h"
#include "tests/support/HostFiles.h"
#include "tests/support/ReferenceRewrite.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace crash_classify_test {
namespace {

using crash::Finding;
using crash::Folder;
using crash::InfFile;
using crash::NameOf;
using crash::State;

const std::string kOriginal = "; o\n[NVIDIA.Mfg]\nx\n";
const std::string kRewrite = testfiles::ExpectedAfterJob(kOriginal, crash::kData);
const std::string kPart = kRewrite.substr(0, 9);

const InfFile kFile{"Sub", "OEM1.INF", kOriginal, kRewrite};

struct ClassifyCase {
    const char* name;
    std::vector<std::pair<std::string, std::optional<std::string>>> entries;  // nullopt: cannot be read
    State state;
    unsigned temporaries;
    unsigned strays;
    // Where a folder cannot hold two spellings of one name, when that differs from state.
    std::optional<State> withOneSpelling = std::nullopt;
};

void PrintTo(const ClassifyCase& c, std::ostream* os)
{
    *os << c.name;
}

class CrashClassify : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(CrashClassify, TellsEachState)
{
    const auto& c = GetParam();
    const Folder folder(c.entries.begin(), c.entries.end());
    for (const bool twoSpellings : {true, false}) {
        SCOPED_TRACE(twoSpellings ? "two spellings possible" : "one spelling only");
        std::set<std::string> accounted;
        const Finding finding = crash::Classify(kFile, folder, twoSpellings, accounted);
        const State expected = twoSpellings ? c.state : c.withOneSpelling.value_or(c.state);
        EXPECT_EQ(NameOf(finding.state), NameOf(expected)) << finding.detail;
        EXPECT_EQ(finding.temporaries, c.temporaries);
        EXPECT_EQ(crash::Strays(folder, accounted).size(), c.strays);
    }

    // The same entries on disk, read as the crash tests read a package after a kill, where this
    // platform can make them: an entry that cannot be read is made only as a listing.
    std::set<std::string> lowered;
    for (const auto& [name, bytes] : c.entries) {
        if (!bytes) return;
        lowered.insert(crash::Lower(name));
    }
    if (lowered.size() < c.entries.size() && !crash::kTwoSpellingsPossible) return;
    SCOPED_TRACE("read from disk");
    testfiles::TempDir root;
    testfiles::MakeDirs(root / "Sub");
    for (const auto& [name, bytes] : c.entries) {
        if (crash::kTwoSpellingsPossible) {
            hostfiles::WriteExactly(root / ("Sub/" + name), *bytes);
        } else {
            testfiles::WriteFile(root / ("Sub/" + name), *bytes);
        }
    }
    const crash::Inspection found = crash::Inspect(root.Path(), {kFile});
    ASSERT_EQ(found.findings.size(), 1u);
    const State expected = crash::kTwoSpellingsPossible ? c.state : c.withOneSpelling.value_or(c.state);
    EXPECT_EQ(NameOf(found.findings[0].state), NameOf(expected)) << found.findings[0].detail;
    EXPECT_EQ(found.findings[0].temporaries, c.temporaries);
    EXPECT_EQ(found.strays.size(), c.strays);
}

using Case = ClassifyCase;

INSTANTIATE_TEST_SUITE_P(
    States, CrashClassify,
    ::testing::Values(
        // Sound.
        Case{"Original", {{"OEM1.INF", kOriginal}}, State::Original, 0, 0},
        Case{"OriginalUnderTheLowerCaseName", {{"oem1.inf", kOriginal}}, State::Original, 0, 0},
        Case{"OriginalBesidePartialTemporary", {{"OEM1.INF", kOriginal}, {"oem1.inf.tmp", kPart}}, State::Original, 1, 0},
        Case{"OriginalBesideEmptyTemporary", {{"OEM1.INF", kOriginal}, {"oem1.inf.tmp", ""}}, State::Original, 1, 0},
        Case{"OriginalBesideCompleteTemporary", {{"OEM1.INF", kOriginal}, {"oem1.inf.tmp", kRewrite}}, State::Original, 1, 0},
        Case{"OriginalBesideTwoTemporaries", {{"OEM1.INF", kOriginal}, {"oem1.inf.tmp", kPart}, {"OEM1.INF.1.tmp", ""}},
             State::Original, 2, 0},
        Case{"OriginalBesideTheLastNumberedTemporary", {{"OEM1.INF", kOriginal}, {"OEM1.INF.99.tmp", kPart}}, State::Original, 1, 0},
        Case{"Rewrite", {{"oem1.inf", kRewrite}}, State::Rewritten, 0, 0},
        Case{"RewriteUnderTheOriginalName", {{"OEM1.INF", kRewrite}}, State::Rewritten, 0, 0},
        Case{"RewriteBesideTemporaryOfAnEarlierKill", {{"oem1.inf", kRewrite}, {"oem1.inf.tmp", kPart}}, State::Rewritten, 1, 0},
        // The instants of a replacement that the crash tests look for.
        Case{"AbsentRewriteInTemporary", {{"oem1.inf.tmp", kRewrite}}, State::AbsentRewriteInTemporary, 1, 0},
        Case{"AbsentRewriteInOtherTemporary", {{"oem1.inf.7.tmp", kRewrite}, {"oem1.inf.tmp", kPart}},
             State::AbsentRewriteInTemporary, 2, 0},
        Case{"RewriteBesideOriginal", {{"oem1.inf", kRewrite}, {"OEM1.INF", kOriginal}}, State::RewriteBesideOriginal, 0, 0,
             State::Broken},
        Case{"RewriteBesideOriginalInTemporary", {{"oem1.inf", kRewrite}, {"OEM1.INF.tmp", kOriginal}},
             State::RewriteBesideOriginalInTemporary, 0, 0},
        // Broken.
        Case{"Missing", {}, State::Broken, 0, 0},
        Case{"MissingBesidePartialTemporary", {{"oem1.inf.tmp", kPart}}, State::Broken, 1, 0},
        Case{"BothSpellingsRewritten", {{"oem1.inf", kRewrite}, {"OEM1.INF", kRewrite}}, State::Broken, 0, 0},
        Case{"AThirdSpelling", {{"Oem1.inf", kRewrite}}, State::Broken, 0, 0},
        Case{"TruncatedRewrite", {{"oem1.inf", kRewrite.substr(0, kRewrite.size() - 1)}}, State::Broken, 0, 0},
        Case{"PartialTemporaryTookTheName", {{"oem1.inf", kPart}}, State::Broken, 0, 0},
        Case{"Mixed", {{"OEM1.INF", kOriginal + "x"}}, State::Broken, 0, 0},
        Case{"Empty", {{"OEM1.INF", ""}}, State::Broken, 0, 0},
        Case{"Unreadable", {{"OEM1.INF", std::nullopt}}, State::Broken, 0, 0},
        Case{"TemporaryWithForeignBytes", {{"OEM1.INF", kOriginal}, {"oem1.inf.tmp", "zz"}}, State::Broken, 0, 0},
        Case{"OriginalInTemporaryBesideTheOriginal", {{"OEM1.INF", kOriginal}, {"oem1.inf.tmp", kOriginal}}, State::Broken, 0, 0},
        Case{"OriginalInTemporaryBesideAPartialOne",
             {{"oem1.inf", kRewrite}, {"oem1.inf.tmp", kOriginal}, {"oem1.inf.1.tmp", kPart}}, State::Broken, 1, 0},
        Case{"OriginalInTemporaryAlone", {{"oem1.inf.tmp", kOriginal}}, State::Broken, 0, 0},
        Case{"TemporaryLongerThanTheRewrite", {{"OEM1.INF", kOriginal}, {"oem1.inf.tmp", kRewrite + "\r\n"}}, State::Broken, 0, 0},
        // Files of no INF file.
        Case{"StrayFile", {{"oem1.inf", kRewrite}, {"oem1.inf.bak", ""}}, State::Rewritten, 0, 1},
        Case{"TemporaryOfNoInfFile", {{"oem1.inf", kRewrite}, {"oem1.tmp", kPart}}, State::Rewritten, 0, 1},
        // Numbers the job never gives a temporary name.
        Case{"NoTemporaryNameOutsideOneTo99",
             {{"oem1.inf", kRewrite}, {"oem1.inf.0.tmp", kPart}, {"oem1.inf.100.tmp", kPart}, {"oem1.inf.07.tmp", kPart},
              {"oem1.inf.x.tmp", kPart}, {"oem1.inf..tmp", kPart}},
             State::Rewritten, 0, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CrashTemporaryNames, TheJobsNamesAndNoOthers)
{
    EXPECT_TRUE(crash::IsTemporaryOf("OEM1.INF.tmp", "OEM1.INF"));
    EXPECT_TRUE(crash::IsTemporaryOf("oem1.inf.TMP", "OEM1.INF"));
    for (unsigned n = crash::kTemporaryNames.firstNumber; n <= crash::kTemporaryNames.lastNumber; ++n)
        EXPECT_TRUE(crash::IsTemporaryOf("OEM1.INF." + std::to_string(n) + ".tmp", "OEM1.INF")) << n;
    for (const char* other : {"OEM1.INF", "OEM1.tmp", "OEM1.INF.100.tmp", "OEM1.INF.0.tmp", "OEM1.INF.1.tmp.tmp", "OEM2.INF.tmp",
                              "OEM1.INF.-1.tmp", "xOEM1.INF.tmp"})
        EXPECT_FALSE(crash::IsTemporaryOf(other, "OEM1.INF")) << other;
}

}  // namespace
}  // namespace crash_classify_test
