// The kernel calls as the core relies on them. Natively these test our own POSIX version;
// under Wine the same expectations are checked against the real calls.
#include "platform/TestSeams.h"
#include "platform/platform.h"
#include "platform/ExistingPath.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace platform_test {
namespace {

using testfiles::TempDir;

// Both the folder and the file name are looked up in another case than the stored one, for
// opening, creating and deleting in turn; the stored spelling has to survive all but the delete.
TEST(Platform, NamesAreFoundWhateverTheirCase)
{
    TempDir dir;
    testfiles::WriteFile(dir / "Mixed/File.TXT", "abc");
    platform::File file;
    ASSERT_TRUE(file.OpenRead(dir / "MIXED/file.txt"));
    char buffer[8];
    // The buffer holds 8 bytes and the file 3, so a read that reaches the end returns the count it
    // got, not a failure.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 3);
    file.Close();

    // Creating under another case empties the existing file instead of adding a second one.
    platform::File again;
    ASSERT_TRUE(again.Create(dir / "mixed/FILE.txt"));
    ASSERT_TRUE(again.Write("x", 1));
    ASSERT_TRUE(again.Close());
    // One entry, still spelled File.TXT although Create was given FILE.txt: emptying an existing
    // file does not rename it.
    EXPECT_EQ(testfiles::ListDir(dir / "Mixed"), std::vector<std::string>{"File.TXT"});
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, dir / "Mixed/File.TXT", "x");

    EXPECT_TRUE(platform::DeleteFileA((dir / "mixed/file.txt").c_str()));
    EXPECT_TRUE(testfiles::ListDir(dir / "Mixed").empty());
}

#ifndef _WIN32
TEST(Platform, ExactSpellingWinsOverCaseVariant)
{
    TempDir dir;
    // Two case variants can only be made outside the platform layer, which would find the first.
    std::ofstream(dir / "a.txt") << "lower";
    std::ofstream(dir / "A.txt") << "upper";
    // On a file system that ignores case the second stream would have reopened the first file, and
    // the test stops here. The expected order is by byte value: A (0x41) comes before a (0x61).
    ASSERT_EQ(testfiles::ListDir(dir.Path()), (std::vector<std::string>{"A.txt", "a.txt"}));
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, dir / "A.txt", "upper");
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, dir / "a.txt", "lower");
}
#endif

// A file replaced by its rewrite, which then takes the new name (another case of its own): the
// new name never takes the place of another file.
TEST(Platform, PutInPlaceRenamesOverNoOtherFile)
{
    struct Case {
        const char* name;
        const char* renamed;  // the new name, beside OEM.INF
        platform::PutInPlaceResult result;
        std::vector<std::string> names;  // in the folder afterwards
        const char* rewrite;             // the name that holds the rewrite
    };
    // Windows, and our POSIX version, take the new spelling. Wine reports success but keeps the
    // stored one: it looks the new name up ignoring case, finds the file itself and leaves it.
    // Should Wine take the new spelling one day, this fails, and the Wine case can go.
    const bool wine = hostfiles::RunningUnderWine();
    const Case cases[] = {
        {"AnotherCaseOfItsOwnName", "oem.inf", platform::PutInPlaceResult::Done,
         {wine ? "OEM.INF" : "oem.inf"}, wine ? "OEM.INF" : "oem.inf"},
        {"ItsOwnName", "OEM.INF", platform::PutInPlaceResult::Done, {"OEM.INF"}, "OEM.INF"},
        {"NameOfAnotherFile", "other.inf", platform::PutInPlaceResult::NameTaken, {"OEM.INF", "other.inf"}, "OEM.INF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testfiles::WriteFile(dir / "OEM.INF", "old");
        testfiles::WriteFile(dir / "oem.inf.tmp", "new");
        if (c.result == platform::PutInPlaceResult::NameTaken) testfiles::WriteFile(dir / c.renamed, "other");
        EXPECT_EQ(platform::PutInPlace(dir / "oem.inf.tmp", dir / "OEM.INF", dir / c.renamed), c.result);
        std::vector<std::string> names = c.names;
        std::sort(names.begin(), names.end());
        EXPECT_EQ(testfiles::ListDir(dir.Path()), names);
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, dir / c.rewrite, "new");
        if (c.result == platform::PutInPlaceResult::NameTaken) {
            EXPECT_PRED_FORMAT2(testfiles::FileHolds, dir / c.renamed, "other");
        }
    }
}

// The folder has the ending of an INF file, so a listing by name alone can hand it to these calls.
// Each must fail, and the delete must not remove the folder even though it is empty.
TEST(Platform, FoldersAreNotFiles)
{
    TempDir dir;
    testfiles::MakeDirs(dir / "sub.inf");
    platform::File file;
    EXPECT_FALSE(file.OpenRead(dir / "sub.inf"));
    EXPECT_FALSE(file.Create(dir / "sub.inf"));
    EXPECT_FALSE(platform::DeleteFileA((dir / "sub.inf").c_str()));
    EXPECT_EQ(testfiles::ListDir(dir.Path()), std::vector<std::string>{"sub.inf"});
}

TEST(Platform, PathsThatDoNotFitTheBufferAreRefused)
{
    TempDir dir;
    std::string folder = dir.Path();
    while (folder.size() < 200) folder += platform::kPathSeparator + std::string(40, 'f');
    testfiles::MakeDirs(folder);
    const auto pathOfLength = [&](std::size_t n) {
        return folder + platform::kPathSeparator + std::string(n - folder.size() - 1, 'n');
    };
    platform::File fits;
    ASSERT_TRUE(fits.Create(pathOfLength(platform::kMaxPath - 1)));
    fits.Close();
    platform::File tooLong;
    EXPECT_FALSE(tooLong.Create(pathOfLength(platform::kMaxPath)));
    EXPECT_FALSE(tooLong.OpenRead(pathOfLength(platform::kMaxPath)));
    // A rewrite whose new name does not fit is not put in place.
    testfiles::WriteFile(folder + platform::kPathSeparator + "short.inf", "old");
    EXPECT_EQ(platform::PutInPlace(pathOfLength(platform::kMaxPath - 1), folder + platform::kPathSeparator + "short.inf",
                                   pathOfLength(platform::kMaxPath)),
              platform::PutInPlaceResult::NothingChanged);
    EXPECT_TRUE(testfiles::Exists(pathOfLength(platform::kMaxPath - 1)));
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, folder + platform::kPathSeparator + "short.inf", "old");
}

// Without a wildcard the search serves as a lookup: it gives the stored spelling and the
// attributes of one entry, and the next call finds nothing more.
TEST(Platform, FindFirstFileWithoutWildcardNamesOneEntry)
{
    TempDir dir;
    testfiles::MakeDirs(dir / "Folder");
    platform::FindData data;
    const auto handle = platform::FindFirstFileA((dir / "FOLDER").c_str(), &data);
    ASSERT_NE(handle, platform::INVALID_FIND_HANDLE);
    EXPECT_STREQ(data.cFileName, "Folder") << "the name as stored";
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_FALSE(platform::FindNextFileA(handle, &data));
    platform::FindClose(handle);

    // A path ending in "." or ".." names the folder it leads to, by its own name.
    testfiles::MakeDirs(dir / "Folder/sub");
    // The last path is followed as Folder, itself, sub, and back to Folder. The name reported must
    // be neither the dots nor the spelling FOLDER, but the one stored.
    for (const std::string path : {"Folder/.", "Folder/sub/..", "FOLDER/./sub/.."}) {
        const auto dots = platform::FindFirstFileA((dir / path).c_str(), &data);
        ASSERT_NE(dots, platform::INVALID_FIND_HANDLE) << path;
        EXPECT_STREQ(data.cFileName, "Folder") << path;
        EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u) << path;
        EXPECT_FALSE(platform::FindNextFileA(dots, &data)) << path;
        platform::FindClose(dots);
    }

    // A trailing separator names no entry.
    EXPECT_EQ(platform::FindFirstFileA(((dir / "Folder") + platform::kPathSeparator).c_str(), &data),
              platform::INVALID_FIND_HANDLE);
    EXPECT_EQ(platform::FindFirstFileA((dir / "missing").c_str(), &data), platform::INVALID_FIND_HANDLE);
}

TEST(Platform, LeadBytesOfTheAnsiCodePage)
{
#ifdef _WIN32
    // The tests run under code page 932 (see scripts/wine-run).
    ASSERT_EQ(::GetACP(), 932u);
    // The first and last byte of both lead ranges, 81 to 9F and E0 to FC, with two from inside the
    // first.
    for (unsigned char c : {0x81, 0x83, 0x95, 0x9F, 0xE0, 0xFC}) EXPECT_TRUE(platform::IsDBCSLeadByte(c)) << int(c);
    // 80, A0, DF and FD lie just outside the ranges; B1 is a single-byte katakana; 5C is the
    // backslash, which may be a second byte but never leads.
    for (unsigned char c : {0x00, 0x41, 0x5C, 0x7F, 0x80, 0xA0, 0xB1, 0xDF, 0xFD}) EXPECT_FALSE(platform::IsDBCSLeadByte(c)) << int(c);
#else
    // UTF-8 names: no byte leads a double-byte character.
    for (int c = 0; c < 256; ++c) EXPECT_FALSE(platform::IsDBCSLeadByte(static_cast<unsigned char>(c))) << c;
#endif
    // From here the installed rule answers instead of the system's, so 0x95 leads a character
    // natively too, where the loop above found no lead byte at all.
    const platform::ScopedLeadByteRule rule(&platform::IsCodePage932LeadByte);
    EXPECT_TRUE(platform::IsDBCSLeadByte(0x95));
    EXPECT_FALSE(platform::IsDBCSLeadByte(0x5C));
}

// ---- The folder of a path, and a path without its trailing separators ----------------

// Paths are written with "/", which stands for the platform's separator; on Windows the drive
// cases give another answer ("C:" is a folder name elsewhere). 表 is 95 5C and ソ is 83 5C in
// code page 932: under Windows their second byte has a backslash's code.
struct PathCutCase {
    // Becomes the last part of the test's name, so it must be unique in its suite and made of
    // letters, digits and underscores only.
    const char* name;
    std::string path;
    std::string expected;
    const char* expectedOnWindows;  // null: the same as expected
};

// GoogleTest finds this by the argument's type and shows the case's name in its messages, instead
// of a dump of the struct's bytes.
void PrintTo(const PathCutCase& c, std::ostream* os)
{
    *os << c.name;
}

// Works on its own copy. On Windows "a/b" becomes "a\b"; the 5C bytes already in a double-byte
// character are left as they are.
std::string WithSeparators(std::string path)
{
    std::replace(path.begin(), path.end(), '/', platform::kPathSeparator);
    return path;
}

std::string ExpectedOf(const PathCutCase& c)
{
#ifdef _WIN32
    // For "C:/c.inf" this gives "C:\", while other platforms go on to the common answer "C:".
    if (c.expectedOnWindows) return WithSeparators(c.expectedOnWindows);
#endif
    return WithSeparators(c.expected);
}

const std::string kHyou = "\x95\x5C";  // 表
const std::string kSo = "\x83\x5C";    // ソ

class FolderOfPath : public ::testing::TestWithParam<PathCutCase> {};

TEST_P(FolderOfPath, CutsBeforeTheLastName)
{
    const auto& c = GetParam();
    // Set on both platforms, so the double-byte cases do not depend on the code page of the
    // machine.
    const platform::ScopedLeadByteRule rule(&platform::IsCodePage932LeadByte);
    EXPECT_EQ(platform::FolderOf(WithSeparators(c.path)), ExpectedOf(c));
}

// The cut also takes doubled separators: "a//c.inf" gives "a", not "a/". A bare name gives ".",
// and a root stays whole. "C:c.inf" gives "C:" on Windows, since "C:/" would be the drive's root
// and not its current folder. In NameEndsInHyou the last 5C follows the lead byte 95, so the cut
// falls at the separator after "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderOfPath,
    ::testing::Values(PathCutCase{"Nested", "a/b/c.inf", "a/b", nullptr},
                      PathCutCase{"BareName", "c.inf", ".", nullptr},
                      PathCutCase{"Empty", "", ".", nullptr},
                      PathCutCase{"InTheRoot", "/c.inf", "/", nullptr},
                      PathCutCase{"TheRootItself", "/", "/", nullptr},
                      PathCutCase{"DoubledSeparator", "a//c.inf", "a", nullptr},
                      PathCutCase{"EndsInASeparator", "a/b/", "a/b", nullptr},
                      PathCutCase{"FolderEndsInHyou", "a/" + kHyou + "/c.inf", "a/" + kHyou, nullptr},
                      PathCutCase{"FolderIsSoNameIsHyou", kSo + "/" + kHyou, kSo, nullptr},
                      PathCutCase{"NameEndsInHyou", "a/b" + kHyou, "a", nullptr},
                      PathCutCase{"InADrivesRoot", "C:/c.inf", "C:", "C:/"},
                      PathCutCase{"InADriveFolder", "C:/a/c.inf", "C:/a", nullptr},
                      PathCutCase{"DriveRelative", "C:c.inf", ".", "C:"}),
    [](const auto& info) { return std::string(info.param.name); });

class TrailingSeparators : public ::testing::TestWithParam<PathCutCase> {};

TEST_P(TrailingSeparators, AreCutButARootStaysWhole)
{
    const auto& c = GetParam();
    const platform::ScopedLeadByteRule rule(&platform::IsCodePage932LeadByte);
    EXPECT_EQ(platform::WithoutTrailingSeparators(WithSeparators(c.path)), ExpectedOf(c));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrailingSeparators,
    ::testing::Values(PathCutCase{"NoneThere", "pkg", "pkg", nullptr},
                      PathCutCase{"One", "a/pkg/", "a/pkg", nullptr},
                      PathCutCase{"Several", "pkg///", "pkg", nullptr},
                      PathCutCase{"DotStays", "./", ".", nullptr},
                      PathCutCase{"Root", "/", "/", nullptr},
                      PathCutCase{"RootDoubled", "//", "/", nullptr},
                      PathCutCase{"Empty", "", "", nullptr},
                      PathCutCase{"EndsInHyou", "a/" + kHyou, "a/" + kHyou, nullptr},
                      PathCutCase{"EndsInHyouAndASeparator", "a/" + kHyou + "/", "a/" + kHyou, nullptr},
                      PathCutCase{"EndsInSoAndSeparators", kSo + "//", kSo, nullptr},
                      PathCutCase{"DrivesRoot", "C:/", "C:", "C:/"},
                      PathCutCase{"DrivesRootDoubled", "C://", "C:", "C:/"},
                      PathCutCase{"DriveAlone", "C:", "C:", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The existence tests of a folder named by the user ---------------------------------

struct ExistenceCase {
    const char* name;
    std::string relative;  // below the test folder; empty = the test folder itself
    // Needed to pass an empty path as it is: with false, an empty relative stands for the test
    // folder.
    bool absolute;         // relative is a whole path of its own
    // The expected answers of the two functions. Both are false for a path that neither accepts,
    // even when something exists there.
    bool folder;
    bool file;
};

void PrintTo(const ExistenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class Existence : public ::testing::TestWithParam<ExistenceCase> {};

TEST_P(Existence, FolderAndFile)
{
    const auto& c = GetParam();
    TempDir dir;
    testfiles::MakeDirs(dir / "Pkg/sub");
    testfiles::WriteFile(dir / "Pkg/a.inf", "x");
    // An absolute path is taken first, so that the check for an empty one cannot turn it into the
    // test folder.
    const std::string path = c.absolute ? c.relative : c.relative.empty() ? dir.Path() : dir / c.relative;
    EXPECT_EQ(IsExistingFolder(path), c.folder) << path;
    EXPECT_EQ(IsExistingFile(path), c.file) << path;
}

#ifdef _WIN32
const std::string kRoot = "C:\\";
#else
const std::string kRoot = "/";
#endif

// "Pk?" and "Pkg*" would match Pkg if they were used as search patterns, and must not. A folder
// with a trailing separator counts as missing, so a caller has to cut the separator before asking;
// a root is no existing folder either, with or without the dot.
INSTANTIATE_TEST_SUITE_P(
    Cases, Existence,
    ::testing::Values(ExistenceCase{"Folder", "Pkg", false, true, false},
                      ExistenceCase{"FolderInAnotherCase", "PKG/SUB", false, true, false},
                      ExistenceCase{"File", "Pkg/a.inf", false, false, true},
                      ExistenceCase{"Missing", "Pkg/none", false, false, false},
                      ExistenceCase{"Wildcards", "Pk?", false, false, false},
                      ExistenceCase{"Star", "Pkg*", false, false, false},
                      ExistenceCase{"TrailingSeparator", std::string("Pkg") + platform::kPathSeparator, false, false, false},
                      ExistenceCase{"FolderDot", "Pkg/.", false, true, false},
                      ExistenceCase{"FolderDotDot", "Pkg/sub/..", false, true, false},
                      ExistenceCase{"Root", kRoot, true, false, false},
                      ExistenceCase{"RootDot", kRoot + ".", true, false, false},
                      ExistenceCase{"Empty", "", true, false, false},
                      ExistenceCase{"TooLong", std::string(platform::kMaxPath, 'x'), false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// While a job's FolderCache lives, a folder is listed once and then looked up from the
// listing: every name the process itself makes, renames or removes must show at once, a name
// another program removed must never be offered, and once the job is over the folder is what
// the system says again.
TEST(Platform, FolderCacheKeepsUpWithTheJobsOwnNames)
{
    TempDir dir;
    testfiles::WriteFile(dir / "Drv.INF", "a");
    testfiles::WriteFile(dir / "Gone.INF", "b");
    const auto exists = [&](const char* name) { return IsExistingFile(dir / name); };
    {
        const platform::FolderCache cache;
        EXPECT_TRUE(exists("drv.inf"));  // listed now
        EXPECT_FALSE(exists("nv_disp.cat"));

        platform::File created;
        ASSERT_TRUE(created.Create(dir / "New.TMP"));
        ASSERT_TRUE(created.Close());
        EXPECT_TRUE(exists("new.tmp"));
        ASSERT_TRUE(platform::DeleteFileA((dir / "NEW.tmp").c_str()));
        EXPECT_FALSE(exists("New.TMP"));

        // The rewrite's own steps: a new temporary file put in place, then the name lowered.
        platform::File original;
        ASSERT_TRUE(original.OpenRead(dir / "Drv.INF"));
        platform::File temporary;
        ASSERT_EQ(temporary.CreateNew(dir / "Drv.INF.tmp", original), platform::File::CreateResult::Created);
        ASSERT_TRUE(temporary.Close());
        ASSERT_TRUE(original.Close());
        EXPECT_TRUE(exists("DRV.inf.TMP"));
        ASSERT_EQ(platform::PutInPlace(dir / "Drv.INF.tmp", dir / "Drv.INF", dir / "drv.inf"),
                  platform::PutInPlaceResult::Done);
        EXPECT_FALSE(exists("drv.INF.tmp"));
        EXPECT_TRUE(exists("DRV.INF"));
        // Wine keeps the stored spelling on a rename to another case of it (see above).
        const std::string lowered = hostfiles::RunningUnderWine() ? "Drv.INF" : "drv.inf";
        std::vector<std::string> expected{lowered, "Gone.INF"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(testfiles::ListDir(dir.Path()), expected);

        // Another program's removal: the listing still holds the name, which is not given out.
        ASSERT_TRUE(exists("gone.inf"));
        ASSERT_TRUE(std::remove((dir / "Gone.INF").c_str()) == 0);
        EXPECT_FALSE(exists("gone.inf"));
        // Another program's new file is found as spelled; as a case variant only by Windows'
        // own lookup during the job, and here once the job is over.
        testfiles::WriteFile(dir / "Other.inf", "c");
        EXPECT_TRUE(exists("Other.inf"));
    }
    EXPECT_TRUE(exists("OTHER.INF"));
    EXPECT_FALSE(exists("gone.inf"));
}

// The job sizes its threads by the processors it may run on: narrowing the process's own
// affinity mask (as taskset does) must narrow the count, and widening it back must restore it.
TEST(Platform, ProcessorsAllowedFollowsTheAffinityMask)
{
    const std::size_t before = platform::ProcessorsAllowed();
    ASSERT_GE(before, 1u);
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system));
    EXPECT_EQ(before, static_cast<std::size_t>(__builtin_popcountll(process)));
    const DWORD_PTR lowest = process & (~process + 1);
    ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), lowest));
    EXPECT_EQ(platform::ProcessorsAllowed(), 1u);
    ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), process));
#else
    cpu_set_t mask;
    ASSERT_EQ(::sched_getaffinity(0, sizeof mask, &mask), 0);
    EXPECT_EQ(before, static_cast<std::size_t>(CPU_COUNT(&mask)));
    int first = 0;
    while (!CPU_ISSET(first, &mask)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(platform::ProcessorsAllowed(), 1u);
    ASSERT_EQ(::sched_setaffinity(0, sizeof mask, &mask), 0);
#endif
    EXPECT_EQ(platform::ProcessorsAllowed(), before);
}

}  // namespace
}  // namespace platform_test
