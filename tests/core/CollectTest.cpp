// Which INF files a job finds, in which order, and under which names.
#include "platform/platform.h"
#include "rewriter/job/CInfRewriter.h"
#include "rewriter/text/PathText.h"
#include "rewriter/report/Messages.h"
#include "rewriter/job/RewriteFolder.h"
#include "tests/support/HostFiles.h"
#include "tests/support/Process.h"
#include "tests/support/TestFiles.h"
#include "platform/CFileFind.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace collect_test {
namespace {

using testfiles::TempDir;

// The listed paths, relative to folder, with '/' separators.
std::vector<std::string> Collect(const std::string& folder)
{
    CInfRewriter job(folder);
    job.CollectInfFiles();
    std::vector<std::string> relative;
    const std::string prefix = ToLowerCopy(folder) + platform::kPathSeparator;
    for (std::string path : job.InfFiles()) {
        EXPECT_EQ(path.compare(0, prefix.size(), prefix), 0) << path << " is not below " << prefix;
        path.erase(0, prefix.size());
        for (char& c : path)
            if (c == platform::kPathSeparator) c = '/';
        relative.push_back(path);
    }
    return relative;
}

TEST(Collect, DepthFirstInTheOrderTheFolderReports)
{
    TempDir dir;
    for (const char* name : {"a.inf", "b/x.inf", "b/y/z.inf", "b/w.inf", "c.inf"}) testfiles::WriteFile(dir / name, "x");
    EXPECT_EQ(Collect(dir.Path()), (std::vector<std::string>{"a.inf", "b/w.inf", "b/x.inf", "b/y/z.inf", "c.inf"}));
}

TEST(Collect, SuffixRules)
{
    TempDir dir;
    for (const char* name : {"a.inf.bak", "x.info", "inf", "ainf", ".inf", "A.INF", "b.Inf", "c.iNF", "d.inf.inf"})
        testfiles::WriteFile(dir / name, "x");
    // Every listed path is lower-cased as a whole.
    EXPECT_EQ(Collect(dir.Path()), (std::vector<std::string>{".inf", "a.inf", "b.inf", "c.inf", "d.inf.inf"}));
}

TEST(Collect, FolderNamedLikeInfIsListedAfterItsContents)
{
    TempDir dir;
    testfiles::WriteFile(dir / "pkg.inf/b.inf", "x");
    testfiles::WriteFile(dir / "pkg.inf/a.txt", "x");
    testfiles::WriteFile(dir / "z.inf", "x");
    EXPECT_EQ(Collect(dir.Path()), (std::vector<std::string>{"pkg.inf/b.inf", "pkg.inf", "z.inf"}));
}

TEST(Collect, FolderPartIsLoweredToo)
{
    TempDir dir;
    testfiles::WriteFile(dir / "Display/NV/OEMSETUP.INF", "x");
    const std::string folder = dir / "Display";
    CInfRewriter job(folder);
    ASSERT_TRUE(job.CollectInfFiles());
    ASSERT_EQ(job.InfFiles().size(), 1u);
    EXPECT_EQ(job.InfFiles()[0], ToLowerCopy(testfiles::Join(folder, "NV/OEMSETUP.INF")));
}

TEST(Collect, HiddenFilesAreListed)
{
    TempDir dir;
    testfiles::WriteFile(dir / "h.inf", "x");
#ifdef _WIN32
    ASSERT_TRUE(::SetFileAttributesA((dir / "h.inf").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
#else
    testfiles::WriteFile(dir / ".hidden/.h.inf", "x");
#endif
    const auto listed = Collect(dir.Path());
#ifdef _WIN32
    EXPECT_EQ(listed, std::vector<std::string>{"h.inf"});
#else
    EXPECT_EQ(listed, (std::vector<std::string>{".hidden/.h.inf", "h.inf"}));
#endif
}

TEST(Collect, EmptyOrMissingFolderFindsNothing)
{
    TempDir dir;
    testfiles::MakeDirs(dir / "empty");
    for (const std::string& folder : {dir / "empty", dir / "missing", dir.Path()}) {
        std::vector<std::string> messages;
        EXPECT_FALSE(RewriteFolder(folder, [&](std::string_view m) { messages.emplace_back(m); }, {RuleOption::Classic})) << folder;
        EXPECT_EQ(messages, std::vector<std::string>{std::string(kMsgNoInfFound)}) << folder;
    }
}

// A folder path of up to 255 bytes is scanned; a longer one is not (its pattern would not fit).
TEST(Collect, PathLimitOfTheSearch)
{
    TempDir dir;
    const auto folderOfLength = [&](std::size_t length) {
        std::string path = dir.Path();
        while (length - path.size() > 52) path += platform::kPathSeparator + std::string(50, 'd');
        path += platform::kPathSeparator + std::string(length - path.size() - 1, 'e');
        EXPECT_EQ(path.size(), length);
        return path;
    };
    const std::string fits = folderOfLength(255);
    const std::string tooLong = folderOfLength(256);
    testfiles::MakeDirs(fits);
    testfiles::MakeDirs(tooLong);
    // Files that can be created: the core's own file calls would refuse their paths.
    testfiles::WriteFile(testfiles::Join(fits, "a"), "x");
    testfiles::WriteFile(testfiles::Join(tooLong, "a"), "x");

    CFileFind finder;
    EXPECT_TRUE(finder.FindFile((fits + platform::kPathSeparator + "*.*").c_str()));
    EXPECT_FALSE(finder.FindFile((tooLong + platform::kPathSeparator + "*.*").c_str()));

    std::vector<std::string> messages;
    EXPECT_FALSE(RewriteFolder(tooLong, [&](std::string_view m) { messages.emplace_back(m); }, {RuleOption::Classic}));
    EXPECT_EQ(messages, std::vector<std::string>{std::string(kMsgNoInfFound)});
}

TEST(Collect, DescentEndsAtThePathLimit)
{
    // A folder tree 100 levels deep: the scan stops where the pattern no longer fits and still
    // lists everything it found above.
    TempDir dir;
    std::string path = dir.Path();
    std::string relative;
    std::vector<std::string> expected;
    for (int level = 0; level < 100; ++level) {
        path += platform::kPathSeparator + std::string("dd");
        relative += "dd/";
        testfiles::MakeDirs(path);  // Windows stops creating them at its own limit
        const std::string file = testfiles::Join(path, "x.inf");
        if (file.size() + 4 < platform::kMaxPath) {
            testfiles::WriteFile(file, "x");
            expected.push_back(relative + "x.inf");
        }
    }
    ASSERT_GT(path.size(), 255u);
#ifndef _WIN32
    // Deeper than the search reaches: never listed.
    { std::ofstream(testfiles::Join(path, "deep.inf")) << "x"; }
    ASSERT_TRUE(testfiles::Exists(testfiles::Join(path, "deep.inf")));
#endif
    // "dd" comes before "x.inf": the deepest file is listed first.
    std::reverse(expected.begin(), expected.end());
    const auto listed = Collect(dir.Path());
    EXPECT_EQ(listed, expected);
    EXPECT_FALSE(listed.empty());
}

#ifndef _WIN32
// Links below the named folder are not followed into folders: they could lead outside the
// package or round in a loop. The named folder itself may be a link, and is taken as the folder
// the system finds there. An INF file that is a link is listed like any file.
struct LinkCase {
    const char* name;
    std::vector<std::string> files;                             // below the test folder
    std::vector<std::pair<std::string, std::string>> links;     // link -> target (as written)
    std::string named;                                          // the folder named, below the test folder
    std::string listedBelow;                                    // where the listed paths start
    std::vector<std::string> expected;                          // relative to listedBelow
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class CollectLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(CollectLinks, FoldersBehindLinksAreNotEntered)
{
    const auto& c = GetParam();
    TempDir dir;
    for (const auto& file : c.files) testfiles::WriteFile(dir / file, "x");
    for (const auto& [link, target] : c.links) {
        testfiles::MakeDirs(std::filesystem::path(dir / link).parent_path().string());
        ASSERT_EQ(::symlink(target.c_str(), (dir / link).c_str()), 0) << link;
    }
    CInfRewriter job(dir / c.named);
    job.CollectInfFiles();
    std::vector<std::string> listed;
    const std::string prefix = dir / c.listedBelow + "/";
    for (std::string path : job.InfFiles()) {
        ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0) << path << " is not below " << prefix;
        listed.push_back(path.substr(prefix.size()));
    }
    EXPECT_EQ(listed, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CollectLinks,
    ::testing::Values(
        LinkCase{"LinkToAFolderOfThePackage", {"pkg/real/a.inf"}, {{"pkg/link", "real"}}, "pkg", "pkg", {"real/a.inf"}},
        LinkCase{"LinkToAFolderOutside", {"pkg/a.inf", "outside/secret.inf"}, {{"pkg/sub/link", "../../outside"}}, "pkg",
                 "pkg", {"a.inf"}},
        LinkCase{"LoopsThroughDotAndDotDot", {"pkg/sub/a.inf"}, {{"pkg/self", "."}, {"pkg/sub/up", ".."}}, "pkg", "pkg",
                 {"sub/a.inf"}},
        LinkCase{"NamedFolderIsALink", {"real/a.inf", "real/b/c.inf"}, {{"named", "real"}}, "named", "real",
                 {"a.inf", "b/c.inf"}},
        // The kernel takes "link/.." as the folder above the link's target, not the test folder.
        LinkCase{"DotDotAfterALink", {"sub/text.inf", "deep/er/sub/kernel.inf", "deep/er/x/y.txt"}, {{"link", "deep/er/x"}},
                 "link/../sub", "deep/er/sub", {"kernel.inf"}},
        LinkCase{"InfFileThatIsALink", {"pkg/real.txt"}, {{"pkg/a.inf", "real.txt"}}, "pkg", "pkg", {"a.inf"}},
        LinkCase{"LinkToAFolderNamedLikeAnInf", {"pkg/d/a.inf"}, {{"pkg/x.inf", "d"}}, "pkg", "pkg",
                 {"d/a.inf", "x.inf"}}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST(CollectLinksJob, AFileOutsideThePackageIsNeverRewritten)
{
    TempDir dir;
    testfiles::WriteFile(dir / "pkg/a.inf", "; a\n");
    testfiles::WriteFile(dir / "outside/secret.inf", "[NVIDIA.Mfg]\n");
    testfiles::MakeDirs(dir / "pkg/sub");
    ASSERT_EQ(::symlink("../../outside", (dir / "pkg/sub/link").c_str()), 0);
    std::vector<std::string> messages;
    EXPECT_TRUE(RewriteFolder(dir / "pkg", [&](std::string_view m) { messages.emplace_back(m); }, {RuleOption::Classic}));
    EXPECT_EQ(messages, std::vector<std::string>{});
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, dir / "outside/secret.inf", "[NVIDIA.Mfg]\n");
}
#endif

#ifdef _WIN32
// The links of make_link_tree.sh, made on the host: Wine lists each as a reparse point.
TEST(CollectLinks, FoldersBehindLinksAreNotEntered)
{
    const std::string tree = testfiles::HostPath(TESSALY_LINK_TREE);
    // Each job holds its package's lock while it lives: gone before the next one.
    {
        CInfRewriter job(tree + "\\pkg");
        job.CollectInfFiles();
        EXPECT_EQ(job.InfFiles(), std::vector<std::string>{ToLowerCopy(tree + "\\pkg\\real\\a.inf")});
    }
    {
        CInfRewriter named(tree + "\\named");
        named.CollectInfFiles();
        // Windows follows the named link itself; the listed paths keep the name the user gave.
        EXPECT_EQ(named.InfFiles(), std::vector<std::string>{ToLowerCopy(tree + "\\named\\b\\c.inf")});
    }

    EXPECT_TRUE(RewriteFolder(tree + "\\pkg", [](std::string_view) {}, {RuleOption::Classic}));
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, tree + "\\outside\\secret.inf", "[NVIDIA.Mfg]\r\n");
}

TEST(CollectLinks, WineMakesNoLinkOfItsOwn)
{
    TempDir dir;
    testfiles::MakeDirs(dir / "real");
    ::SetLastError(0xdeadbeef);
    const BOOL made = ::CreateSymbolicLinkA((dir / "link").c_str(), "real", SYMBOLIC_LINK_FLAG_DIRECTORY);
    if (hostfiles::RunningUnderWine()) {
        // Wine 8 reports success and makes nothing; when that changes, this case says so.
        EXPECT_TRUE(made);
        EXPECT_EQ(::GetFileAttributesA((dir / "link").c_str()), INVALID_FILE_ATTRIBUTES);
    } else if (made) {
        testfiles::WriteFile(dir / "real/a.inf", "x");
        CInfRewriter job(dir.Path());
        job.CollectInfFiles();
        EXPECT_EQ(job.InfFiles(), std::vector<std::string>{ToLowerCopy(dir / "real/a.inf")});
    }
}
#endif

TEST(CFileFindTest, DoubledSeparatorCountsOnce)
{
    TempDir dir;
    testfiles::WriteFile(dir / "f.txt", "x");
    CFileFind finder;
    ASSERT_TRUE(finder.FindFile((dir.Path() + platform::kPathSeparator + platform::kPathSeparator + "*.*").c_str()));
    std::vector<std::string> paths;
    bool more = true;
    while (more) {
        more = finder.FindNextFile();
        if (!finder.IsDots()) paths.push_back(finder.GetFilePath());
    }
    EXPECT_EQ(paths, std::vector<std::string>{dir / "f.txt"});
}

TEST(CFileFindTest, EveryEntryOnceWithDotsFirst)
{
    TempDir dir;
    testfiles::WriteFile(dir / "b", "x");
    testfiles::MakeDirs(dir / "A");
    CFileFind finder;
    ASSERT_TRUE(finder.FindFile((dir / "*.*").c_str()));
    std::vector<std::pair<std::string, bool>> seen;  // name, IsDots
    bool more = true;
    while (more) {
        more = finder.FindNextFile();
        seen.emplace_back(finder.GetFileName(), finder.IsDots());
        EXPECT_EQ(finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY), finder.GetFileName() != "b");
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{".", true}, {"..", true}, {"A", false}, {"b", false}}));
    EXPECT_FALSE(finder.FindNextFile()) << "the search has ended";
}

TEST(CFileFindTest, PatternThatDoesNotFitIsRefused)
{
    CFileFind finder;
    EXPECT_FALSE(finder.FindFile(std::string(platform::kMaxPath, 'x').c_str()));
    EXPECT_FALSE(finder.FindNextFile());
}

}  // namespace
}  // namespace collect_test
