// Another program at work in the package while the job runs: a file it changes or replaces
// between the job's read and the replacement stays as that program left it, and a folder that
// is moved and replaced by a link is not written through. The other program acts from the
// fault-injection seam, which is asked before each file operation (here the first flush of a
// batch's temporary files, after every file of the batch was read and written).
#include "platform/TestSeams.h"
#include "rewriter/report/JobReport.h"
#include "rewriter/job/RewriteFolder.h"
#include "tests/support/ReferenceRewrite.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace other_writer_test {
namespace {

using testfiles::TempDir;

// Another program's write: the C++ library's, not the platform layer's. False when the file
// could not be opened to write.
bool TryWriteAsAnotherProgram(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return out.good();
}

void WriteAsAnotherProgram(const std::string& path, const std::string& bytes)
{
    ASSERT_TRUE(TryWriteAsAnotherProgram(path, bytes)) << path;
}

const std::string kInf = "; x\r\n[NVIDIA.Mfg]\r\nHKR,,Modes,,640x480 800x600\r\n[nv_ClearRegistrySwitches]\r\n[Strings]\r\n";
const testfiles::DataFiles kData{std::string("M1\r\n"), std::string("C1\r\n"), std::string("S1\r\n")};

// Runs once, by default at the first flush of any file: the moment between the reads and the
// replacements; or at the first operation on a path ending in atPath (the file's opening: after
// the scan, before the file is read).
class OtherProgram {
public:
    explicit OtherProgram(std::function<void()> act, platform::FileOp at = platform::FileOp::Flush, std::string atPath = {})
        : m_act(std::move(act)), m_at(at), m_atPath(std::move(atPath))
    {
        platform::SetFaultHook(&Hook, this);
    }
    ~OtherProgram() { platform::SetFaultHook(nullptr, nullptr); }
    bool Acted() const { return m_acted; }

private:
    static bool Hook(platform::FileOp op, const std::string& path, void* context)
    {
        auto* self = static_cast<OtherProgram*>(context);
        const bool onPath = path.size() >= self->m_atPath.size() &&
                            path.compare(path.size() - self->m_atPath.size(), std::string::npos, self->m_atPath) == 0;
        // The flushes run on several threads; the seam asks one operation at a time, so the
        // others wait while the first acts. The act must not go through the platform layer.
        if (op == self->m_at && onPath && !self->m_acted.exchange(true)) self->m_act();
        return false;
    }

    std::function<void()> m_act;
    platform::FileOp m_at;
    std::string m_atPath;
    std::atomic<bool> m_acted{false};
};

class OtherWriter : public ::testing::Test {
protected:
    OtherWriter()
    {
        program.SetDataFile("mfg.dat", kData.mfg);
        program.SetDataFile("CRS.dat", kData.crs);
        program.SetDataFile("Strings.dat", kData.strings);
    }

    testfiles::ProgramFolder program{testfiles::DataFiles{}};
    TempDir root;
};

// A change at either moment: between the reads and the replacements (the first flush), or at the
// last moment, after the job's last look at the file and before its replacement (the
// replacement's own step, asked of the seam first). On Windows the job holds the file from its
// reading to its replacement sharing it for reading and deletion only: another program's write,
// or a file it moves over it, is refused, and the file rewritten. On Linux the job's lease makes the writer wait until the
// job has let go of it and noted the break, and a change that takes no lease (its mode) is
// found by the look after the step, which undoes it.
TEST_F(OtherWriter, AChangeBetweenTheReadAndTheReplacementIsNeverLost)
{
    const std::string sameSize = [] {
        std::string same = kInf;
        same[2] = 'y';
        return same;
    }();
    struct Case {
        const char* name;
        // The change; false when the system refused it.
        std::function<bool(const std::string& file)> change;
        std::string left;  // what b.inf holds afterwards, when the change was made
        bool refusedOnWindows;
    };
    const Case cases[] = {
        {"Appended", [](const std::string& file) { return TryWriteAsAnotherProgram(file, kInf + "added\r\n"); },
         kInf + "added\r\n", true},
        {"AnotherFileMovedOverIt",
         [](const std::string& file) {
             WriteAsAnotherProgram(file + ".new", "other\r\n");
#ifdef _WIN32
             // Refused as a write is: a file open elsewhere is not replaced, even with deletion
             // shared.
             if (::MoveFileExA((file + ".new").c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
             ::DeleteFileA((file + ".new").c_str());
             return false;
#else
             return std::rename((file + ".new").c_str(), file.c_str()) == 0;
#endif
         },
         "other\r\n", true},
        // Bytes of the same size written back with the last write time they had, as a copy
        // that keeps times does: only the change time tells.
        {"SameSizeWriteKeepingTheLastWriteTime",
         [&](const std::string& file) {
             const auto time = std::filesystem::last_write_time(file);
             if (!TryWriteAsAnotherProgram(file, sameSize)) return false;
             std::filesystem::last_write_time(file, time);
             return true;
         },
         sameSize, true},
#ifndef _WIN32
        // Only its mode changed: not brought back by the rewrite.
        {"ModeChanged", [](const std::string& file) { return ::chmod(file.c_str(), 0600) == 0; }, kInf, false},
#endif
    };
    struct Moment {
        const char* name;
        platform::FileOp at;
        const char* atPath;
    };
    const Moment moments[] = {
        {"BetweenTheReadAndTheReplacement", platform::FileOp::Flush, ""},
        {"AtTheLastMoment", platform::FileOp::Move, "b.inf"},
    };
#ifdef _WIN32
    constexpr bool kWindows = true;
#else
    constexpr bool kWindows = false;
#endif
    for (const Moment& moment : moments) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(moment.name) + ": " + c.name);
            TempDir package;
            for (const char* name : {"a.inf", "b.inf", "c.inf"}) testfiles::WriteFile(package / name, kInf);
            JobReport report;
            bool changed = false;
            {
                OtherProgram other([&] { changed = c.change(package / "b.inf"); }, moment.at, moment.atPath);
                report = RunRewriteJob(package.Path(), {RuleOption::Classic});
                EXPECT_TRUE(other.Acted());
            }
            const std::string rewritten = testfiles::ExpectedAfterJob(kInf, kData);
            if (kWindows && c.refusedOnWindows) {
                // Refused while the job held the file: nothing of it to lose.
                EXPECT_FALSE(changed);
                EXPECT_EQ(report.result, JobResult::Completed);
                EXPECT_EQ(testfiles::Tree(package.Path()),
                          (std::map<std::string, std::string>{{"a.inf", rewritten}, {"b.inf", rewritten}, {"c.inf", rewritten}}));
                continue;
            }
            ASSERT_TRUE(changed);
            EXPECT_EQ(report.result, JobResult::Failed);
            const FileReport* failure = FailureOf(report);
            ASSERT_NE(failure, nullptr);
            EXPECT_EQ(failure->foundPath, package / "b.inf");
            EXPECT_EQ(failure->reason, "changed by another program while it was being rewritten: left as that program made it");
            // The files before it are done, it and those after are as they were, and no
            // temporary file is left.
            EXPECT_EQ(testfiles::Tree(package.Path()),
                      (std::map<std::string, std::string>{{"a.inf", rewritten}, {"b.inf", c.left}, {"c.inf", kInf}}));
#ifndef _WIN32
            struct stat st;
            ASSERT_EQ(::stat((package / "b.inf").c_str(), &st), 0);
            if (std::string(c.name) == "ModeChanged") {
                EXPECT_EQ(st.st_mode & 0777, 0600u);
            }
#endif
        }
    }
}

#ifndef _WIN32
// A symbolic link that another program puts in an INF file's place is never replaced by a
// rewrite (of the file it leads to): the job fails there and the link stays, as does the file
// it leads to.
TEST_F(OtherWriter, ALinkPutInAFilesPlaceStaysALink)
{
    struct Case {
        const char* name;
        platform::FileOp at;  // when the other program acts on b.inf
        const char* target;   // what the link leads to, relative to the package
        const char* moved;    // where b.inf goes first, if anywhere
    };
    const Case cases[] = {
        // After the scan, before b.inf is opened: the job would read through the link.
        {"BeforeTheRead", platform::FileOp::OpenRead, "../outside.inf", nullptr},
        // After the read: the link leads to the very file that was read, moved aside.
        {"AfterTheReadToTheFileRead", platform::FileOp::Flush, "b.moved", "b.moved"},
        {"AfterTheReadToAnotherFile", platform::FileOp::Flush, "../outside.inf", nullptr},
    };
    // One case at a time, an assertion ending only its own.
    const auto check = [&](const Case& c) {
        TempDir scratch;
        const std::string package = scratch / "pkg";
        for (const char* name : {"a.inf", "b.inf", "c.inf"}) testfiles::WriteFile(package + "/" + name, kInf);
        testfiles::WriteFile(scratch / "outside.inf", kInf);
        const std::string b = package + "/b.inf";
        JobReport report;
        {
            OtherProgram other(
                [&] {
                    if (c.moved) {
                        ASSERT_EQ(std::rename(b.c_str(), (package + "/" + c.moved).c_str()), 0);
                    }
                    ASSERT_EQ(::symlink(c.target, (b + ".new").c_str()), 0);
                    ASSERT_EQ(std::rename((b + ".new").c_str(), b.c_str()), 0);
                },
                c.at, c.at == platform::FileOp::Flush ? "" : "/b.inf");
            report = RunRewriteJob(package, {RuleOption::Classic});
            EXPECT_TRUE(other.Acted());
        }
        EXPECT_EQ(report.result, JobResult::Failed);
        const FileReport* failure = FailureOf(report);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->foundPath, b);
        EXPECT_EQ(failure->reason, "changed by another program while it was being rewritten: left as that program made it");
        char target[256] = {};
        ASSERT_GT(::readlink(b.c_str(), target, sizeof target - 1), 0) << "b.inf is no link now";
        EXPECT_STREQ(target, c.target);
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, scratch / "outside.inf", kInf);
        if (c.moved) {
            EXPECT_PRED_FORMAT2(testfiles::FileHolds, package + "/" + c.moved, kInf);
        }
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, package + "/a.inf", testfiles::ExpectedAfterJob(kInf, kData));
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, package + "/c.inf", kInf);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

TEST_F(OtherWriter, AFolderReplacedByALinkIsNotWrittenThrough)
{
    // The file's own folder, and a folder above it: every folder between the file and the
    // folder the job names is looked at, also where the file's path still leads to it (a link
    // to where its folder was moved).
    struct Case {
        const char* name;
        const char* swapped;  // the folder another program moves away and replaces by a link
        const char* file;     // the INF file below it
        bool toOutside;       // the link leads outside the package, else to where the folder went
        const char* told;     // the folder the failure names
    };
    const Case cases[] = {
        {"its own folder", "zsub", "zsub/zz.inf", true, "zsub"},
        {"a folder above it", "mid", "mid/zsub/zz.inf", true, "mid/zsub"},
        {"a folder above it, by a link to it", "mid", "mid/zsub/zz.inf", false, "mid"},
    };
    // When the folder moves: after the temporary file was made (at its flush), or before (as
    // the file is opened to be read), when the temporary file is made in the folder held, so
    // where the folder went, and removed from there once the replacement finds the folder moved.
    struct Moment {
        const char* name;
        platform::FileOp at;
        const char* atPath;
    };
    const Moment moments[] = {{"at the flush", platform::FileOp::Flush, ""}, {"before the file is read", platform::FileOp::OpenRead, "zz.inf"}};
    for (const Moment& m : moments)
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + m.name);
        TempDir scratch;
        const std::string package = scratch / "pkg";
        const std::string file = c.file;
        const std::string below = file.substr(std::string(c.swapped).size());  // "/zz.inf", "/zsub/zz.inf"
        testfiles::WriteFile(package + "/a.inf", kInf);
        testfiles::WriteFile(package + "/" + file, kInf);
        testfiles::WriteFile(scratch / "outdir" + below, kInf);
        const std::string swapped = package + "/" + c.swapped;
        JobReport report;
        {
            OtherProgram other([&] {
                ASSERT_EQ(std::rename(swapped.c_str(), (swapped + ".old").c_str()), 0);
                const std::string target = c.toOutside ? scratch / "outdir" : swapped + ".old";
                ASSERT_EQ(::symlink(target.c_str(), swapped.c_str()), 0);
            }, m.at, m.atPath);
            report = RunRewriteJob(package, {RuleOption::Classic});
            EXPECT_TRUE(other.Acted());
        }
        EXPECT_EQ(report.result, JobResult::Failed);
        const FileReport* failure = FailureOf(report);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->foundPath, package + "/" + file);
        EXPECT_EQ(failure->reason, "its folder " + package + "/" + c.told +
                                       " is no longer the folder that was listed (moved, or replaced by a link)");
        // Outside the package nothing changed, and nothing was created there.
        EXPECT_EQ(testfiles::ListTree(scratch / "outdir"), (std::vector<std::string>{below.substr(1)}));
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, scratch / "outdir" + below, kInf);
        // The file in the moved folder is as it was, and its temporary file was removed from there
        // (through the folder held, not through the path that now leads elsewhere).
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, swapped + ".old" + below, kInf);
        EXPECT_EQ(testfiles::ListTree(swapped + ".old"), (std::vector<std::string>{below.substr(1)}));
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, package + "/a.inf", testfiles::ExpectedAfterJob(kInf, kData));
    }
}

// A writer that found b.inf by its name before its replacement and opens it to write after the
// job's look behind the replacement (here: b.inf found at b's replacement, with O_PATH, which
// opens nothing to write; opened to write through that at c's, and appended to): its change is
// not lost. The job looks at every file once more after the batch's replacements, puts b back
// as the writer made it, and stops there, c put back too.
TEST_F(OtherWriter, AWriterThatFoundTheFileBeforeItsReplacementLosesNothing)
{
    struct Writer {
        std::string b;
        int found = -1;
        bool wrote = false;
        static bool Hook(platform::FileOp op, const std::string& path, void* context)
        {
            auto* self = static_cast<Writer*>(context);
            const auto endsWith = [&](const std::string& suffix) {
                return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), std::string::npos, suffix) == 0;
            };
            if (op != platform::FileOp::Move) return false;
            if (endsWith("/b.inf") && self->found < 0) self->found = ::open(self->b.c_str(), O_PATH | O_CLOEXEC);
            if (endsWith("/c.inf") && self->found >= 0 && !self->wrote) {
                const std::string through = "/proc/self/fd/" + std::to_string(self->found);
                const int fd = ::open(through.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                self->wrote = fd >= 0 && ::write(fd, "added\r\n", 7) == 7;
                if (fd >= 0) ::close(fd);
            }
            return false;
        }
    };
    TempDir package;
    for (const char* name : {"a.inf", "b.inf", "c.inf", "d.inf"}) testfiles::WriteFile(package / name, kInf);
    Writer writer{package / "b.inf"};
    platform::SetFaultHook(&Writer::Hook, &writer);
    const JobReport report = RunRewriteJob(package.Path(), {RuleOption::Classic});
    platform::SetFaultHook(nullptr, nullptr);
    if (writer.found >= 0) ::close(writer.found);
    ASSERT_TRUE(writer.wrote);
    EXPECT_EQ(report.result, JobResult::Failed);
    const FileReport* failure = FailureOf(report);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->foundPath, package / "b.inf");
    EXPECT_EQ(failure->reason, "changed by another program while it was being rewritten: left as that program made it");
    EXPECT_EQ(testfiles::Tree(package.Path()), (std::map<std::string, std::string>{{"a.inf", testfiles::ExpectedAfterJob(kInf, kData)},
                                                                                 {"b.inf", kInf + "added\r\n"},
                                                                                 {"c.inf", kInf},
                                                                                 {"d.inf", kInf}}));
}

// A step in a folder that another program has just exchanged with a link fails for whatever
// reason the system then gives (under Wine "the handle is invalid"): the job tells that the
// folder moved. The seam exchanges the folder at that step and fails the step as Wine does.
TEST_F(OtherWriter, AStepThatFailsInAFolderThatMovedSaysTheFolderMoved)
{
    struct Step {
        const char* name;
        platform::FileOp op;
        const char* suffix;
    };
    const Step steps[] = {
        {"CreatingTheTemporaryFile", platform::FileOp::Create, "zz.inf.tmp"},
        {"WritingIt", platform::FileOp::Write, "zz.inf.tmp"},
        {"FlushingIt", platform::FileOp::Flush, "zz.inf.tmp"},
        {"TheReplacement", platform::FileOp::Move, "zz.inf"},
    };
    struct Swap {
        const Step* step;
        std::string folder, outside;
        std::atomic<bool> done{false};
        static bool Hook(platform::FileOp op, const std::string& path, void* context)
        {
            auto* self = static_cast<Swap*>(context);
            const std::string suffix = self->step->suffix;
            if (op != self->step->op || path.size() < suffix.size() ||
                path.compare(path.size() - suffix.size(), std::string::npos, suffix) != 0 || self->done.exchange(true))
                return false;
            if (std::rename(self->folder.c_str(), (self->folder + ".old").c_str()) != 0 ||
                ::symlink(self->outside.c_str(), self->folder.c_str()) != 0)
                return false;
            platform::SetLastError(EBADF);
            return true;
        }
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        TempDir scratch;
        const std::string package = scratch / "pkg";
        testfiles::WriteFile(package + "/a.inf", kInf);
        testfiles::WriteFile(package + "/zsub/zz.inf", kInf);
        testfiles::WriteFile(scratch / "outdir/zz.inf", kInf);
        JobReport report;
        {
            Swap swap{&step, package + "/zsub", scratch / "outdir"};
            platform::SetFaultHook(&Swap::Hook, &swap);
            report = RunRewriteJob(package, {RuleOption::Classic});
            platform::SetFaultHook(nullptr, nullptr);
            EXPECT_TRUE(swap.done);
        }
        EXPECT_EQ(report.result, JobResult::Failed);
        const FileReport* failure = FailureOf(report);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->foundPath, package + "/zsub/zz.inf");
        EXPECT_EQ(failure->reason,
                  "its folder " + package + "/zsub is no longer the folder that was listed (moved, or replaced by a link)");
        EXPECT_EQ(testfiles::ListTree(scratch / "outdir"), (std::vector<std::string>{"zz.inf"}));
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, scratch / "outdir/zz.inf", kInf);
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, package + "/zsub.old/zz.inf", kInf);
    }
}
#endif

}  // namespace

namespace {

// A folder exchanged with a link and back while a step ran: the step fails (natively the name
// it looked for was not there; under Wine "the handle is invalid", for a creation as for the
// replacement), and a look after it finds everything in place. The job tells that the folder
// moved, not the system's reason. The seam fails the step as the system does then.
TEST_F(OtherWriter, AStepThatMetAFolderMovedAndBackSaysTheFolderMoved)
{
    struct Step {
        const char* name;
        platform::FileOp op;
        const char* suffix;
        platform::DWORD error;
    };
#ifdef _WIN32
    const Step steps[] = {
        {"CreatingTheTemporaryFile", platform::FileOp::Create, "zz.inf.tmp", ERROR_INVALID_HANDLE},
        {"TheReplacement", platform::FileOp::Move, "zz.inf", ERROR_INVALID_HANDLE},
        {"TheReplacementNotFindingIt", platform::FileOp::Move, "zz.inf", ERROR_FILE_NOT_FOUND},
    };
#else
    const Step steps[] = {{"TheReplacementNotFindingIt", platform::FileOp::Move, "zz.inf", ENOENT}};
#endif
    struct Fails {
        const Step* step;
        std::atomic<bool> done{false};
        static bool Hook(platform::FileOp op, const std::string& path, void* context)
        {
            auto* self = static_cast<Fails*>(context);
            const std::string suffix = self->step->suffix;
            if (op != self->step->op || path.size() < suffix.size() ||
                path.compare(path.size() - suffix.size(), std::string::npos, suffix) != 0 || self->done.exchange(true))
                return false;
            platform::SetLastError(self->step->error);
            return true;
        }
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        TempDir package;
        testfiles::WriteFile(package / "a.inf", kInf);
        testfiles::WriteFile(package / "zsub/zz.inf", kInf);
        JobReport report;
        {
            Fails fails{&step};
            platform::SetFaultHook(&Fails::Hook, &fails);
            report = RunRewriteJob(package.Path(), {RuleOption::Classic});
            platform::SetFaultHook(nullptr, nullptr);
            EXPECT_TRUE(fails.done);
        }
        EXPECT_EQ(report.result, JobResult::Failed);
        const FileReport* failure = FailureOf(report);
        ASSERT_NE(failure, nullptr);
        const std::string folder = package / "zsub";
        EXPECT_EQ(failure->foundPath, package / "zsub/zz.inf");
        EXPECT_EQ(failure->reason, "its folder " + folder + " was moved, or replaced by a link, while the file was being rewritten");
        // Nothing changed, and no temporary file is left.
        EXPECT_EQ(testfiles::Tree(package.Path()),
                  (std::map<std::string, std::string>{
                      {"a.inf", testfiles::ExpectedAfterJob(kInf, kData)}, {"zsub/", ""}, {"zsub/zz.inf", kInf}}));
    }
}

// A killed run's temporary files are removed by the next run when they are provably its own: a
// complete rewrite of the INF file of that name beside it. Anything else of that name form
// stays: a partial rewrite, a user's file that begins with the signature line, a rewrite beside
// no INF file of its name.
TEST_F(OtherWriter, OnlyAnInterruptedRunsCompleteRewritesAreRemoved)
{
    const std::string signature = testfiles::kSigLine;
    const std::string rewriteOfA = testfiles::ExpectedAfterJob(kInf, kData);
    const std::string r = "; r\r\n[NVIDIA.Mfg]\r\n";
    const std::string rewriteOfR = testfiles::ExpectedAfterJob(r, kData);
    struct Case {
        const char* name;
        std::string bytes;
        bool removed;     // by a real run
        bool toldByADryRun;
    };
    const Case cases[] = {
        {"a.inf.tmp", rewriteOfA, true, false},  // killed between its flush and its rename
        {"a.inf.7.tmp", rewriteOfA, true, false},
        {"r.inf.tmp", rewriteOfR, true, true},  // beside its file, rewritten since
        {"a.inf.3.tmp", rewriteOfA.substr(0, rewriteOfA.size() / 2), false, false},  // killed as it wrote
        {"a.inf.4.tmp", signature, false, false},
        {"a.inf.5.tmp", "", false, false},
        {"notes.inf.tmp", signature + "; my notes\r\n", false, false},  // a user's, beside notes.inf
        {"zzz.inf.7.tmp", rewriteOfA, false, false},  // no zzz.inf
        {"e.inf.tmp", "; someone else's file\r\n", false, false},
        {"f.inf.100.tmp", rewriteOfA, false, false},  // no name a temporary file takes
        {"g.inf.07.tmp", rewriteOfA, false, false},
        {"h.txt.tmp", rewriteOfA, false, false},
    };
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "real run");
        TempDir package;
        testfiles::WriteFile(package / "a.inf", kInf);
        testfiles::WriteFile(package / "notes.inf", "; notes\r\n");
        testfiles::WriteFile(package / "r.inf", rewriteOfR);
        for (const Case& c : cases) testfiles::WriteFile(package / c.name, c.bytes);
        JobOptions options{RuleOption::Classic};
        options.dryRun = dryRun;
        const JobReport report = RunRewriteJob(package.Path(), options);
        EXPECT_EQ(report.result, JobResult::Completed);
        std::vector<std::string> removed, expected;
        for (const std::string& path : report.leftoversRemoved) removed.push_back(path.substr(package.Path().size() + 1));
        for (const Case& c : cases)
            if (dryRun ? c.toldByADryRun : c.removed) expected.push_back(c.name);
        std::sort(removed.begin(), removed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(removed, expected);
        for (const Case& c : cases) {
            const auto bytes = testfiles::ReadFile(package / c.name);
            if (!dryRun && c.removed) {
                EXPECT_FALSE(bytes.has_value()) << c.name;
            } else {
                EXPECT_EQ(bytes, c.bytes) << c.name;
            }
        }
        if (!dryRun) {
            EXPECT_PRED_FORMAT2(testfiles::FileHolds, package / "a.inf", rewriteOfA);
        }
    }
}

// The temporary file that takes an INF file's place is the one the job wrote: one that another
// program removed or put in its place fails the file, which stays as it was. On Windows the
// job holds its temporary file open without sharing until it is on stable storage: no other
// program can remove or replace it at that moment, and the job completes.
TEST_F(OtherWriter, ATemporaryFileRemovedOrReplacedByAnotherProgramNeverTakesTheFilesPlace)
{
    struct Case {
        const char* name;
        bool replaced;  // else removed
        const char* reason;
    };
    const Case cases[] = {
        {"removed", false, "its temporary file was removed by another program"},
        {"replaced", true, "its temporary file was replaced by another program: left as it is, and the file as it was"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir package;
        for (const char* name : {"a.inf", "b.inf"}) testfiles::WriteFile(package / name, kInf);
        const std::string temporary = package / "b.inf.tmp";
        JobReport report;
        bool done = false;  // whether the other program removed or replaced it
        {
            OtherProgram other([&] {
                if (c.replaced) {
                    WriteAsAnotherProgram(temporary + ".new", "another run's\r\n");
#ifdef _WIN32
                    done = ::MoveFileExA((temporary + ".new").c_str(), temporary.c_str(), MOVEFILE_REPLACE_EXISTING);
                    std::remove((temporary + ".new").c_str());
#else
                    done = std::rename((temporary + ".new").c_str(), temporary.c_str()) == 0;
#endif
                } else {
                    done = std::remove(temporary.c_str()) == 0;
                }
            });
            report = RunRewriteJob(package.Path());
            EXPECT_TRUE(other.Acted());
        }
#ifdef _WIN32
        EXPECT_FALSE(done) << "another program changed a temporary file open without sharing";
        EXPECT_EQ(report.result, JobResult::Completed);
        continue;
#else
        ASSERT_TRUE(done);
#endif
        EXPECT_EQ(report.result, JobResult::Failed);
        const FileReport* failure = FailureOf(report);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->failedEntry, FailedEntry::TemporaryFile);
        EXPECT_EQ(failure->failedPath, temporary);
        EXPECT_EQ(failure->reason, c.reason);
        std::map<std::string, std::string> expected{{"a.inf", testfiles::ExpectedAfterJob(kInf, kData)}, {"b.inf", kInf}};
        if (c.replaced) expected["b.inf.tmp"] = "another run's\r\n";
        EXPECT_EQ(testfiles::Tree(package.Path()), expected);
    }
}

#ifndef _WIN32
TEST_F(OtherWriter, ALeftoverWithAnotherNameOrALinkStays)
{
    TempDir package;
    testfiles::WriteFile(package / "a.inf", kInf);
    testfiles::WriteFile(package / "linked.inf.tmp", testfiles::kSigLine);
    ASSERT_EQ(::link((package / "linked.inf.tmp").c_str(), (package / "second-name").c_str()), 0);
    testfiles::WriteFile(root / "target", testfiles::kSigLine);
    ASSERT_EQ(::symlink((root / "target").c_str(), (package / "symlink.inf.tmp").c_str()), 0);
    const JobReport report = RunRewriteJob(package.Path(), {RuleOption::Classic});
    EXPECT_EQ(report.result, JobResult::Completed);
    EXPECT_TRUE(report.leftoversRemoved.empty());
    EXPECT_TRUE(testfiles::ReadFile(package / "linked.inf.tmp"));
    EXPECT_TRUE(testfiles::ReadFile(root / "target"));
}
#endif

}  // namespace

namespace {

// A hook that acts at the first operation op on a path ending in atPath: throws, or fails it.
class AtOperation {
public:
    AtOperation(platform::FileOp op, std::string atPath, std::function<bool()> act)
        : m_op(op), m_atPath(std::move(atPath)), m_act(std::move(act))
    {
        platform::SetFaultHook(&Hook, this);
    }
    ~AtOperation() { platform::SetFaultHook(nullptr, nullptr); }

private:
    static bool Hook(platform::FileOp op, const std::string& path, void* context)
    {
        auto* self = static_cast<AtOperation*>(context);
        const bool onPath = path.size() >= self->m_atPath.size() &&
                            path.compare(path.size() - self->m_atPath.size(), std::string::npos, self->m_atPath) == 0;
        return op == self->m_op && onPath && self->m_act();
    }
    platform::FileOp m_op;
    std::string m_atPath;
    std::function<bool()> m_act;
};

// Memory that a file's rewrite cannot have fails that file with that reason, its temporary file
// removed, the files before it done and those after it as they were: never the process.
TEST_F(OtherWriter, OutOfMemoryFailsTheFileNotTheProcess)
{
    struct Case {
        const char* name;
        platform::FileOp op;
        const char* at;
    };
    const Case cases[] = {
        {"as it is opened", platform::FileOp::OpenRead, "b.inf"},
        {"as its rewrite is written", platform::FileOp::Write, "b.inf.tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir package;
        for (const char* name : {"a.inf", "b.inf", "c.inf"}) testfiles::WriteFile(package / name, kInf);
        JobReport report;
        {
            AtOperation outOfMemory(c.op, c.at, []() -> bool { throw std::bad_alloc(); });
            report = RunRewriteJob(package.Path());
        }
        EXPECT_EQ(report.result, JobResult::Failed);
        const FileReport* failure = FailureOf(report);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->foundPath, package / "b.inf");
        EXPECT_EQ(failure->reason, "out of memory");
        EXPECT_EQ(testfiles::Tree(package.Path()),
                  (std::map<std::string, std::string>{{"a.inf", testfiles::ExpectedAfterJob(kInf, kData)},
                                                      {"b.inf", kInf},
                                                      {"c.inf", kInf}}));
    }
}

// A temporary file that cannot be removed when its file fails is named in the failure.
TEST_F(OtherWriter, ATemporaryFileThatCannotBeRemovedIsNamed)
{
    TempDir package;
    testfiles::WriteFile(package / "b.inf", kInf);
    JobReport report;
    {
        // The replacement fails, and so does the removal of the temporary file after it.
        struct NoHook {
            ~NoHook() { platform::SetFaultHook(nullptr, nullptr); }
        } noHook;
        platform::SetFaultHook(
            [](platform::FileOp op, const std::string& path, void*) {
                return (op == platform::FileOp::Move && path.size() >= 5 && path.compare(path.size() - 5, 5, "b.inf") == 0) ||
                       op == platform::FileOp::Delete;
            },
            nullptr);
        report = RunRewriteJob(package.Path());
    }
    EXPECT_EQ(report.result, JobResult::Failed);
    const FileReport* failure = FailureOf(report);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->foundPath, package / "b.inf");
    EXPECT_NE(failure->reason.find("; its temporary file " + (package / "b.inf.tmp") + " could not be removed: "),
              std::string::npos)
        << failure->reason;
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, package / "b.inf", kInf);
}

#ifndef _WIN32
// A FIFO or a device where a file is expected is told as what it is.
TEST_F(OtherWriter, AFifoOrADeviceIsToldAsSuch)
{
    const std::string fifo = "it is a FIFO (a named pipe), not a file";
    const std::string device = "it is a device, not a file";
    {
        SCOPED_TRACE("a FIFO named .inf");
        TempDir package;
        ASSERT_EQ(::mkfifo((package / "m.inf").c_str(), 0644), 0);
        const JobReport report = RunRewriteJob(package.Path());
        const FileReport* failure = FailureOf(report);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->reason, fifo);
    }
    for (const bool isFifo : {true, false}) {
        SCOPED_TRACE(isFifo ? "a data file that is a FIFO" : "a data file that is /dev/zero");
        TempDir package;
        testfiles::WriteFile(package / "a.inf", kInf);
        const std::string mfg = program / "mfg.dat";
        ASSERT_EQ(std::remove(mfg.c_str()), 0);
        if (isFifo) {
            ASSERT_EQ(::mkfifo(mfg.c_str(), 0644), 0);
        } else {
            ASSERT_EQ(::symlink("/dev/zero", mfg.c_str()), 0);
        }
        const JobReport report = RunRewriteJob(package.Path());
        const FileReport* failure = FailureOf(report);
        ASSERT_NE(failure, nullptr);
        EXPECT_NE(failure->reason.find(isFifo ? fifo : device), std::string::npos) << failure->reason;
        ASSERT_EQ(std::remove(mfg.c_str()), 0);
        program.SetDataFile("mfg.dat", kData.mfg);
    }
}
#endif

}  // namespace
}  // namespace other_writer_test
