// Whole jobs: several files, failures part-way, nothing lost, and a second run that changes
// nothing.
#include "platform/TestSeams.h"
#include "platform/platform.h"
#include "rewriter/job/CInfRewriter.h"
#include "rewriter/rules/DataFiles.h"
#include "rewriter/text/PathText.h"
#include "rewriter/report/Messages.h"
#include "rewriter/report/ReportText.h"
#include "rewriter/job/RewriteFolder.h"
#include "tests/support/HostFiles.h"
#include "tests/support/ReferenceRewrite.h"
#include "tests/support/InfFixtures.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rewrite_all_test {
namespace {

using testfiles::FileHolds;
using testfiles::TempDir;

// The error code of a fault injected through the platform seam.
#ifdef _WIN32
constexpr platform::DWORD kInjected = ERROR_IO_DEVICE;
#else
constexpr platform::DWORD kInjected = EIO;
#endif

using testfiles::Inf;
using testfiles::Rewritten;

// A package folder and the program folder with one-line data files.
class JobTest : public ::testing::Test {
protected:
    bool Run() { return Run(package.Path()); }

    bool Run(const std::string& folder)
    {
        messages.clear();
        return RewriteFolder(folder, [&](std::string_view m) { messages.emplace_back(m); }, {RuleOption::Classic});
    }

    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> files;
        for (const auto& name : testfiles::ListTree(package.Path())) files[name] = *testfiles::ReadFile(package / name);
        return files;
    }

    testfiles::ProgramFolder program{testfiles::kOneLineData};
    TempDir package;
    std::vector<std::string> messages;
};

TEST_F(JobTest, WholeTreeIsRewrittenOnceAndNamesAreLowered)
{
    testfiles::WriteFile(package / "OEMSETUP.INF", Inf("a"));
    testfiles::WriteFile(package / "Display/Nv4_Disp.Inf", Inf("b"));
    testfiles::WriteFile(package / "Display/readme.txt", "keep\n");
    ASSERT_TRUE(Run());
    EXPECT_TRUE(messages.empty());
    const auto first = Snapshot();
    EXPECT_EQ(first, (std::map<std::string, std::string>{{hostfiles::AfterLowering("Display/Nv4_Disp.Inf"), Rewritten("b")},
                                                          {"Display/readme.txt", "keep\n"},
                                                          {hostfiles::AfterLowering("OEMSETUP.INF"), Rewritten("a")}}));
    // A second run: success again, and not a byte changes.
    ASSERT_TRUE(Run());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Snapshot(), first);
}

TEST_F(JobTest, SkippedFileKeepsItsUpperCaseName)
{
    testfiles::WriteFile(package / "DONE.INF", Rewritten("x"));
    ASSERT_TRUE(Run());
    EXPECT_EQ(testfiles::ListDir(package.Path()), std::vector<std::string>{"DONE.INF"});
    EXPECT_PRED_FORMAT2(FileHolds, package / "DONE.INF", Rewritten("x"));
}

TEST_F(JobTest, FolderNamedLikeInfStopsTheJobAfterTheFilesBeforeIt)
{
    // Five entries in list order; the third is a folder, which cannot be read as a text file.
    testfiles::WriteFile(package / "a.inf", Inf("a"));
    testfiles::WriteFile(package / "b.inf", Inf("b"));
    testfiles::MakeDirs(package / "c.inf");
    testfiles::WriteFile(package / "d.inf", Inf("d"));
    testfiles::WriteFile(package / "e.inf", Inf("e"));
    EXPECT_FALSE(Run());
    EXPECT_EQ(messages, std::vector<std::string>{std::string(kMsgRewriteFailed)});
    EXPECT_EQ(Snapshot(), (std::map<std::string, std::string>{
                              {"a.inf", Rewritten("a")}, {"b.inf", Rewritten("b")}, {"d.inf", Inf("d")}, {"e.inf", Inf("e")}}));
    EXPECT_EQ(testfiles::ListDir(package.Path()), (std::vector<std::string>{"a.inf", "b.inf", "c.inf", "d.inf", "e.inf"}));
}

TEST_F(JobTest, NoInfFileShowsTheNotFoundMessageOnly)
{
    testfiles::WriteFile(package / "readme.txt", "x");
    testfiles::WriteFile(package / "sub/a.info", "x");
    EXPECT_FALSE(Run());
    EXPECT_EQ(messages, std::vector<std::string>{std::string(kMsgNoInfFound)});
    EXPECT_PRED_FORMAT2(FileHolds, package / "readme.txt", "x");
}

// ---- Fault injection: one failure at a time at every point of one file's rewrite ----------

struct Fault {
    platform::FileOp op;
    std::string pathSuffix;  // the operation's path ends with this
    int occurrence;          // 1 = the first such operation fails
};

// What stays after the failure.
enum class Left {
    Original,             // the INF file exactly as it was, no temporary file
    RewriteUnderOldName,  // a failed rename to the lower-case name after the rewrite replaced
                          // the upper-case original
};

struct FaultCase {
    const char* name;
    Fault fault;
    Left left;
    FailedEntry entry;  // what the report names
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

struct FaultState {
    Fault fault;
    int seen = 0;
};

bool InjectFault(platform::FileOp op, const std::string& path, void* context)
{
    auto* state = static_cast<FaultState*>(context);
    // The suffix is compared ignoring case: the file is read and replaced as B.INF, then renamed
    // to b.inf.
    const auto& suffix = state->fault.pathSuffix;
    if (op != state->fault.op || path.size() < suffix.size() ||
        ToLowerCopy(path.substr(path.size() - suffix.size())) != ToLowerCopy(suffix))
        return false;
    return ++state->seen == state->fault.occurrence;
}

class ScopedFault {
public:
    explicit ScopedFault(const Fault& fault) : m_state{fault} { platform::SetFaultHook(&InjectFault, &m_state); }
    ~ScopedFault() { platform::SetFaultHook(nullptr, nullptr); }
    int Seen() const { return m_state.seen; }

private:
    FaultState m_state;
};

// A job with one fault injected, which it must reach as often as the fault says.
void RunWithFault(const std::string& folder, const Fault& fault, JobReport* report)
{
    ScopedFault scoped(fault);
    *report = RunRewriteJob(folder, {RuleOption::Classic});
    ASSERT_EQ(scoped.Seen(), fault.occurrence) << "the fault point was reached";
}

class FaultInjection : public JobTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    // Big enough for several writes of the output buffer; a.inf before and c.inf after.
    // Named in upper case, so that replacing it both removes and renames.
    std::string WritePackage()
    {
        std::string big = Inf("b");
        while (big.size() < 600 * 1024) big += "HKR,,Filler,,0123456789abcdef0123456789abcdef\n";
        testfiles::WriteFile(package / "a.inf", Inf("a"));
        testfiles::WriteFile(package / "B.INF", big);
        testfiles::WriteFile(package / "c.inf", Inf("c"));
        return big;
    }
};

TEST_P(FaultInjection, InfFileIsOriginalOrCompleteRewrite)
{
    using platform::FileOp;
    const auto& c = GetParam();
    const std::string big = WritePackage();
    std::string bigRewritten;
    {
        TempDir reference;
        testfiles::WriteFile(reference / "b.inf", big);
        ASSERT_TRUE(Run(reference.Path()));
        bigRewritten = *testfiles::ReadFile(reference / "b.inf");
    }

    bool ok = true;
    {
        ScopedFault fault(c.fault);
        ok = Run();
        ASSERT_EQ(fault.Seen(), c.fault.occurrence) << "the fault point was reached";
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(messages, std::vector<std::string>{std::string(kMsgRewriteFailed)});
    std::map<std::string, std::string> expected{{"a.inf", Rewritten("a")}, {"c.inf", Inf("c")}};
    switch (c.left) {
    case Left::Original:
        expected["B.INF"] = big;
        break;
    case Left::RewriteUnderOldName:
        expected["B.INF"] = bigRewritten;
        break;
    }
    const auto files = Snapshot();
    EXPECT_EQ(files.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
        ASSERT_TRUE(files.count(name)) << name << " is missing";
        EXPECT_PRED_FORMAT2(testfiles::BytesEqual, bytes, files.at(name)) << name;
    }

    // Once the fault is gone, a second run completes the job.
    if (c.left != Left::Original) return;
    ASSERT_TRUE(Run());
    std::vector<std::string> names{"a.inf", hostfiles::AfterLowering("B.INF"), "c.inf"};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(testfiles::ListDir(package.Path()), names);
    EXPECT_PRED_FORMAT2(FileHolds, package / "b.inf", bigRewritten);
}

// The failure names the entry the fault hit and gives the injected error's text.
TEST_P(FaultInjection, ReportNamesTheEntryAndTheReason)
{
    const auto& c = GetParam();
    WritePackage();
    JobReport report;
    ASSERT_NO_FATAL_FAILURE(RunWithFault(package.Path(), c.fault, &report));
    EXPECT_EQ(report.result, JobResult::Failed);
    const FileReport* failure = FailureOf(report);
    ASSERT_NE(failure, nullptr);
    const std::string listed = ToLowerCopy(package / "B.INF");
    EXPECT_EQ(failure->path, listed);
    EXPECT_EQ(failure->foundPath, package / "B.INF");
    EXPECT_EQ(failure->failedEntry, c.entry);
    // The file is read and replaced under the name it was found by.
    switch (c.entry) {
    case FailedEntry::TemporaryFile:
        EXPECT_EQ(failure->failedPath, package / "B.INF.tmp");
        break;
    case FailedEntry::DataFile:
        EXPECT_EQ(failure->failedPath, testfiles::Join(program.Path(), "CRS.dat"));
        break;
    default:
        EXPECT_EQ(failure->failedPath, package / "B.INF");
        break;
    }
    EXPECT_EQ(failure->reason, platform::ErrorText(kInjected));
    EXPECT_EQ(report.notReached, std::vector<std::string>{package / "c.inf"});
}

const FaultCase kFaultPoints[] = {
    FaultCase{"OpenForReading", {platform::FileOp::OpenRead, "b.inf", 1}, Left::Original, FailedEntry::InfFile},
    FaultCase{"CreateTemporary", {platform::FileOp::Create, "b.inf.tmp", 1}, Left::Original, FailedEntry::TemporaryFile},
    FaultCase{"FirstRead", {platform::FileOp::Read, "b.inf", 1}, Left::Original, FailedEntry::InfFile},
    FaultCase{"ReadPartWay", {platform::FileOp::Read, "b.inf", 3}, Left::Original, FailedEntry::InfFile},
    FaultCase{"FirstWrite", {platform::FileOp::Write, "b.inf.tmp", 1}, Left::Original, FailedEntry::TemporaryFile},
    FaultCase{"WritePartWay", {platform::FileOp::Write, "b.inf.tmp", 3}, Left::Original, FailedEntry::TemporaryFile},
    FaultCase{"Flush", {platform::FileOp::Flush, "b.inf.tmp", 1}, Left::Original, FailedEntry::TemporaryFile},
    FaultCase{"CloseTemporary", {platform::FileOp::Close, "b.inf.tmp", 1}, Left::Original, FailedEntry::TemporaryFile},
    FaultCase{"CloseInf", {platform::FileOp::Close, "b.inf", 1}, Left::Original, FailedEntry::InfFile},
    // The replace over the file's own name, in one step, then the rename to the lower-case name.
    FaultCase{"RenameTemporary", {platform::FileOp::Move, "b.inf", 1}, Left::Original, FailedEntry::InfFile},
    FaultCase{"RenameToLowerCase", {platform::FileOp::Move, "b.inf", 2}, Left::RewriteUnderOldName, FailedEntry::InfFile},
};

INSTANTIATE_TEST_SUITE_P(
    EveryPoint, FaultInjection, ::testing::ValuesIn(kFaultPoints),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Batches: every temporary file of a batch written, then flushed, then put in place ------

// Six files in list order, a.inf to f.inf; the fault hits c.inf in one of the three passes over
// the batch. Files a and b are rewritten, c to f stay as they were, and no temporary file stays
// (those of d to f are written already when the fault comes in the second or third pass).
struct BatchFaultCase {
    const char* name;
    Fault fault;
    FailedEntry entry;
    const char* failedName;  // the failed entry's name in the package
};

void PrintTo(const BatchFaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class BatchFault : public JobTest, public ::testing::WithParamInterface<BatchFaultCase> {};

TEST_P(BatchFault, FilesBeforeTheFailureAreRewrittenTheRestUntouched)
{
    const auto& c = GetParam();
    const std::vector<std::string> tags{"a", "b", "c", "d", "e", "f"};
    for (const auto& tag : tags) testfiles::WriteFile(package / (tag + ".inf"), Inf(tag));
    JobReport report;
    ASSERT_NO_FATAL_FAILURE(RunWithFault(package.Path(), c.fault, &report));
    EXPECT_EQ(report.result, JobResult::Failed);
    std::map<std::string, std::string> expected;
    for (std::size_t i = 0; i < tags.size(); ++i) expected[tags[i] + ".inf"] = i < 2 ? Rewritten(tags[i]) : Inf(tags[i]);
    EXPECT_EQ(Snapshot(), expected);

    ASSERT_EQ(report.files.size(), 3u);
    EXPECT_EQ(report.files[0].fate, FileFate::Rewritten);
    EXPECT_EQ(report.files[1].fate, FileFate::Rewritten);
    const FileReport& failure = report.files[2];
    EXPECT_EQ(failure.fate, FileFate::Failed);
    EXPECT_EQ(failure.foundPath, package / "c.inf");
    EXPECT_EQ(failure.failedEntry, c.entry);
    EXPECT_EQ(failure.failedPath, package / c.failedName);
    EXPECT_EQ(report.notReached, (std::vector<std::string>{package / "d.inf", package / "e.inf", package / "f.inf"}));

    // Once the fault is gone, a second run completes the job.
    ASSERT_TRUE(Run());
    for (const auto& tag : tags) expected[tag + ".inf"] = Rewritten(tag);
    EXPECT_EQ(Snapshot(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    EachPass, BatchFault,
    ::testing::Values(
        // Pass 1: the rewrite into the temporary file.
        BatchFaultCase{"WriteTemporary", {platform::FileOp::Write, "c.inf.tmp", 1}, FailedEntry::TemporaryFile, "c.inf.tmp"},
        BatchFaultCase{"ReadInf", {platform::FileOp::Read, "c.inf", 1}, FailedEntry::InfFile, "c.inf"},
        // Pass 2: the temporary file on stable storage.
        BatchFaultCase{"FlushTemporary", {platform::FileOp::Flush, "c.inf.tmp", 1}, FailedEntry::TemporaryFile, "c.inf.tmp"},
        BatchFaultCase{"CloseTemporary", {platform::FileOp::Close, "c.inf.tmp", 1}, FailedEntry::TemporaryFile, "c.inf.tmp"},
        // Pass 3: the replacement.
        BatchFaultCase{"Replace", {platform::FileOp::Move, "c.inf", 1}, FailedEntry::InfFile, "c.inf"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failure in the second batch: the whole first batch is rewritten, and of the second the
// files before the failed one.
TEST_F(JobTest, FailureInALaterBatchLeavesTheEarlierFilesRewritten)
{
    const std::size_t count = CInfRewriter::kBatchSize + 4;
    const std::size_t failing = CInfRewriter::kBatchSize + 1;
    std::vector<std::string> tags;
    for (std::size_t i = 0; i < count; ++i) {
        tags.push_back("f" + std::to_string(1000 + i));
        testfiles::WriteFile(package / (tags.back() + ".inf"), Inf(tags.back()));
    }
    JobReport report;
    const Fault fault{platform::FileOp::Flush, tags[failing] + ".inf.tmp", 1};
    ASSERT_NO_FATAL_FAILURE(RunWithFault(package.Path(), fault, &report));
    EXPECT_EQ(report.result, JobResult::Failed);
    ASSERT_EQ(report.files.size(), failing + 1);
    EXPECT_EQ(report.files.back().foundPath, package / (tags[failing] + ".inf"));
    EXPECT_EQ(report.notReached.size(), count - failing - 1);
    const auto files = Snapshot();
    ASSERT_EQ(files.size(), count) << "a temporary file was left";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = tags[i] + ".inf";
        ASSERT_TRUE(files.count(name)) << name;
        EXPECT_EQ(files.at(name), i < failing ? Rewritten(tags[i]) : Inf(tags[i])) << name;
    }
}

// The files of a batch are rewritten on several threads at once; a failure at any of them
// leaves the outcome of one file after the other: the files before it rewritten, it and every
// file after it as they were (one that another thread had begun included), no temporary file
// left. Files of 300 KB, so that the threads are at work on neighbouring files when the fault
// comes; the failed file and the operation vary.
TEST_F(JobTest, FailureAmongFilesRewrittenAtOnceEndsTheJobThere)
{
    const std::size_t count = 12;
    std::vector<std::string> tags, texts;
    for (std::size_t i = 0; i < count; ++i) {
        tags.push_back("m" + std::to_string(10 + i));
        std::string text = Inf(tags.back());
        while (text.size() < 300 * 1024) text += "HKR,,Filler,,0123456789abcdef0123456789abcdef\n";
        texts.push_back(text);
    }
    std::vector<std::string> rewritten;
    {
        TempDir reference;
        for (std::size_t i = 0; i < count; ++i) testfiles::WriteFile(reference / (tags[i] + ".inf"), texts[i]);
        ASSERT_TRUE(Run(reference.Path()));
        for (std::size_t i = 0; i < count; ++i) rewritten.push_back(*testfiles::ReadFile(reference / (tags[i] + ".inf")));
    }
    struct Case {
        std::size_t failing;
        platform::FileOp op;
        const char* suffix;
        int occurrence;
    };
    const Case cases[] = {{0, platform::FileOp::Write, ".inf.tmp", 2}, {1, platform::FileOp::Read, ".inf", 3},
                          {5, platform::FileOp::Create, ".inf.tmp", 1}, {6, platform::FileOp::Write, ".inf.tmp", 1},
                          {10, platform::FileOp::Close, ".inf", 1},     {11, platform::FileOp::Read, ".inf", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(tags[c.failing] + c.suffix);
        // Each case begins from the originals (the case before left some files rewritten).
        for (std::size_t i = 0; i < count; ++i) testfiles::WriteFile(package / (tags[i] + ".inf"), texts[i]);
        JobReport report;
        ASSERT_NO_FATAL_FAILURE(RunWithFault(package.Path(), Fault{c.op, tags[c.failing] + c.suffix, c.occurrence}, &report));
        EXPECT_EQ(report.result, JobResult::Failed);
        ASSERT_EQ(report.files.size(), c.failing + 1);
        for (std::size_t i = 0; i < c.failing; ++i) EXPECT_EQ(report.files[i].fate, FileFate::Rewritten) << i;
        EXPECT_EQ(report.files.back().fate, FileFate::Failed);
        EXPECT_EQ(report.files.back().foundPath, package / (tags[c.failing] + ".inf"));
        EXPECT_EQ(report.notReached.size(), count - c.failing - 1);
        const auto files = Snapshot();
        ASSERT_EQ(files.size(), count) << "a temporary file was left";
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name = tags[i] + ".inf";
            ASSERT_TRUE(files.count(name)) << name;
            EXPECT_PRED_FORMAT2(testfiles::BytesEqual, i < c.failing ? rewritten[i] : texts[i], files.at(name)) << name;
        }
    }
}

// A process allowed few open files still gets every file rewritten: its batches are smaller.
// (Windows sets no limit of open files that a job comes near.)
TEST_F(JobTest, FewOpenFilesAllowedStillRewritesEveryFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "no limit of open files on Windows";
#else
    const std::size_t count = 300;
    std::vector<std::string> tags;
    for (std::size_t i = 0; i < count; ++i) tags.push_back("f" + std::to_string(1000 + i));
    const auto name = [&](std::size_t i) { return "Sub" + std::to_string(i % 3) + "/" + tags[i] + ".inf"; };
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{saved};
    for (const rlim_t allowed : {rlim_t{64}, rlim_t{40}}) {
        SCOPED_TRACE(allowed);
        for (std::size_t i = 0; i < count; ++i) testfiles::WriteFile(package / name(i), Inf(tags[i]));
        rlimit low = saved;
        low.rlim_cur = std::min<rlim_t>(allowed, saved.rlim_cur);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        const JobReport report = RunRewriteJob(package.Path(), {RuleOption::Classic});
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        EXPECT_EQ(report.result, JobResult::Completed);
        for (const FileReport& file : report.files) EXPECT_NE(file.fate, FileFate::Failed) << file.foundPath << ": " << file.reason;
        const auto files = Snapshot();
        ASSERT_EQ(files.size(), count) << "a temporary file was left";
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_TRUE(files.count(name(i))) << name(i);
            EXPECT_EQ(files.at(name(i)), Rewritten(tags[i])) << name(i);
        }
    }
#endif
}

// What the job asks of the file system, in order.
using Operations = std::vector<std::pair<platform::FileOp, std::string>>;

bool RecordOperation(platform::FileOp op, const std::string& path, void* context)
{
    static_cast<Operations*>(context)->emplace_back(op, path);
    return false;
}

Operations RecordedJob(const std::string& folder, JobReport* report)
{
    Operations operations;
    platform::SetFaultHook(&RecordOperation, &operations);
    *report = RunRewriteJob(folder, {RuleOption::Classic});
    platform::SetFaultHook(nullptr, nullptr);
    return operations;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The order that makes a batch safe: no file is replaced before its own temporary file is on
// stable storage, and every temporary file of the batch is written before the first flush (so
// that the disk writes them together) and flushed before the first replacement. Then each
// folder where a file was replaced is flushed once; a folder whose files were all rewritten
// already is not.
TEST_F(JobTest, BatchFlushesEveryTemporaryFileBeforeAnyReplacementThenTheFolders)
{
    testfiles::WriteFile(package / "One/a.inf", Inf("a"));
    testfiles::WriteFile(package / "One/B.INF", Inf("b"));
    testfiles::WriteFile(package / "Two/c.inf", Inf("c"));
    testfiles::WriteFile(package / "Done/d.inf", Rewritten("d"));
    testfiles::WriteFile(package / "e.inf", Inf("e"));
    JobReport report;
    const Operations operations = RecordedJob(package.Path(), &report);
    ASSERT_EQ(report.result, JobResult::Completed);

    std::size_t lastWrite = 0, firstFlush = operations.size(), lastFlush = 0, firstMove = operations.size(), lastMove = 0;
    std::vector<std::string> flushed, folders;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const auto& [op, path] = operations[i];
        switch (op) {
        case platform::FileOp::Write:
            lastWrite = i;
            break;
        case platform::FileOp::Flush:
            firstFlush = std::min(firstFlush, i);
            lastFlush = i;
            flushed.push_back(path.substr(0, path.size() - 4));  // without ".tmp"
            break;
        case platform::FileOp::Move:
            firstMove = std::min(firstMove, i);
            lastMove = i;
            // The replacement under the file's own name, after its temporary file's flush.
            if (!EndsWith(ToLowerCopy(path), ".inf")) ADD_FAILURE() << path;
            break;
        case platform::FileOp::FlushFolder:
            EXPECT_GT(i, lastMove) << "folder flushed before the last replacement: " << path;
            folders.push_back(path);
            break;
        default:
            break;
        }
    }
    std::sort(flushed.begin(), flushed.end());
    EXPECT_EQ(flushed, (std::vector<std::string>{package / "One/B.INF", package / "One/a.inf", package / "Two/c.inf",
                                                 package / "e.inf"}));
    EXPECT_LT(lastWrite, firstFlush) << "a temporary file was written after the first flush";
    EXPECT_LT(lastFlush, firstMove) << "a file was replaced before every temporary file was flushed";
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{package.Path(), package / "One", package / "Two"}));
}

// A folder that cannot be flushed fails the job after its batch: the files are rewritten (a
// power loss could bring back their originals), and the report names the folder and why.
TEST_F(JobTest, FolderThatCannotBeFlushedFailsTheJobAfterItsFiles)
{
    testfiles::WriteFile(package / "a.inf", Inf("a"));
    testfiles::WriteFile(package / "Unflushed/b.inf", Inf("b"));
    JobReport report;
    ASSERT_NO_FATAL_FAILURE(RunWithFault(package.Path(), Fault{platform::FileOp::FlushFolder, "Unflushed", 1}, &report));
    EXPECT_EQ(report.result, JobResult::Failed);
    ASSERT_EQ(report.files.size(), 3u);
    EXPECT_EQ(report.files[0].fate, FileFate::Rewritten);
    EXPECT_EQ(report.files[1].fate, FileFate::Rewritten);
    EXPECT_EQ(report.files[2].failedEntry, FailedEntry::Folder);
    EXPECT_EQ(report.files[2].failedPath, package / "Unflushed");
    EXPECT_EQ(report.files[2].reason, platform::ErrorText(kInjected));
    EXPECT_TRUE(report.notReached.empty());
    EXPECT_EQ(Snapshot(), (std::map<std::string, std::string>{{"Unflushed/b.inf", Rewritten("b")}, {"a.inf", Rewritten("a")}}));
}

// ---- Data files: read once per job ----------------------------------------------------------

TEST_F(JobTest, EachDataFileIsOpenedOncePerJobWhateverTheNumberOfFiles)
{
    for (const char* tag : {"a", "b", "c", "d", "e", "f", "g"}) testfiles::WriteFile(package / (std::string(tag) + ".inf"), Inf(tag));
    JobReport report;
    const Operations operations = RecordedJob(package.Path(), &report);
    ASSERT_EQ(report.result, JobResult::Completed);
    EXPECT_EQ(Snapshot().at("g.inf"), Rewritten("g"));
    for (const char* name : {"mfg.dat", "CRS.dat", "Strings.dat"}) {
        const auto opened = std::count_if(operations.begin(), operations.end(), [&](const auto& o) {
            return o.first == platform::FileOp::OpenRead && EndsWith(o.second, name);
        });
        // Once when the job looks for absent data files, once to read it.
        EXPECT_EQ(opened, 2) << name;
    }
}

// A data file that cannot be read fails the first file that needs it: the file before it, which
// needs none of its lines, is rewritten; it and the rest stay as they were.
TEST_F(JobTest, DataFileThatCannotBeReadFailsTheFirstFileThatNeedsIt)
{
    const std::string first = "; a\n[NVIDIA.Mfg]\n";
    testfiles::WriteFile(package / "a.inf", first);
    testfiles::WriteFile(package / "B.INF", Inf("b"));
    testfiles::WriteFile(package / "c.inf", Inf("c"));
    JobReport report;
    ASSERT_NO_FATAL_FAILURE(RunWithFault(package.Path(), Fault{platform::FileOp::Read, "CRS.dat", 1}, &report));
    EXPECT_EQ(report.result, JobResult::Failed);
    const FileReport* failure = FailureOf(report);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->foundPath, package / "B.INF");
    EXPECT_EQ(failure->failedEntry, FailedEntry::DataFile);
    EXPECT_EQ(failure->failedPath, testfiles::Join(program.Path(), "CRS.dat"));
    EXPECT_EQ(failure->reason, platform::ErrorText(kInjected));
    EXPECT_EQ(report.notReached, std::vector<std::string>{package / "c.inf"});
    const std::string firstRewritten = testfiles::AfterJob(first);
    EXPECT_EQ(Snapshot(), (std::map<std::string, std::string>{{"B.INF", Inf("b")}, {"a.inf", firstRewritten}, {"c.inf", Inf("c")}}));

    // Read again by the next job.
    ASSERT_TRUE(Run());
    EXPECT_PRED_FORMAT2(FileHolds, package / "b.inf", Rewritten("b"));
    EXPECT_PRED_FORMAT2(FileHolds, package / "c.inf", Rewritten("c"));
}

// Data files around the size up to which a job holds one: every file of the job gets every
// line, whether the data file is held, given up part-way through its first reading, or read
// again for each file. Two files, without and with the UTF-8 mark.
struct DataSizeCase {
    const char* name;
    std::string mfg;
};

void PrintTo(const DataSizeCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string Lines(std::size_t bytes, const std::string& line)
{
    std::string text;
    while (text.size() + line.size() <= bytes) text += line;
    return text;
}

class DataFileSize : public JobTest, public ::testing::WithParamInterface<DataSizeCase> {};

TEST_P(DataFileSize, EveryFileGetsEveryLine)
{
    const auto& c = GetParam();
    const testfiles::DataFiles data{c.mfg, testfiles::kOneLineData.crs, testfiles::kOneLineData.strings};
    testfiles::WriteDataFiles(program.Path(), data);
    const std::string ansi = Inf("a");
    const std::string utf8 = "\xEF\xBB\xBF" + Inf("b");
    testfiles::WriteFile(package / "a.inf", ansi);
    testfiles::WriteFile(package / "b.inf", utf8);
    testfiles::WriteFile(package / "c.inf", ansi);
    ASSERT_TRUE(Run());
    EXPECT_PRED_FORMAT2(FileHolds, package / "a.inf", testfiles::ExpectedAfterJob(ansi, data));
    EXPECT_PRED_FORMAT2(FileHolds, package / "b.inf", testfiles::ExpectedAfterJob(utf8, data));
    EXPECT_PRED_FORMAT2(FileHolds, package / "c.inf", testfiles::ExpectedAfterJob(ansi, data));
}

const std::string kDataLine = "HKR,,Data,,0123456789abcdefghijklmnopqrstuvwxyz\r\n";

INSTANTIATE_TEST_SUITE_P(
    AroundTheLimit, DataFileSize,
    ::testing::Values(
        DataSizeCase{"Held", Lines(DataFiles::kHeldLimit - 100, kDataLine) + "last line without its end"},
        // Lines of 46 bytes held with CR LF, 48: the limit is passed part-way through a line.
        DataSizeCase{"PassedInALine", Lines(DataFiles::kHeldLimit + 1000, kDataLine)},
        DataSizeCase{"PassedInTheFirstLine", std::string(DataFiles::kHeldLimit + 1000, 'q') + "\nshort\n"},
        DataSizeCase{"LfOnlyAndLoneCr", Lines(DataFiles::kHeldLimit + 3000, "a\rb\n\n")},
        DataSizeCase{"CtrlZAfterTheLimit", Lines(DataFiles::kHeldLimit + 10, kDataLine) + "\x1A" + kDataLine}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The reason told ------------------------------------------------------------------------
//
// A failing step is told with the system's reason for it (the last error of the failing call),
// never with a stale or empty one ("Success").

#ifdef _WIN32
TEST_F(JobTest, ReadOnlyInfFileIsReportedAndStaysIntact)
{
    // Windows refuses to replace a read-only file (the job asks before it replaces: Wine would
    // replace it): the job must say so, as read-only, not claim success.
    testfiles::WriteFile(package / "a.inf", Inf("a"));
    ASSERT_TRUE(::SetFileAttributesA((package / "a.inf").c_str(), FILE_ATTRIBUTE_READONLY));
    const JobReport report = RunRewriteJob(package.Path(), {RuleOption::Classic});
    EXPECT_FALSE(Run());
    EXPECT_EQ(messages, std::vector<std::string>{std::string(kMsgRewriteFailed)});
    ::SetFileAttributesA((package / "a.inf").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Snapshot(), (std::map<std::string, std::string>{{"a.inf", Inf("a")}}));
    const FileReport* failure = FailureOf(report);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->reason, platform::ErrorText(ERROR_FILE_READ_ONLY));
    EXPECT_NE(failure->reason, platform::ErrorText(ERROR_SUCCESS));
    EXPECT_EQ(failure->reason.find("error "), std::string::npos) << "a number, no text: " << failure->reason;
}
#endif

// Each step of a file's rewrite failing as on a read-only file system (injected), with that
// file system's error: the reason is that error's text, whichever step failed.
struct StepReasonCase {
    const char* name;
    platform::FileOp op;
    FailedEntry entry;
};

void PrintTo(const StepReasonCase& c, std::ostream* os)
{
    *os << c.name;
}

class StepReason : public JobTest, public ::testing::WithParamInterface<StepReasonCase> {
protected:
#ifdef _WIN32
    static constexpr platform::DWORD kReadOnlyFileSystem = ERROR_WRITE_PROTECT;
#else
    static constexpr platform::DWORD kReadOnlyFileSystem = EROFS;
#endif
    static bool Fail(platform::FileOp op, const std::string& path, void* context)
    {
        const auto* c = static_cast<const StepReasonCase*>(context);
        if (op != c->op || path.find("a.inf") == std::string::npos) return false;
        platform::SetLastError(kReadOnlyFileSystem);
        return true;
    }
};

TEST_P(StepReason, IsTheErrorOfTheStepThatFailed)
{
    const StepReasonCase& c = GetParam();
    testfiles::WriteFile(package / "a.inf", Inf("a"));
    platform::SetFaultHook(&Fail, const_cast<StepReasonCase*>(&c));
    const JobReport report = RunRewriteJob(package.Path(), {RuleOption::Classic});
    platform::SetFaultHook(nullptr, nullptr);

    EXPECT_EQ(report.result, JobResult::Failed);
    const FileReport* failure = FailureOf(report);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->failedEntry, c.entry);
    EXPECT_EQ(failure->reason, platform::ErrorText(kReadOnlyFileSystem));
    EXPECT_EQ(Snapshot(), (std::map<std::string, std::string>{{"a.inf", Inf("a")}}));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StepReason,
    ::testing::Values(StepReasonCase{"OpenRead", platform::FileOp::OpenRead, FailedEntry::InfFile},
                      StepReasonCase{"Read", platform::FileOp::Read, FailedEntry::InfFile},
                      StepReasonCase{"CreateTemporary", platform::FileOp::Create, FailedEntry::TemporaryFile},
                      StepReasonCase{"Write", platform::FileOp::Write, FailedEntry::TemporaryFile},
                      StepReasonCase{"Flush", platform::FileOp::Flush, FailedEntry::TemporaryFile},
                      StepReasonCase{"CloseAfterReading", platform::FileOp::Close, FailedEntry::InfFile},
                      StepReasonCase{"Replace", platform::FileOp::Move, FailedEntry::InfFile}),
    [](const auto& info) { return std::string(info.param.name); });

// A real read-only file system: a tmpfs mounted read-only, natively and under Wine (the
// superuser may mount one; others cannot make one here, nor can a test on Windows, and the
// injected cases above stand for it). Wine's difference: it reports the creation refused there
// as access denied (Windows says a write-protected medium is write protected); before, the job
// told "file not found", the error of a look at the name after the creation had failed.
TEST_F(JobTest, ReadOnlyFileSystemIsTold)
{
#ifdef _WIN32
    if (!hostfiles::RunningUnderWine()) GTEST_SKIP() << "no host shell to mount a file system";
    const std::string expected = platform::ErrorText(ERROR_ACCESS_DENIED);
#else
    const std::string expected = std::strerror(EROFS);
#endif
    const std::string mountPoint = package / "ro";
    testfiles::MakeDirs(mountPoint);
    if (!hostfiles::MountTmpfs(mountPoint)) GTEST_SKIP() << "no file system can be mounted here";
    testfiles::WriteFile(testfiles::Join(mountPoint, "a.inf"), Inf("a"));
    const bool readOnly = hostfiles::RemountReadOnly(mountPoint);
    const JobReport report = readOnly ? RunRewriteJob(mountPoint, {RuleOption::Classic}) : JobReport();
    const std::optional<std::string> after = testfiles::ReadFile(testfiles::Join(mountPoint, "a.inf"));
    const std::vector<std::string> names = testfiles::ListDir(mountPoint);
    hostfiles::Unmount(mountPoint);
    ASSERT_TRUE(readOnly);

    EXPECT_EQ(report.result, JobResult::Failed);
    const FileReport* failure = FailureOf(report);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->reason, expected);
    EXPECT_EQ(after, Inf("a"));
    EXPECT_EQ(names, std::vector<std::string>{"a.inf"});
}

// ---- Short of room ---------------------------------------------------------------------------

#ifdef _WIN32
constexpr platform::DWORD kNoRoom = ERROR_DISK_FULL;
#else
constexpr platform::DWORD kNoRoom = ENOSPC;
#endif

// The files of a batch are written beside one another, each original held until the batch is
// replaced: a volume with room for one file after the other may have none for all of them at
// once. A file that found no room while others of its batch were written is tried again alone,
// once they are given up, and the job goes on one file after the other: its outcome is that of
// one file after the other. Here the room is taken by the seam: b.inf's temporary file is
// refused its first write (as the others' took the room), or every write (as there is none).
TEST_F(JobTest, AFileShortOfRoomInItsBatchIsTriedAgainAlone)
{
    struct NoRoom {
        int refusals;
        std::atomic<int> asked{0};
        static bool Hook(platform::FileOp op, const std::string& path, void* context)
        {
            auto* self = static_cast<NoRoom*>(context);
            const std::string suffix = "b.inf.tmp";
            if (op != platform::FileOp::Write || path.size() < suffix.size() ||
                path.compare(path.size() - suffix.size(), std::string::npos, suffix) != 0 ||
                self->asked.fetch_add(1) >= self->refusals)
                return false;
            platform::SetLastError(kNoRoom);
            return true;
        }
    };
    struct Case {
        const char* name;
        int refusals;
        bool completed;
    };
    for (const Case& c : {Case{"RoomForItAlone", 1, true}, Case{"NoRoomAtAll", 1 << 20, false}}) {
        SCOPED_TRACE(c.name);
        const TempDir folder;
        for (const char* name : {"a", "b", "c", "d"}) testfiles::WriteFile(folder / (std::string(name) + ".inf"), Inf(name));
        JobReport report;
        {
            NoRoom room{c.refusals};
            platform::SetFaultHook(&NoRoom::Hook, &room);
            report = RunRewriteJob(folder.Path(), {RuleOption::Classic});
            platform::SetFaultHook(nullptr, nullptr);
        }
        std::map<std::string, std::string> files;
        for (const auto& name : testfiles::ListTree(folder.Path())) files[name] = *testfiles::ReadFile(folder / name);
        if (c.completed) {
            EXPECT_EQ(report.result, JobResult::Completed);
            EXPECT_EQ(files, (std::map<std::string, std::string>{
                                 {"a.inf", Rewritten("a")}, {"b.inf", Rewritten("b")}, {"c.inf", Rewritten("c")}, {"d.inf", Rewritten("d")}}));
            continue;
        }
        EXPECT_EQ(report.result, JobResult::Failed);
        const FileReport* failure = FailureOf(report);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->reason, platform::ErrorText(kNoRoom));
        EXPECT_EQ(files, (std::map<std::string, std::string>{
                             {"a.inf", Rewritten("a")}, {"b.inf", Inf("b")}, {"c.inf", Inf("c")}, {"d.inf", Inf("d")}}));
        // Each file told once: a, then b's failure.
        EXPECT_EQ(report.files.size(), 2u);
    }
}

// The same on a real volume: a tmpfs of 1 MB (as the superuser may mount one; natively and under
// Wine) with six files of 110 KB, room for one after the other (six originals and one rewrite)
// but not for the batch (six originals and six rewrites).
TEST_F(JobTest, AFullVolumeGivesTheOutcomeOfOneFileAfterTheOther)
{
#ifdef _WIN32
    if (!hostfiles::RunningUnderWine()) GTEST_SKIP() << "no host shell to mount a file system";
#endif
    const std::string mountPoint = package / "small";
    testfiles::MakeDirs(mountPoint);
    if (!hostfiles::MountTmpfs(mountPoint)) GTEST_SKIP() << "no file system can be mounted here";
    const std::string filler(110 * 1024, 'x');
    std::vector<std::string> names;
    for (int n = 0; n < 6; ++n) {
        const std::string name = "f" + std::to_string(n) + ".inf";
        testfiles::WriteFile(testfiles::Join(mountPoint, name), Inf(name) + "; " + filler + "\r\n");
        names.push_back(name);
    }
    const JobReport report = RunRewriteJob(mountPoint, {RuleOption::Classic});
    std::vector<bool> rewritten;
    for (const std::string& name : names)
        rewritten.push_back(testfiles::ReadFile(testfiles::Join(mountPoint, name)) ==
                            testfiles::ExpectedAfterJob(Inf(name) + "; " + filler + "\r\n", testfiles::kOneLineData));
    const std::vector<std::string> left = testfiles::ListDir(mountPoint);
    hostfiles::Unmount(mountPoint);
    EXPECT_EQ(report.result, JobResult::Completed) << (FailureOf(report) ? FailureOf(report)->reason : "");
    EXPECT_EQ(rewritten, std::vector<bool>(names.size(), true));
    EXPECT_EQ(left, names);
}

// ---- Program folder ------------------------------------------------------------------------

// Each case names the program folder on both platforms: on Windows a backslash separates too;
// natively it is an ordinary character of a name. A leading drive (a letter and a colon) is
// kept on every platform, though a POSIX program file never starts with one.
struct ProgramFolderCase {
    const char* name;
    bool cp932;
    std::string moduleFileName;
    std::string onWindows;
    std::string onPosix;
};

void PrintTo(const ProgramFolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgramFolder : public ::testing::TestWithParam<ProgramFolderCase> {};

TEST_P(ProgramFolder, CutAfterTheLastSeparator)
{
    const auto& c = GetParam();
#ifdef _WIN32
    const std::string& expected = c.onWindows;
#else
    const std::string& expected = c.onPosix;
#endif
    const platform::ScopedLeadByteRule rule(c.cp932 ? &platform::IsCodePage932LeadByte : [](unsigned char) { return false; });
    EXPECT_EQ(ProgramFolderOf(c.moduleFileName), expected);
    // The job takes it from the program's file name.
    const platform::ScopedModuleFileName module(c.moduleFileName);
    EXPECT_EQ(CInfRewriter("x").ProgramDir(), expected);
}

// 表 (95 5C) and ソ (83 5C): their second byte is a backslash's code.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramFolder,
    ::testing::Values(
        ProgramFolderCase{"Posix", false, "/opt/tessaly/tessaly-cli", "/opt/tessaly/", "/opt/tessaly/"},
        ProgramFolderCase{"PosixRoot", false, "/tessaly-cli", "/", "/"},
        ProgramFolderCase{"NoFolder", false, "tessaly-cli", "", ""},
        ProgramFolderCase{"BackslashInName", false, "/opt/a\\tessaly-cli", "/opt/a\\", "/opt/"},
        ProgramFolderCase{"Windows", false, "C:\\Tools\\TESSALY.exe", "C:\\Tools\\", "C:"},
        ProgramFolderCase{"DriveRoot", false, "D:\\TESSALY.exe", "D:\\", "D:"},
        ProgramFolderCase{"ForwardSlash", false, "C:/Tools/sub\\TESSALY.exe", "C:/Tools/sub\\", "C:/Tools/"},
        ProgramFolderCase{"DoubleByteFolder", true, "C:\\\x95\x5C\\\x83\x5C\\TESSALY.exe", "C:\\\x95\x5C\\\x83\x5C\\", "C:"},
        ProgramFolderCase{"DoubleByteFileName", true, "C:\\a\\\x83\x5C.exe", "C:\\a\\", "C:"},
        ProgramFolderCase{"WithoutCodePageSecondByteCuts", false, "C:\\a\\\x83\x5C" "b.exe", "C:\\a\\\x83\x5C", "C:"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramFolderReal, IsTheRunningProgramsFolder)
{
    char name[platform::kMaxPath] = {};
    ASSERT_GT(platform::GetModuleFileNameA(nullptr, name, platform::kMaxPath), 0u);
    const CInfRewriter job("x");
    ASSERT_FALSE(job.ProgramDir().empty());
    EXPECT_TRUE(platform::IsPathSeparator(job.ProgramDir().back()));
    EXPECT_EQ(std::string(name).rfind(job.ProgramDir(), 0), 0u) << name;
    EXPECT_TRUE(testfiles::Exists(name)) << name;
}

// The program folder comes from the program's file name as a 260-byte buffer takes it. A name
// that the system gives cut (a folder deeper than the buffer) or not at all leaves the data
// files' folder unknown: the job fails before anything is written and says why, instead of
// signing every file with nothing inserted.
TEST(ProgramFolderUnknown, FailsTheJobBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        std::size_t length;  // of the program's file name; 0: the system gives none
        bool fails;
    };
    const Case cases[] = {
        {"NameFillsTheBuffer", platform::kMaxPath - 1, false},
        {"NameOneByteTooLong", platform::kMaxPath, true},
        {"NameFarTooLong", 3 * platform::kMaxPath, true},
        {"NoNameGiven", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir package;
        testfiles::WriteFile(package / "a.inf", testfiles::Inf("a"));
        const auto before = testfiles::Tree(package.Path());
        const std::string program = "/" + std::string(c.length - std::min<std::size_t>(c.length, 12), 'd') + "/TESSALY.exe";
        std::optional<platform::ScopedModuleFileName> module;
        if (c.length == 0) {
            module.emplace(platform::ModuleFileNameFails{kInjected});
        } else {
            module.emplace(program.substr(program.size() - c.length));
        }

        const JobReport report = RunRewriteJob(package.Path(), {RuleOption::Classic});
        if (!c.fails) {
            EXPECT_EQ(report.result, JobResult::Completed);
            continue;
        }
        EXPECT_EQ(report.result, JobResult::Failed);
        EXPECT_EQ(testfiles::Tree(package.Path()), before) << "a file was written";
        const FileReport* failure = FailureOf(report);
        ASSERT_NE(failure, nullptr);
        ASSERT_EQ(report.files.size(), 1u);
        EXPECT_EQ(failure->failedEntry, FailedEntry::ProgramFile);
        EXPECT_FALSE(IsInfFileEntry(*failure));
        EXPECT_EQ(CountsOf(report).failed, 0u);
        EXPECT_EQ(report.infFound, 1u);
        EXPECT_EQ(report.notReached, std::vector<std::string>{package / "a.inf"});
        EXPECT_TRUE(report.absentDataFiles.empty()) << "the data files were looked for in a folder that is not the program's";
        if (c.length == 0) {
            EXPECT_EQ(failure->path, "the program file");
            EXPECT_NE(failure->reason.find(platform::ErrorText(kInjected)), std::string::npos) << failure->reason;
        } else {
            EXPECT_EQ(failure->path, program.substr(program.size() - c.length, platform::kMaxPath - 1));
            EXPECT_EQ(failure->reason.rfind("the program's own path is longer than 259 bytes", 0), 0u) << failure->reason;
        }
        // The dialog shows the failure message with the entry and its reason below it.
        const PathDisplay paths(report);
        EXPECT_EQ(MessageTextOf(report), std::string(kMsgRewriteFailed) + "\n" + FailureText(*failure, paths));
    }
}

}  // namespace
}  // namespace rewrite_all_test
