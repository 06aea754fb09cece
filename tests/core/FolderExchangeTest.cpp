// Another program exchanges a folder of the package with a link to a folder outside it, over and
// over, while the job runs (renameat2 with RENAME_EXCHANGE: at every moment the folder's name
// leads either to the folder or to the outside). The job works in the folders it listed, held
// open: nothing ever goes outside the package, and each INF file is either rewritten or the job
// fails naming the folder that moved (the files after it as they were).
//
// Natively and under Wine (there the exchanges come from a program of the host); on Windows
// itself there is no host to exchange from, and a held folder cannot be renamed at all.
#include "rewriter/job/RewriteFolder.h"
#include "rewriter/report/JobReport.h"
#include "tests/support/HostFiles.h"
#include "tests/support/ReferenceRewrite.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const testfiles::DataFiles kData{std::string("M1\r\n"), std::string("C1\r\n"), std::string("S1\r\n")};

// An INF file of the classic layout, about 64 KB, its own text per tag (so a file that took
// another's place shows).
std::string Inf(const std::string& tag)
{
    std::string text = "; " + tag + "\r\n[NVIDIA.Mfg]\r\nHKR,,Modes,,640x480 800x600\r\n[nv_ClearRegistrySwitches]\r\n";
    for (int i = 0; i < 1500; ++i) text += "HKR,," + tag + "_" + std::to_string(i) + ",%REG_DWORD%,0\r\n";
    return text + "[Strings]\r\n";
}

constexpr int kFilesInFolder = 12;
// The measure of the probe: 50 rounds, each a fresh package and a fresh loop.
constexpr int kRounds = 50;

std::string Tag(int i)
{
    char tag[8];
    std::snprintf(tag, sizeof tag, "f%02d", i);
    return tag;
}

TEST(FolderExchange, AFolderExchangedWithALinkOverAndOverNeverReceivesAFile)
{
    if (!hostfiles::Available()) GTEST_SKIP() << "no host program to exchange folders on Windows itself";
    testfiles::ProgramFolder program{kData};
    const std::string outside = Inf("outside");
    int outsideWritten = 0, completed = 0, movedTold = 0, leftInFolder = 0;
    unsigned long exchanges = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testfiles::TempDir scratch;
        const std::string package = scratch / "pkg";
        const std::string outdir = scratch / "outdir";
        testfiles::WriteFile(package + "/a.inf", Inf("a"));
        for (int i = 0; i < kFilesInFolder; ++i) testfiles::WriteFile(testfiles::Join(package, "sub/" + Tag(i) + ".inf"), Inf(Tag(i)));
        // Outside: a file of a name the folder has too, and one of its own.
        testfiles::WriteFile(testfiles::Join(outdir, Tag(0) + ".inf"), outside);
        testfiles::WriteFile(testfiles::Join(outdir, "x.inf"), outside);
        hostfiles::Symlink(outdir, testfiles::Join(package, "sublink"));

        JobReport report;
        {
            hostfiles::ExchangeLoop loop(testfiles::Join(package, "sub"), testfiles::Join(package, "sublink"));
            report = RunRewriteJob(package, {RuleOption::Classic});
            exchanges += loop.Stop();
        }

        // Nothing outside changed, and nothing was made there.
        const std::map<std::string, std::string> expectedOutside{{Tag(0) + ".inf", outside}, {"x.inf", outside}};
        const bool outsideKept = testfiles::Tree(outdir) == expectedOutside;
        EXPECT_TRUE(outsideKept) << "written outside the package: " << ::testing::PrintToString(testfiles::ListTree(outdir));
        if (!outsideKept) ++outsideWritten;

        // The folder, wherever the loop left it: each of its files its own original or its own
        // complete rewrite, no temporary file beside them.
        const std::string folder = testfiles::Join(package, hostfiles::ReadLink(testfiles::Join(package, "sub")) ? "sublink" : "sub");
        std::map<std::string, std::string> originals{{"a.inf", Inf("a")}};
        for (int i = 0; i < kFilesInFolder; ++i) originals["sub/" + Tag(i) + ".inf"] = Inf(Tag(i));
        std::map<std::string, std::string> now{{"a.inf", testfiles::ReadFile(package + "/a.inf").value_or("(none)")}};
        for (const auto& [name, bytes] : testfiles::Tree(folder)) now["sub/" + name] = bytes;
        if (now.size() != originals.size()) {
            ADD_FAILURE() << "left in the folder: " << ::testing::PrintToString(testfiles::ListTree(folder));
            ++leftInFolder;
            continue;
        }
        bool allRewritten = true;
        for (const auto& [name, original] : originals) {
            ASSERT_TRUE(now.count(name)) << name;
            const bool rewritten = now[name] == testfiles::ExpectedAfterJob(original, kData);
            EXPECT_TRUE(rewritten || now[name] == original) << name << " is neither its original nor its rewrite";
            allRewritten = allRewritten && rewritten;
        }
        // Completed: every file rewritten. Failed: at the folder that moved, by name.
        if (report.result == JobResult::Completed) {
            ++completed;
            EXPECT_TRUE(allRewritten);
            continue;
        }
        const FileReport* failure = FailureOf(report);
        ASSERT_NE(failure, nullptr);
        EXPECT_NE(failure->reason.find("moved, or replaced by a link"), std::string::npos)
            << failure->foundPath << ": " << failure->reason;
        if (failure->reason.find("moved, or replaced by a link") != std::string::npos) ++movedTold;
    }
    std::printf("%d rounds, %lu exchanges: %d completed, %d failed naming the folder that moved, %d wrote outside, %d left "
                "a file in the folder\n",
                kRounds, exchanges, completed, movedTold, outsideWritten, leftInFolder);
    EXPECT_EQ(outsideWritten, 0);
}

}  // namespace
