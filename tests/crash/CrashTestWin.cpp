// tessaly-cli.exe of the Windows build ended with TerminateProcess at seeded random moments
// while it rewrites a package of a few hundred INF files (CrashPackage.cpp: mixed sizes, nested
// folders, names in upper case, a few rewritten already). Each run after a kill goes on with the
// same package, until one ends by itself or the kills have left no original; the next kill gets
// a fresh package.
//
// Under Wine, TerminateProcess is a process kill: the program stops between two of its calls and
// whatever it handed to the system stays in the host's file cache. It is no power loss; what a
// disk keeps when the machine stops is beyond this test.
//
// After every kill each INF file must be in a sound state (CrashClassify.h tells them, for the
// POSIX test too):
//   its original bytes or its complete rewrite, under its original name or its lower-cased name
//   (one of the two, never both, never none); beside it any temporary files of the job (NAME.tmp,
//   NAME.1.tmp to NAME.99.tmp) holding a beginning of the rewrite, possibly all of it.
// Anything else fails, first of all an INF file that is gone while its complete rewrite lies in
// the temporary file: the moment between removing the original and renaming the temporary, which
// a replacement in one step does not have. So do a truncated or mixed file, both spellings, a
// temporary file with other bytes, any other file, and a rewrite that a later kill finds gone
// back to the original. The run that completes a package must succeed and leave every INF file
// as its complete rewrite; a temporary file a kill left that this run did not need is counted and
// shown, not failed.
//
// For runs by hand: TESSALY_CRASH_KILLS (48) and TESSALY_CRASH_SEED change the number of kills
// and the seed, TESSALY_CRASH_CLI names another tessaly-cli.exe to put through the same test.
#include "tests/crash/CrashClassify.h"
#include "tests/crash/CrashPackage.h"
#include "tests/support/Process.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace crash_test_win {
namespace {

using crash::Finding;
using crash::InfFile;
using crash::Inspect;
using crash::Inspection;
using crash::NameOf;
using crash::PathOf;
using crash::State;
using testfiles::TempDir;

// The exit code the test gives a killed program; tessaly-cli itself ends with 0, 1 or 2.
constexpr DWORD kKilledCode = 0xDEAD;
// Only stops a hung program: nothing is measured against it.
constexpr DWORD kHungAfterMs = 120 * 1000;

void WritePackage(const std::string& root, const std::vector<InfFile>& files)
{
    for (const auto& f : files) testfiles::WriteFile(PathOf(root, f.folder, f.name), f.original);
}

// ---- Running tessaly-cli.exe -----------------------------------------------------------------

using crash::Installed;

// One run of the program over a folder, its output to NUL. A run still going when the object
// goes is killed.
class CliRun {
public:
    CliRun(const std::string& program, const std::string& folder)
    {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const HANDLE nul = ::CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                         OPEN_EXISTING, 0, nullptr);
        std::string commandLine = "\"" + program + "\" \"" + folder + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul;
        startup.hStdOutput = nul;
        startup.hStdError = nul;
        PROCESS_INFORMATION process{};
        m_startFailure = testfiles::StartProcess(program, commandLine, true, nullptr, &startup, &process);
        if (m_startFailure == 0) {
            ::CloseHandle(process.hThread);
            m_process = process.hProcess;
        }
        if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
    }
    ~CliRun()
    {
        if (!m_process) return;
        Kill();
        ::WaitForSingleObject(m_process, kHungAfterMs);
        ::CloseHandle(m_process);
    }
    CliRun(const CliRun&) = delete;
    CliRun& operator=(const CliRun&) = delete;

    bool Started() const { return m_process != nullptr; }
    // The system's error code when the program did not start.
    unsigned long StartFailure() const { return m_startFailure; }
    // From the program's start to its end, once it has ended.
    double Seconds() const
    {
        FILETIME created, ended, kernel, user;
        if (!::GetProcessTimes(m_process, &created, &ended, &kernel, &user)) return 0;
        const auto ticks = [](const FILETIME& t) {
            return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
        };
        return static_cast<double>(ticks(ended) - ticks(created)) / 1e7;
    }
    void Kill() { ::TerminateProcess(m_process, kKilledCode); }
    // The exit code once the program has ended; nullopt (and the program killed) when it hangs.
    std::optional<DWORD> Wait()
    {
        if (::WaitForSingleObject(m_process, kHungAfterMs) != WAIT_OBJECT_0) {
            Kill();
            return std::nullopt;
        }
        DWORD code = 0;
        if (!::GetExitCodeProcess(m_process, &code)) return std::nullopt;
        return code;
    }

private:
    HANDLE m_process = nullptr;
    unsigned long m_startFailure = 0;
};

// ---- The crash run ---------------------------------------------------------------------------

struct Tally {
    unsigned kills = 0;                  // runs ended by a kill
    unsigned packages = 0;               // fresh packages the kills went through
    unsigned endedBeforeKill = 0;        // runs that ended by themselves before their kill came
    unsigned killsMidJob = 0;            // the run had rewritten a file, and originals were left
    unsigned killsBeforeARewrite = 0;    // the run had rewritten no file yet
    unsigned killsMakingAbsent = 0;      // kills that left an INF file absent that was there before
    std::map<State, unsigned> states;    // over every INF file at every kill
    unsigned originalsBesideTemporary = 0;
    unsigned rewritesBesideTemporary = 0;
    unsigned temporariesLeft = 0;        // by a kill, still there once a run had completed the job
    std::vector<std::string> absent;     // the fault this test is for, one line per file
    std::vector<std::string> broken;     // every other unsound state, each file once per package
};

std::string Where(unsigned kill, const InfFile& f)
{
    return "kill " + std::to_string(kill) + ": " + PathOf("", f.folder, f.name);
}

struct Progress {
    std::size_t rewritten = 0;  // by the job: the files rewritten before it are not counted
    std::size_t originals = 0;  // still to be rewritten
};

// What one kill left, added to the tally. earlier holds the states the package's earlier kills
// found (a rewrite never goes back), seen what they reported (a file left absent or broken is
// reported once).
Progress Record(unsigned kill, const std::vector<InfFile>& files, const Inspection& found, std::vector<State>& earlier,
                std::set<std::string>& seen, Tally& tally)
{
    Progress progress;
    bool newlyAbsent = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const InfFile& f = files[i];
        const Finding& finding = found.findings[i];
        ++tally.states[finding.state];
        if (finding.temporaries && finding.state == State::Original) ++tally.originalsBesideTemporary;
        if (finding.temporaries && finding.state == State::Rewritten) ++tally.rewritesBesideTemporary;
        if (f.original != f.rewrite && finding.state == State::Rewritten) ++progress.rewritten;
        if (f.original != f.rewrite && finding.state == State::Original) ++progress.originals;
        const std::string key = PathOf("", f.folder, f.name);
        if (finding.state == State::AbsentRewriteInTemporary && seen.insert(key).second) {
            newlyAbsent = true;
            tally.absent.push_back(Where(kill, f) + " absent, its complete rewrite in " + finding.detail);
        }
        if (finding.state == State::Broken && seen.insert(key).second)
            tally.broken.push_back(Where(kill, f) + ": " + finding.detail);
        if (earlier[i] == State::Rewritten && finding.state == State::Original)
            tally.broken.push_back(Where(kill, f) + ": rewritten at an earlier kill, the original again now");
        earlier[i] = finding.state;
    }
    for (const auto& stray : found.strays)
        if (seen.insert(stray).second) tally.broken.push_back("kill " + std::to_string(kill) + ": stray file " + stray);
    if (newlyAbsent) ++tally.killsMakingAbsent;
    return progress;
}

// After a run that ended by itself: every INF file must be its complete rewrite.
void CheckCompleted(const std::string& root, const std::vector<InfFile>& files, const std::string& when, Tally& tally)
{
    const Inspection done = Inspect(root, files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Finding& finding = done.findings[i];
        if (finding.state == State::Rewritten) tally.temporariesLeft += finding.temporaries;
        if (finding.state != State::Rewritten) {
            tally.broken.push_back(PathOf("", files[i].folder, files[i].name) + " " + when + ": " +
                                   NameOf(finding.state) +
                                   (finding.detail.empty() ? "" : " (" + finding.detail + ")"));
        }
    }
    for (const auto& stray : done.strays) tally.broken.push_back("stray file " + when + ": " + stray);
}

// The kills go through a package until a run ends by itself or no original is left, then through
// a fresh one. A run first passes over the files done before (a run over the finished package
// shows how long that takes), then rewrites the rest (their share of the whole run's rewriting).
// Each kill comes at a moment drawn evenly from half the time the run should take to reach the
// first original (kills before it are cheap, a run that ends before its kill costs a package)
// to the time it should end; on a fresh package, from its start to the whole run's length. The
// kills thus fall all over the job, and a package serves for several of them. These times follow
// the machine's load: a run that ends before its kill sets their scale by its own length, a kill
// before the run rewrote a file stretches it by a quarter.
//
// The kills are split into parts, each a case of its own that runs beside the other tests: each
// makes its share of the kills over the same generated package, its moments drawn as above from
// a sequence of its own (seeded with the seed plus the part's number).
constexpr unsigned kCrashParts = 4;

class CrashWinKills : public ::testing::TestWithParam<unsigned> {};

TEST_P(CrashWinKills, TerminatedAtRandomMomentsNothingIsLost)
{
    const unsigned seed = crash::EnvNumber("TESSALY_CRASH_SEED", 20240601);
    const unsigned allKills = crash::EnvNumber("TESSALY_CRASH_KILLS", 48);
    const unsigned part = GetParam();
    const unsigned kills = allKills * (part + 1) / kCrashParts - allKills * part / kCrashParts;
    if (kills == 0) GTEST_SKIP() << "no kill falls to this part";
    const Installed cli;
    const std::vector<InfFile> files = crash::GeneratePackage(seed);
    const auto toRewrite = static_cast<std::size_t>(
        std::count_if(files.begin(), files.end(), [](const InfFile& f) { return f.original != f.rewrite; }));

    // One whole run must give every rewrite and leave nothing else. (That the names are lowered
    // is the job's own tests' matter.) Further runs over the result change nothing; the quickest
    // of them shows what a run takes when every file is done (the machine may be busy).
    double jobSeconds = 0;
    double doneSeconds = 1e9;
    {
        TempDir package;
        WritePackage(package.Path(), files);
        for (int run = 0; run < 4; ++run) {
            const auto start = std::chrono::steady_clock::now();
            CliRun cliRun(cli.Program(), package.Path());
            ASSERT_TRUE(cliRun.Started()) << cli.Program() << " (error " << cliRun.StartFailure() << ")";
            ASSERT_EQ(cliRun.Wait(), std::optional<DWORD>(0));
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (run == 0) jobSeconds = seconds;
            if (run > 0) doneSeconds = std::min(doneSeconds, seconds);
            const Inspection done = Inspect(package.Path(), files);
            for (std::size_t i = 0; i < files.size(); ++i) {
                EXPECT_EQ(NameOf(done.findings[i].state), NameOf(State::Rewritten))
                    << PathOf("", files[i].folder, files[i].name) << ": " << done.findings[i].detail;
                EXPECT_EQ(done.findings[i].temporaries, 0u) << PathOf("", files[i].folder, files[i].name);
            }
            EXPECT_EQ(done.strays, std::vector<std::string>{});
        }
    }

    std::mt19937 random(seed + part);
    double scale = 1.0;
    Tally tally;
    const auto started = std::chrono::steady_clock::now();
    while (tally.kills < kills) {
        ++tally.packages;
        TempDir package;
        WritePackage(package.Path(), files);
        std::set<std::string> seen;
        std::vector<State> earlier(files.size(), State::Original);
        Progress progress{0, toRewrite};
        for (;;) {
            const double from = 0.5 * scale * doneSeconds * double(progress.rewritten) / double(toRewrite);
            const double expected = doneSeconds + (jobSeconds - doneSeconds) * double(progress.originals) / double(toRewrite);
            const double to = scale * expected;
            const auto delayMs = static_cast<DWORD>(std::uniform_real_distribution<double>(from, to)(random) * 1000);
            CliRun run(cli.Program(), package.Path());
            ASSERT_TRUE(run.Started()) << "error " << run.StartFailure();
            ::Sleep(delayMs);
            run.Kill();
            const auto code = run.Wait();
            ASSERT_TRUE(code.has_value()) << "a run hung";
            if (*code != kKilledCode) {
                ++tally.endedBeforeKill;
                if (run.Seconds() > 0) scale = run.Seconds() / expected;
                EXPECT_EQ(*code, 0u) << "package " << tally.packages << ": a run after " << tally.kills << " kills";
                CheckCompleted(package.Path(), files, "after package " + std::to_string(tally.packages) + " was completed",
                               tally);
                break;
            }
            const unsigned kill = tally.kills++;
            const Progress before = progress;
            progress = Record(kill, files, Inspect(package.Path(), files), earlier, seen, tally);
            if (progress.rewritten == before.rewritten) {
                ++tally.killsBeforeARewrite;
                scale *= 1.25;
            }
            if (progress.rewritten > before.rewritten && progress.originals > 0) ++tally.killsMidJob;
            if (tally.kills == kills || progress.originals == 0) {
                // The next run completes the job.
                CliRun last(cli.Program(), package.Path());
                ASSERT_TRUE(last.Started()) << "error " << last.StartFailure();
                EXPECT_EQ(last.Wait(), std::optional<DWORD>(0)) << "the run after kill " << kill;
                CheckCompleted(package.Path(), files, "after the run that followed kill " + std::to_string(kill), tally);
                break;
            }
        }
    }
    const double killSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::size_t bytes = 0;
    for (const auto& f : files) bytes += f.original.size();
    std::cout << "job of " << files.size() << " INF files (" << bytes / 1024 << " KB): " << jobSeconds
              << " s uninterrupted, " << doneSeconds << " s for a run over the finished package\n"
              << kills << " kills of " << allKills << " (seed " << seed << ", part " << part << ") over " << tally.packages << " packages in " << killSeconds
              << " s: " << tally.killsMidJob << " after the run had rewritten files with others left, "
              << tally.killsBeforeARewrite << " before it had rewritten one; " << tally.endedBeforeKill
              << " runs ended before their kill\n"
              << "states of the " << files.size() << " INF files at each kill (" << files.size() - toRewrite
              << " of them rewritten before the job):\n";
    for (const State state : {State::Original, State::Rewritten, State::AbsentRewriteInTemporary, State::Broken}) {
        std::cout << "  " << NameOf(state) << ": " << tally.states[state];
        if (state == State::Original) std::cout << " (" << tally.originalsBesideTemporary << " with a temporary file beside it)";
        if (state == State::Rewritten) std::cout << " (" << tally.rewritesBesideTemporary << " with a temporary file beside it)";
        std::cout << "\n";
    }
    std::cout << "kills that left an INF file absent: " << tally.killsMakingAbsent << ", INF files left absent: "
              << tally.absent.size() << "\n"
              << "temporary files of a kill still there once a run had completed the job: " << tally.temporariesLeft << "\n";
    for (const auto& a : tally.absent) std::cout << "  " << a << "\n";
    for (const auto& b : tally.broken) ADD_FAILURE() << b;
    EXPECT_EQ(tally.absent.size(), 0u) << "INF files were missing at a kill, their complete rewrite only in the temporary file";
    EXPECT_GT(tally.killsMidJob, 0u) << "no kill came while the job ran";
}

INSTANTIATE_TEST_SUITE_P(CrashWin, CrashWinKills, ::testing::Range(0u, kCrashParts),
                         [](const ::testing::TestParamInfo<unsigned>& info) { return "Part" + std::to_string(info.param); });

// A rewrite that a later kill finds gone back to the original fails, though each state is sound.
TEST(CrashWinRecord, RewriteGoneBackToTheOriginalFails)
{
    const std::vector<InfFile> files{InfFile{"", "A.INF", "; o\n", "; r\n"}};
    std::vector<State> earlier(files.size(), State::Original);
    std::set<std::string> seen;
    Tally tally;
    Record(0, files, Inspection{{Finding{State::Rewritten, 0, ""}}, {}}, earlier, seen, tally);
    EXPECT_TRUE(tally.broken.empty());
    Record(1, files, Inspection{{Finding{State::Original, 0, ""}}, {}}, earlier, seen, tally);
    ASSERT_EQ(tally.broken.size(), 1u);
    EXPECT_NE(tally.broken[0].find("the original again"), std::string::npos) << tally.broken[0];
}

}  // namespace
}  // namespace crash_test_win
