// What a job reports: the entry at which it failed and the system's reason, the files before
// it rewritten and the rest untouched; absent data files; and a dry run that writes nothing
// and reports what the real run then does.
#include "platform/platform.h"
#include "rewriter/report/Messages.h"
#include "rewriter/job/RewriteFolder.h"
#include "tests/support/FailingEntries.h"
#include "tests/support/InfFixtures.h"
#include "tests/support/Permissions.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace job_report_test {
namespace {

using testfiles::AfterJob;
using testfiles::Deny;
using testfiles::FileHolds;
using testfiles::MakeLongFolder;
using testfiles::NameFor;
using testfiles::TempDir;
using testfiles::WriteLongFile;
using testfiles::kAccessDenied;
using testfiles::kPathTooLong;

// Each test builds a package folder and a program folder on disk, runs RunRewriteJob over the
// package, and compares the returned report with the files left behind. The case tables hold
// functions that receive the fixture, so a case is laid out only when its test runs, in that
// test's own folders. The failure tests also call RewriteFolder on the same folder to check the
// messages, and that second run meets whatever the first one left. The dry-run tests depend on
// their order: snapshot, dry run, snapshot compared, and only then the real run.
const std::string kFull = testfiles::Inf("f");
// Receives nothing but the signature line, so no data file can stop it.
const std::string kPlain = testfiles::PlainInf("a");

// A package and the program folder with one-line data files.
class Report : public ::testing::Test {
public:
    std::string ProgramFile(const std::string& name) const { return program / name; }

    // Calls of AfterJob that pass no data expect the text these one-line files give, so the two
    // have to change together.
    testfiles::ProgramFolder program{testfiles::kOneLineData};
    TempDir package;
};

// ---- An entry that cannot be read or listed stops the job where it stands ------------------

class FailingEntry : public Report, public ::testing::WithParamInterface<testfiles::FailingEntryCase> {};

// The names place the failing entry between a.inf and z.inf, so one run shows both sides of the
// stop: what came before is rewritten, what comes after keeps its bytes.
TEST_P(FailingEntry, FilesBeforeAreDoneTheRestUntouchedAndTheEntryNamed)
{
    const auto& c = GetParam();
    testfiles::WriteFile(package / "a.inf", kPlain);
    testfiles::WriteFile(package / "z.inf", kFull);
    testfiles::FailingEntryMade made;
    // A fatal assertion inside make returns from make alone. The wrapper ends the test here as
    // well, so the job never runs on a half-built package.
    ASSERT_NO_FATAL_FAILURE(made = c.make(package.Path(), program));
    // Read back from disk after the entry was made, so the later check compares with the bytes the
    // job really met.
    const auto before = *testfiles::ReadFile(package / "z.inf");

#ifdef _WIN32
    if (c.needsDeniedPermission) {
        // Stated difference: no read can be denied here (a file's mode is no Windows notion, and
        // under Wine the files are the superuser's on the Unix side, who reads them whatever
        // their mode). The entry is read like any other and the job goes through it.
        const JobReport report = RunRewriteJob(package.Path(), {RuleOption::Classic});
        EXPECT_EQ(report.result, JobResult::Completed);
        EXPECT_EQ(FailureOf(report), nullptr);
        // a.inf, the entry and z.inf: nothing was left out and nothing stopped the job.
        EXPECT_EQ(report.files.size(), 3u);
        for (const FileReport& file : report.files) EXPECT_EQ(file.fate, FileFate::Rewritten) << file.path;
        EXPECT_PRED_FORMAT2(FileHolds, package / "a.inf", AfterJob(kPlain));
        EXPECT_PRED_FORMAT2(FileHolds, package / "z.inf", AfterJob(kFull));
        return;
    }
#endif
    // Lives until the test returns, so both runs below take place under it. Where a denial cannot
    // be made to hold, as for a superuser, the entry would be readable and the expected failure
    // would not come, hence the skip.
    testfiles::ScopedPermissionsHold permissions;
    if (c.needsDeniedPermission && !permissions.Holds()) GTEST_SKIP() << "file permissions cannot be made to hold";
    const JobReport report = RunRewriteJob(package.Path(), {RuleOption::Classic});
    std::vector<std::string> messages;
    // A second run over the same package. It finds a.inf already rewritten, so the check of a.inf
    // below also shows that rewriting it twice gives the same bytes as once.
    const bool ok = RewriteFolder(package.Path(), [&](std::string_view m) { messages.emplace_back(m); }, {RuleOption::Classic});

    EXPECT_EQ(report.result, JobResult::Failed);
    EXPECT_FALSE(ok);
    EXPECT_EQ(messages, std::vector<std::string>{std::string(kMsgRewriteFailed)});
    EXPECT_PRED_FORMAT2(FileHolds, package / "a.inf", AfterJob(kPlain));
    EXPECT_PRED_FORMAT2(FileHolds, package / "z.inf", before);

    // Fatal, because files[0] and files[1] are used below. Only entries the job reached are listed
    // here; z.inf appears in notReached instead.
    ASSERT_EQ(report.files.size(), 2u);
    EXPECT_EQ(report.files[0].fate, FileFate::Rewritten);
    const FileReport* failure = FailureOf(report);
    ASSERT_NE(failure, nullptr);
    // Compares addresses: FailureOf points into the report it was given, so its result must not
    // outlive that report.
    EXPECT_EQ(failure, &report.files[1]);
    EXPECT_EQ(failure->failedEntry, c.entry);
    EXPECT_EQ(failure->failedPath, made.failedPath);
    EXPECT_EQ(failure->reason, platform::ErrorText(c.error));
    EXPECT_EQ(report.notReached, std::vector<std::string>{package / "z.inf"});
    // z.inf is counted although the job never rewrote it. With a.inf that makes 2, and a failing
    // .inf entry brings it to 3; a subfolder that cannot be listed is no .inf file and adds
    // nothing.
    EXPECT_EQ(report.infFound, c.entry == FailedEntry::Folder ? 2u : 3u);
    for (const auto& name : testfiles::ListTree(package.Path()))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " was left behind";
}

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FailingEntry, ::testing::ValuesIn(testfiles::kFailingEntries),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The chosen folder: nothing found, and why when it cannot be listed --------------------

struct ChosenFolderCase {
    const char* name;
    bool needsDeniedPermission;
    // Takes the fixture as an argument because the table is built before any fixture exists.
    std::function<std::string(Report&)> make;  // returns the folder to choose
    bool named;                                // the report names it, with the reason below
    // Read only when named is true; the other cases put 0 here.
    platform::DWORD error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const ChosenFolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChosenFolder : public Report, public ::testing::WithParamInterface<ChosenFolderCase> {};

// All the cases end in NoInfFound, even when the folder could not be listed. What tells them apart
// is the failure entry: absent for an empty or missing folder, present with the system's reason
// for one that exists but cannot be listed.
TEST_P(ChosenFolder, NoInfFoundAndTheReasonWhenItCannotBeListed)
{
    const auto& c = GetParam();
    std::string folder;
    // The folder is declared outside because the macro runs its statement in a scope of its own.
    ASSERT_NO_FATAL_FAILURE(folder = c.make(*this));
#ifdef _WIN32
    if (c.needsDeniedPermission) {
        // Stated difference, as in FailingEntry: the folder is listed like any other, and the
        // job rewrites what it holds.
        std::vector<std::string> messages;
        EXPECT_TRUE(RewriteFolder(folder, [&](std::string_view m) { messages.emplace_back(m); }, {RuleOption::Classic}));
        EXPECT_EQ(messages, std::vector<std::string>{});
        EXPECT_PRED_FORMAT2(FileHolds, testfiles::Join(folder, "a.inf"), AfterJob(kFull));
        return;
    }
#endif
    testfiles::ScopedPermissionsHold permissions;
    if (c.needsDeniedPermission && !permissions.Holds()) GTEST_SKIP() << "file permissions cannot be made to hold";
    const JobReport report = RunRewriteJob(folder, {RuleOption::Classic});
    std::vector<std::string> messages;
    EXPECT_FALSE(RewriteFolder(folder, [&](std::string_view m) { messages.emplace_back(m); }, {RuleOption::Classic}));

    EXPECT_EQ(report.result, JobResult::NoInfFound);
    EXPECT_EQ(messages, std::vector<std::string>{std::string(kMsgNoInfFound)});
    EXPECT_EQ(report.infFound, 0u);
    const FileReport* failure = FailureOf(report);
    // With no failure entry there is nothing further to look into, and going on would dereference
    // null.
    if (!c.named) {
        EXPECT_EQ(failure, nullptr);
        return;
    }
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->failedEntry, FailedEntry::Folder);
    EXPECT_EQ(failure->failedPath, folder);
    EXPECT_EQ(failure->reason, platform::ErrorText(c.error));
}

const ChosenFolderCase kChosenFolders[] = {
    {"Empty", false,
     [](Report& t) {
         testfiles::MakeDirs(t.package / "empty");
         return t.package / "empty";
     },
     false, 0},
    {"Missing", false, [](Report& t) { return t.package / "missing"; }, false, 0},
    {"WithoutPermission", true,
     [](Report& t) {
         // Written before the denial, since afterwards the folder would refuse it. The file is
         // there so that a result of nothing found comes from the denial and not from an empty
         // folder.
         testfiles::WriteFile(t.package / "locked/a.inf", kFull);
         Deny(t.package / "locked");
         return t.package / "locked";
     },
     true, kAccessDenied},
    {"PathTooLong", false,
     [](Report& t) {
         // The name is worked out from the package's own path, because the length of a temporary
         // folder's path differs between machines.
         const std::string folder = t.package / NameFor(t.package.Path(), 256);
         MakeLongFolder(folder);
         WriteLongFile(testfiles::Join(folder, "a.inf"), kFull);
         return folder;
     },
     true, kPathTooLong},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChosenFolder, ::testing::ValuesIn(kChosenFolders),
                         [](const auto& info) { return std::string(info.param.name); });

// Neither the empty folder nor the one holding only a text file adds an entry to the report, and
// the job goes on past both to z.inf. Contrast a folder that cannot be listed, which stops it.
TEST_F(Report, EmptySubfolderIsNoFailure)
{
    testfiles::WriteFile(package / "a.inf", kFull);
    testfiles::MakeDirs(package / "m/empty");
    testfiles::WriteFile(package / "n/readme.txt", "x");
    testfiles::WriteFile(package / "z.inf", kFull);
    const JobReport report = RunRewriteJob(package.Path(), {RuleOption::Classic});
    EXPECT_EQ(report.result, JobResult::Completed);
    EXPECT_EQ(FailureOf(report), nullptr);
    EXPECT_EQ(report.files.size(), 2u);
    EXPECT_PRED_FORMAT2(FileHolds, package / "z.inf", AfterJob(kFull));
}

// ---- Absent data files: nothing inserted, and reported --------------------------------------

struct AbsentCase {
    const char* name;
    std::vector<std::string> absent;  // in the order of the stages
    std::string inf;
};

void PrintTo(const AbsentCase& c, std::ostream* os)
{
    *os << c.name;
}

class AbsentDataFiles : public Report, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(AbsentDataFiles, InsertNothingAndAreReported)
{
    const auto& c = GetParam();
    testfiles::DataFiles data = testfiles::kOneLineData;
    // Must stand in the order of kDataFileNames, since one index serves both. For the case CrsDat,
    // i = 1 matches "CRS.dat" and resets data.crs; the other two keep their line.
    std::optional<std::string>* files[] = {&data.mfg, &data.crs, &data.strings};
    for (std::size_t i = 0; i < 3; ++i)
        if (std::find(c.absent.begin(), c.absent.end(), testfiles::kDataFileNames[i]) != c.absent.end()) files[i]->reset();
    // The fixture has already written the full set, so this call has to leave no file behind for
    // the entries that were reset.
    testfiles::WriteDataFiles(program.Path(), data);
    testfiles::WriteFile(package / "a.inf", c.inf);
    const JobReport report = RunRewriteJob(package.Path(), {RuleOption::Classic});

    EXPECT_EQ(report.result, JobResult::Completed);
    EXPECT_EQ(report.absentDataFiles, c.absent);
    // The expected text is built from the same reduced data, so a stage without its file must
    // leave the text as it was at that place.
    EXPECT_PRED_FORMAT2(FileHolds, package / "a.inf", AfterJob(c.inf, data));
    ASSERT_EQ(report.files.size(), 1u);
    const FileReport& file = report.files[0];
    EXPECT_EQ(file.fate, FileFate::Rewritten);
    for (std::size_t i = 0; i < kStageCount; ++i) {
        // The report's list and the per-file flags differ on purpose. In UnwantedMfgDat, mfg.dat
        // is absent and listed for the job, but kPlain has no marker for it, so stagesDone is
        // false and the file's flag must be false too.
        const bool absent = std::find(c.absent.begin(), c.absent.end(), std::string(kStages[i].dataFile)) != c.absent.end();
        // Only a stage that found its marker wanted its data file.
        EXPECT_EQ(file.dataFileAbsent[i], absent && file.stagesDone[i]) << "stage " << i;
    }
}

const AbsentCase kAbsentCases[] = {
    {"None", {}, kFull},
    {"CrsDat", {"CRS.dat"}, kFull},
    {"All", {"mfg.dat", "CRS.dat", "Strings.dat"}, kFull},
    // Reported even when no file wanted it.
    {"UnwantedMfgDat", {"mfg.dat"}, kPlain},
};

INSTANTIATE_TEST_SUITE_P(Cases, AbsentDataFiles, ::testing::ValuesIn(kAbsentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Dry run: every name and byte stays, and the report is the real run's ------------------

using testfiles::Tree;

// Compares field by field so that a failure names the field and the file. A field added to either
// report type is not compared until it is added here.
void ExpectSameReport(const JobReport& dry, const JobReport& real)
{
    EXPECT_EQ(dry.result, real.result);
    EXPECT_EQ(dry.infFound, real.infFound);
    EXPECT_EQ(dry.absentDataFiles, real.absentDataFiles);
    EXPECT_EQ(dry.notReached, real.notReached);
    // Fatal, because the loop indexes both lists with one counter. The pairing by index also
    // requires both runs to go through the files in the same order.
    ASSERT_EQ(dry.files.size(), real.files.size());
    for (std::size_t i = 0; i < dry.files.size(); ++i) {
        const FileReport& d = dry.files[i];
        const FileReport& r = real.files[i];
        EXPECT_EQ(d.path, r.path);
        EXPECT_EQ(d.foundPath, r.foundPath) << d.path;
        EXPECT_EQ(d.fate, r.fate) << d.path;
        EXPECT_EQ(d.stagesDone, r.stagesDone) << d.path;
        EXPECT_EQ(d.dataFileAbsent, r.dataFileAbsent) << d.path;
        EXPECT_EQ(d.failedEntry, r.failedEntry) << d.path;
        EXPECT_EQ(d.failedPath, r.failedPath) << d.path;
        EXPECT_EQ(d.reason, r.reason) << d.path;
    }
}

struct DryRunCase {
    const char* name;
    std::function<void(Report&)> make;
    // Checked directly against the dry run only; the real run is held to it through
    // ExpectSameReport.
    JobResult result;
};

void PrintTo(const DryRunCase& c, std::ostream* os)
{
    *os << c.name;
}

class DryRun : public Report, public ::testing::WithParamInterface<DryRunCase> {};

TEST_P(DryRun, WritesNothingAndReportsWhatTheRealRunDoes)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(c.make(*this));
    // Both snapshots are taken after make, so they hold the case's own changes, such as a data
    // file removed from the program folder.
    const auto packageBefore = Tree(package.Path());
    const auto programBefore = Tree(program.Path());

    JobOptions options{RuleOption::Classic};
    options.dryRun = true;
    const JobReport dry = RunRewriteJob(package.Path(), options);
    EXPECT_EQ(dry.result, c.result);
    EXPECT_EQ(Tree(package.Path()), packageBefore) << "the dry run changed the package";
    EXPECT_EQ(Tree(program.Path()), programBefore);

    // Has to follow the snapshot comparison above, as it changes the package. It starts from the
    // same files as the dry run only because that run wrote nothing.
    const JobReport real = RunRewriteJob(package.Path(), {RuleOption::Classic});
    ExpectSameReport(dry, real);
    // The real run did change what the dry run left alone.
    const bool rewroteAny = std::any_of(real.files.begin(), real.files.end(),
                                        [](const FileReport& f) { return f.fate == FileFate::Rewritten; });
    // Guards against two runs that agree because neither did anything. Every case therefore needs
    // a file that is rewritten before any failure: in NotUtf16Text that is a.inf, ahead of m.inf.
    EXPECT_TRUE(rewroteAny);
    EXPECT_NE(Tree(package.Path()), packageBefore);
}

const DryRunCase kDryRunCases[] = {
    {"EveryFate",
     [](Report& t) {
         testfiles::WriteFile(t.package / "a.inf", kFull);
         testfiles::WriteFile(t.package / "a.inf.tmp", "stale");  // the real run consumes it
         // Already in the state the job produces, so this file's input equals its expected output.
         testfiles::WriteFile(t.package / "b.inf", AfterJob(kFull));
         testfiles::WriteFile(t.package / "Sub/C.INF", kPlain);
         // The length is given because the literal holds zero bytes, at which a plain conversion
         // would stop. These are the UTF-32 little-endian mark and one character; the mark's first
         // two bytes are also the UTF-16 mark, which w.inf below carries.
         testfiles::WriteFile(t.package / "u.inf", std::string("\xFF\xFE\0\0;\0\0\0", 8));
         testfiles::WriteFile(t.package / "w.inf", std::string("\xFF\xFE;\0\n\0", 6));
         t.program.SetDataFile("CRS.dat", std::nullopt);
     },
     JobResult::Completed},
    {"FolderNamedLikeAnInfFile",
     [](Report& t) {
         testfiles::WriteFile(t.package / "a.inf", kFull);
         // The folder itself matches the .inf ending and is where the job fails. z.inf comes after
         // it, so the comparison of notReached has something to compare.
         testfiles::WriteFile(t.package / "m.inf/inner.inf", kFull);
         testfiles::WriteFile(t.package / "z.inf", kFull);
     },
     JobResult::Failed},
    {"DataFileIsAFolder",
     [](Report& t) {
         // kPlain wants no data file, so this one is rewritten before m.inf asks for Strings.dat
         // and the job fails.
         testfiles::WriteFile(t.package / "a.inf", kPlain);
         testfiles::WriteFile(t.package / "m.inf", kFull);
         // The file must go first, or the folder could not take its name.
         t.program.SetDataFile("Strings.dat", std::nullopt);
         testfiles::MakeDirs(t.ProgramFile("Strings.dat"));
     },
     JobResult::Failed},
    {"NotUtf16Text",
     [](Report& t) {
         testfiles::WriteFile(t.package / "a.inf", kPlain);
         // Five bytes: the two-byte mark, one whole UTF-16 unit, and half of another. The odd byte
         // at the end is what makes the text invalid.
         testfiles::WriteFile(t.package / "m.inf", std::string("\xFF\xFE;\0\n", 5));
     },
     JobResult::Failed},
    // Creating the temporary file would fail for its path's length: foreseen without creating it.
    {"TemporaryPathOf260Bytes",
     [](Report& t) {
         testfiles::WriteFile(t.package / "a.inf", kPlain);
         const std::string folder = t.package / NameFor(t.package.Path(), 200);
         MakeLongFolder(folder);
         WriteLongFile(testfiles::Join(folder, NameFor(folder, 257, ".inf")), kFull);
     },
     JobResult::Failed},
};

INSTANTIATE_TEST_SUITE_P(Cases, DryRun, ::testing::ValuesIn(kDryRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace job_report_test
