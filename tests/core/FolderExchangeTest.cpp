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

namespace folder_exchange_test {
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

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Tag(int i)
{
    char tag[8];
    std::snprintf(tag, sizeof tag, "f%02d", i);
    return tag;
}

// Under Wine, where a program of the host exchanges the folders, Wine cannot do what Windows
// does: a host program is bound by no Windows sharing, so the held folder is renamed all the
// same, and Wine makes every name in a held folder by that folder's path, resolved through
// whatever link the host put there (a name relative to the folder's handle too). So under Wine,
// and only there: a temporary file may be made outside the package or stay in the folder; a file
// may fail as changed by another program (its identity looked at through the path), or with the
// system's own reason for a step that met the other folder half-way (its name not found there,
// about once in 600 rounds); and the
// scan, which Wine gives each entry's kind as it looks at it, may see both names as links and
// not list the folder at all. What holds there as on Windows: no INF file outside the package is
// ever written, and each file of the package is its original or its complete rewrite. The
// figures of each kind are printed.
TEST(FolderExchange, AFolderExchangedWithALinkOverAndOverNeverReceivesAFile)
{
    if (!hostfiles::Available()) GTEST_SKIP() << "no host program to exchange folders on Windows itself";
    const bool wine = hostfiles::RunningUnderWine();
    testfiles::ProgramFolder program{kData};
    const std::string outside = Inf("outside");
    const std::string moved = "moved, or replaced by a link";
    int madeOutside = 0, leftInFolder = 0, completed = 0, movedTold = 0, otherTold = 0, systemTold = 0, notListed = 0;
    unsigned long exchanges = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testfiles::TempDir scratch;
        const std::string package = scratch / "pkg";
        const std::string outdir = scratch / "outdir";
        testfiles::WriteFile(testfiles::Join(package, "a.inf"), Inf("a"));
        for (int i = 0; i < kFilesInFolder; ++i) testfiles::WriteFile(testfiles::Join(package, "sub/" + Tag(i) + ".inf"), Inf(Tag(i)));
        // Outside: a file of a name the folder has too, and one of its own.
        const std::map<std::string, std::string> outsideFiles{{Tag(0) + ".inf", outside}, {"x.inf", outside}};
        for (const auto& [name, bytes] : outsideFiles) testfiles::WriteFile(testfiles::Join(outdir, name), bytes);
        hostfiles::Symlink(outdir, testfiles::Join(package, "sublink"));

        JobReport report;
        {
            hostfiles::ExchangeLoop loop(testfiles::Join(package, "sub"), testfiles::Join(package, "sublink"));
            report = RunRewriteJob(package, {RuleOption::Classic});
            exchanges += loop.Stop();
        }

        // Outside: every INF file as it was, and (but under Wine) nothing made there.
        std::map<std::string, std::string> there = testfiles::Tree(outdir);
        for (const auto& [name, bytes] : outsideFiles) {
            EXPECT_TRUE(there.count(name) && there[name] == bytes) << name << " outside the package was written";
            there.erase(name);
        }
        for (const auto& made : there) EXPECT_TRUE(wine && EndsWith(made.first, ".tmp")) << "made outside: " << made.first;
        if (!there.empty()) ++madeOutside;

        // The folder, wherever the loop left it: each of its files its own original or its own
        // complete rewrite, and (but under Wine) no temporary file beside them.
        const std::string folder = testfiles::Join(package, hostfiles::ReadLink(testfiles::Join(package, "sub")) ? "sublink" : "sub");
        std::map<std::string, std::string> now = testfiles::Tree(folder);
        bool allRewritten = true;
        for (int i = 0; i <= kFilesInFolder; ++i) {
            const std::string name = i < kFilesInFolder ? Tag(i) + ".inf" : "a.inf";
            const std::string original = Inf(i < kFilesInFolder ? Tag(i) : "a");
            const std::string bytes = i < kFilesInFolder ? now[name] : testfiles::ReadFile(testfiles::Join(package, name)).value_or("");
            const bool rewritten = bytes == testfiles::ExpectedAfterJob(original, kData);
            EXPECT_TRUE(rewritten || bytes == original) << name << " is neither its original nor its rewrite";
            allRewritten = allRewritten && rewritten;
            now.erase(name);
        }
        for (const auto& left : now) EXPECT_TRUE(wine && EndsWith(left.first, ".tmp")) << "left in the folder: " << left.first;
        if (!now.empty()) ++leftInFolder;

        // Completed: every file rewritten (under Wine also: the folder not listed at all).
        // Failed: at the folder that moved, by name.
        if (report.result == JobResult::Completed) {
            ++completed;
            const bool folderNotListed = report.files.size() == 1;
            if (folderNotListed) ++notListed;
            EXPECT_TRUE(allRewritten || (wine && folderNotListed)) << report.files.size() << " files in the report";
            continue;
        }
        const FileReport* failure = FailureOf(report);
        ASSERT_NE(failure, nullptr);
        const bool movedNamed = failure->reason.find(moved) != std::string::npos;
        const bool otherProgram = failure->reason.find("another program") != std::string::npos;
        EXPECT_TRUE(movedNamed || wine) << failure->foundPath << ": " << failure->reason;
        if (movedNamed) {
            ++movedTold;
        } else if (otherProgram) {
            ++otherTold;
        } else {
            ++systemTold;
        }
    }
    std::printf("%s: %d rounds, %lu exchanges: %d completed (%d without the folder listed), %d failed naming the folder "
                "that moved, %d failed as changed by another program, %d with the system's reason; %d made a file outside, %d "
                "left one in the folder\n",
                wine ? "Wine" : "native", kRounds, exchanges, completed, notListed, movedTold, otherTold, systemTold,
                madeOutside, leftInFolder);
}

}  // namespace
}  // namespace folder_exchange_test
