// tessaly-cli killed with SIGKILL at random moments while it rewrites a package of a few
// hundred INF files (mixed sizes, nested folders, some named in upper case, some already
// rewritten). After every kill each INF file must be in one of these states:
//
//   original               its bytes as they were (a partial temporary file may lie beside it)
//   complete rewrite       the rewrite's bytes, whole
//   absent, temporary      gone, with its complete rewrite in the temporary file beside it: the
//                          instant between removal and rename. The replacement renames first
//                          on POSIX, so here it must never occur.
//   rewrite and original   the rewrite under the lower-case name with the upper-case original
//                          still beside it: the instant between that rename and the removal
//   rewrite, original kept the rewrite in place, its original in the temporary file beside it:
//                          the instant between the exchange of their names and the original's
//                          removal (the second run leaves it as it is)
//
// Anything else (a truncated or mixed file, a file missing without its complete temporary
// file, a partial temporary file under the INF file's name, more than one temporary file after
// the one run, a stray file) fails; CrashClassify.h tells the states, for the Windows test too. A second run
// after each kill must then leave every INF file that exists in its complete rewrite. A
// temporary file that the kill left is not the second run's: it goes through another name and
// leaves that one exactly as it was, or removes it once the file beside it holds the very bytes
// it holds (a complete rewrite that the kill kept from taking its file's place).
//
// For runs by hand: TESSALY_CRASH_CLI names another tessaly-cli to put through the same test,
// TESSALY_CRASH_KILLS and TESSALY_CRASH_SEED change the number of kills and the seed.
#include "tests/crash/CrashClassify.h"
#include "tests/crash/CrashPackage.h"
#include "tests/support/Process.h"
#include "tests/support/ReferenceRewrite.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace crash_test {
namespace {

using testfiles::TempDir;

using crash::InfFile;
using crash::IsPrefix;
using crash::kData;
using crash::Lower;

using crash::Folder;
using crash::Inspection;
using crash::IsTemporaryOf;
using crash::NameOf;
using crash::PathOf;
using crash::ReadFolder;
using crash::State;

// The files are written by their exact names, past the test support's lookup that ignores case:
// two spellings of one name must stay two files here.
void WriteExactly(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << path;
    ::close(fd);
}

// ---- Running tessaly-cli -----------------------------------------------------------------

pid_t Start(const std::string& program, const std::string& folder)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(folder.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

int Wait(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Waits at most limit for the program to end; a program that hangs is killed. Only stops a hung
// test: nothing is measured.
std::optional<int> WaitAtMost(pid_t pid, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    Wait(pid);
    return std::nullopt;
}

using crash::Installed;

// ---- What a kill left ------------------------------------------------------------------------

struct Tally {
    std::map<State, unsigned> states;
    unsigned partialTemporaries = 0;
    unsigned killsMidJob = 0;       // both originals and rewrites were there
    unsigned killsAfterEnd = 0;     // the program had ended before the kill
    unsigned staleOriginals = 0;    // upper-case originals a kill left beside their rewrite
    unsigned keptTemporaries = 0;   // temporary files of a killed run that the second run left alone
    std::vector<std::string> broken;
};

// Classifies every INF file and looks for stray files; returns the state of each file.
std::vector<State> Inspect(const std::string& root, const std::vector<InfFile>& files, Tally& tally, unsigned kill)
{
    const Inspection found = crash::Inspect(root, files);
    std::vector<State> states;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const InfFile& f = files[i];
        const crash::Finding& finding = found.findings[i];
        ++tally.states[finding.state];
        if (finding.state == State::Original && finding.temporaries > 0) ++tally.partialTemporaries;
        const std::string where = "kill " + std::to_string(kill) + ": " + PathOf("", f.folder, f.name) + ": ";
        if (finding.state == State::Broken) tally.broken.push_back(where + finding.detail);
        // One run over a fresh package: a second temporary name is never needed.
        if (finding.temporaries > 1) tally.broken.push_back(where + std::to_string(finding.temporaries) + " temporary files");
        states.push_back(finding.state);
    }
    for (const auto& stray : found.strays) tally.broken.push_back("kill " + std::to_string(kill) + ": stray file " + stray);
    return states;
}

void WritePackage(const std::string& root, const std::vector<InfFile>& files)
{
    for (const auto& f : files) WriteExactly(PathOf(root, f.folder, f.name), f.original);
}

// The kills are split into parts, each a case of its own that runs beside the other tests. The
// moments of all the kills are drawn from one seeded sequence (as fractions of the uninterrupted
// run's length, which each part measures for itself) and each part takes its share in order, so
// the parts together make the same kills whatever their number.
constexpr unsigned kCrashParts = 6;
constexpr unsigned kExtraKills = 48;

class CrashKills : public ::testing::TestWithParam<unsigned> {};

TEST_P(CrashKills, KilledAtRandomMomentsNothingIsLost)
{
    const unsigned seed = crash::EnvNumber("TESSALY_CRASH_SEED", 20240601);
    const unsigned allKills = crash::EnvNumber("TESSALY_CRASH_KILLS", 48);
    const unsigned part = GetParam();
    const unsigned firstKill = allKills * part / kCrashParts;
    const unsigned endKill = allKills * (part + 1) / kCrashParts;
    if (endKill == firstKill) GTEST_SKIP() << "no kill falls to this part";
    const Installed cli;
    const std::vector<InfFile> files = crash::GeneratePackage(seed);

    // One whole run: it must give every rewrite, and its length spreads the kills over the job.
    double jobSeconds = 0;
    {
        TempDir package;
        WritePackage(package.Path(), files);
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = Start(cli.Program(), package.Path());
        ASSERT_GT(pid, 0);
        const int status = Wait(pid);
        jobSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        std::map<std::string, Folder> folders;
        for (const auto& f : files) {
            if (!folders.count(f.folder)) folders[f.folder] = ReadFolder(crash::FolderPath(package.Path(), f.folder));
            const std::string name = f.original == f.rewrite ? f.name : Lower(f.name);
            const auto bytes = folders[f.folder].find(name);
            ASSERT_TRUE(bytes != folders[f.folder].end() && bytes->second) << PathOf("", f.folder, name) << " is missing";
            ASSERT_PRED_FORMAT2(testfiles::BytesEqual, f.rewrite, *bytes->second) << PathOf("", f.folder, name);
        }
    }

    // A part whose kills all missed the job (each one does on its own now and then) goes on with
    // kills of its own until one falls in it. Those follow what the kills so far saw, since a busy
    // machine stretches the run well past the uninterrupted one: each is drawn between the latest
    // kill that came before the first rewrite and the earliest that came after the last one. Until
    // a kill has come that late, the window's end is twice the uninterrupted run or twice the
    // latest early kill, whichever is later, so it grows until it takes in the writing.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    std::vector<double> moments;
    for (unsigned kill = 0; kill < allKills + kCrashParts * kExtraKills; ++kill) moments.push_back(fraction(random) * jobSeconds);
    const unsigned kills = endKill - firstKill;
    unsigned extraKills = 0;
    Tally tally;
    double beforeWriting = 0;                 // the latest kill that found no file rewritten
    double afterWriting = 2 * jobSeconds;     // the earliest that found every file rewritten
    bool writingEnded = false;                // a kill came that late
    for (unsigned n = 0; n < kills || (tally.killsMidJob == 0 && n < kills + kExtraKills); ++n) {
        const unsigned kill = n < kills ? firstKill + n : allKills + part * kExtraKills + (n - kills);
        double seconds = moments[kill];
        if (n >= kills) {
            ++extraKills;
            seconds = beforeWriting + (afterWriting - beforeWriting) * moments[kill] / jobSeconds;
        }
        TempDir package;
        WritePackage(package.Path(), files);
        const auto delay = std::chrono::duration<double>(seconds);
        const pid_t pid = Start(cli.Program(), package.Path());
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
        const int status = Wait(pid);
        if (!WIFSIGNALED(status)) ++tally.killsAfterEnd;

        const std::vector<State> states = Inspect(package.Path(), files, tally, kill);
        bool originals = false, rewrites = false;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (files[i].original == files[i].rewrite) continue;
            originals = originals || states[i] == State::Original;
            rewrites = rewrites || states[i] == State::Rewritten || states[i] == State::RewriteBesideOriginalInTemporary;
        }
        if (originals && rewrites) ++tally.killsMidJob;
        if (!rewrites) {
            beforeWriting = std::max(beforeWriting, seconds);
            // A busy moment can make an early kill of one run later than a late kill of another.
            if (afterWriting <= beforeWriting) writingEnded = false;
            if (!writingEnded) afterWriting = std::max(afterWriting, 2 * beforeWriting);
        }
        if (!originals) {
            afterWriting = writingEnded ? std::min(afterWriting, seconds) : seconds;
            writingEnded = true;
            if (beforeWriting >= afterWriting) beforeWriting = afterWriting / 2;
        }

        // What the kill left in temporary files, which the second run must not touch.
        std::map<std::string, std::optional<std::string>> leftovers;
        {
            std::map<std::string, Folder> folders;
            for (const auto& f : files) {
                if (!folders.count(f.folder)) folders[f.folder] = ReadFolder(crash::FolderPath(package.Path(), f.folder));
                for (const auto& [e, bytes] : folders[f.folder])
                    if (IsTemporaryOf(e, f.name)) leftovers[PathOf("", f.folder, e)] = bytes;
            }
        }

        // The second run finishes the job.
        const pid_t again = Start(cli.Program(), package.Path());
        ASSERT_GT(again, 0);
        const int againStatus = Wait(again);
        EXPECT_TRUE(WIFEXITED(againStatus) && WEXITSTATUS(againStatus) == 0) << "kill " << kill << ": second run, status " << againStatus;
        std::map<std::string, Folder> folders;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const InfFile& f = files[i];
            if (states[i] == State::AbsentRewriteInTemporary) continue;  // nothing names it any more
            if (!folders.count(f.folder)) folders[f.folder] = ReadFolder(crash::FolderPath(package.Path(), f.folder));
            const Folder& folder = folders[f.folder];
            std::vector<std::string> same;
            for (const auto& [e, bytes] : folder) {
                if (Lower(e) == Lower(f.name)) same.push_back(e);
                if (!IsTemporaryOf(e, f.name)) continue;
                const std::string relative = PathOf("", f.folder, e);
                const auto left = leftovers.find(relative);
                if (left == leftovers.end()) {
                    ADD_FAILURE() << "kill " << kill << ": " << relative << " made by the second run and left";
                } else {
                    EXPECT_EQ(bytes, left->second) << "kill " << kill << ": the second run changed " << relative;
                    ++tally.keptTemporaries;
                }
            }
            if (states[i] == State::RewriteBesideOriginal && same.size() == 2) {
                // No kill may leave this pair (checked after the tally below). Should one, the
                // second run rewrites the original under its own name, beside the other (see
                // SecondRunRewritesAnOriginalLeftBesideItsRewrite): counted here, so that the
                // tally is still printed.
                ++tally.staleOriginals;
                for (const auto& e : same) EXPECT_EQ(folder.at(e), f.rewrite) << "kill " << kill << ": " << e;
                continue;
            }
            ASSERT_EQ(same.size(), 1u) << "kill " << kill << ": " << PathOf("", f.folder, f.name) << " after the second run";
            const auto& bytes = folder.at(same[0]);
            ASSERT_TRUE(bytes.has_value()) << PathOf("", f.folder, same[0]);
            EXPECT_PRED_FORMAT2(testfiles::BytesEqual, f.rewrite, *bytes)
                << PathOf("", f.folder, same[0]) << ", kill " << kill << " (" << NameOf(states[i]) << " after it)";
        }
    }

    std::size_t bytes = 0;
    for (const auto& f : files) bytes += f.original.size();
    std::cout << "job of " << files.size() << " INF files (" << bytes / 1024 << " KB), " << jobSeconds << " s uninterrupted; kills " << firstKill << " to " << endKill
              << " of " << allKills << " and " << extraKills << " more (seed " << seed << "): " << tally.killsMidJob << " part-way through the job, " << tally.killsAfterEnd
              << " after its end\n";
    for (const State state : {State::Original, State::Rewritten, State::AbsentRewriteInTemporary, State::RewriteBesideOriginal,
                              State::RewriteBesideOriginalInTemporary, State::Broken}) {
        std::cout << "  " << NameOf(state) << ": " << tally.states[state];
        if (state == State::Original) std::cout << " (" << tally.partialTemporaries << " with its temporary file beside it)";
        std::cout << "\n";
    }
    std::cout << "  upper-case originals a kill left beside their rewrite, both rewritten by the second run: " << tally.staleOriginals << "\n";
    std::cout << "  temporary files of a killed run that the second run left as they were: " << tally.keptTemporaries << "\n";
    for (const auto& b : tally.broken) ADD_FAILURE() << b;
    EXPECT_EQ(tally.states[State::AbsentRewriteInTemporary], 0u) << "the INF file was missing at a kill";
    // The rewrite replaces the original under its own spelling before taking the lower-case
    // name, so a kill never leaves both.
    EXPECT_EQ(tally.states[State::RewriteBesideOriginal], 0u) << "a rewrite and its original side by side";
    EXPECT_GT(tally.killsMidJob, 0u) << "no kill came while the job ran";
}

INSTANTIATE_TEST_SUITE_P(Crash, CrashKills, ::testing::Range(0u, kCrashParts),
                         [](const ::testing::TestParamInfo<unsigned>& info) { return "Part" + std::to_string(info.param); });

// ---- Faults found by the crash test and its neighbours ---------------------------------------

// Every file below root with its bytes (folders as "name/"), read past the program's layer.
std::map<std::string, std::string> Snapshot(const std::string& root)
{
    std::map<std::string, std::string> tree;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string relative = std::filesystem::relative(it->path(), root).string();
        if (it->is_directory()) {
            tree[relative + "/"] = "";
            continue;
        }
        tree[relative] = testfiles::ReadFile(it->path().string()).value_or("(unreadable)");
    }
    return tree;
}

// Whether a temporary file of the run is there: the run holds its lock and is writing.
bool TemporaryFileThere(const std::string& root)
{
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().extension() == ".tmp") return true;
    }
    return false;
}

// A run stopped part-way through holds the package: a second run refuses and changes nothing.
// Killed, it holds nothing: the next run finishes the job.
TEST(Crash, AKilledRunBlocksNoLaterRun)
{
    const Installed cli;
    const std::vector<InfFile> files = crash::GeneratePackage(20240601);
    TempDir package;
    pid_t first = -1;
    // Stopped as soon as it has written a temporary file (tried again should it end first).
    for (int attempt = 0; attempt < 5 && first < 0; ++attempt) {
        std::filesystem::remove_all(package.Path());
        WritePackage(package.Path(), files);
        const pid_t pid = Start(cli.Program(), package.Path());
        ASSERT_GT(pid, 0);
        int status = 0;
        while (!TemporaryFileThere(package.Path()) && ::waitpid(pid, &status, WNOHANG) == 0) {
        }
        // Told stopped, or ended (then waited for already).
        if (::kill(pid, SIGSTOP) == 0 && ::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status)) first = pid;
    }
    ASSERT_GT(first, 0) << "the run always ended before it could be stopped";
    const auto before = Snapshot(package.Path());
    const pid_t second = Start(cli.Program(), package.Path());
    ASSERT_GT(second, 0);
    const auto secondStatus = WaitAtMost(second, std::chrono::seconds(60));
    ASSERT_TRUE(secondStatus.has_value()) << "the second run waited";
    EXPECT_TRUE(WIFEXITED(*secondStatus) && WEXITSTATUS(*secondStatus) == 1) << "status " << *secondStatus;
    EXPECT_EQ(Snapshot(package.Path()), before) << "the second run changed the package";

    ::kill(first, SIGKILL);
    Wait(first);
    const pid_t third = Start(cli.Program(), package.Path());
    ASSERT_GT(third, 0);
    const auto thirdStatus = WaitAtMost(third, std::chrono::seconds(120));
    ASSERT_TRUE(thirdStatus.has_value());
    EXPECT_TRUE(WIFEXITED(*thirdStatus) && WEXITSTATUS(*thirdStatus) == 0) << "status " << *thirdStatus;
    std::map<std::string, Folder> folders;
    for (const auto& f : files) {
        if (!folders.count(f.folder)) folders[f.folder] = ReadFolder(crash::FolderPath(package.Path(), f.folder));
        const std::string name = f.original == f.rewrite ? f.name : Lower(f.name);
        const auto bytes = folders[f.folder].find(name);
        ASSERT_TRUE(bytes != folders[f.folder].end() && bytes->second) << PathOf("", f.folder, name) << " is missing";
        EXPECT_PRED_FORMAT2(testfiles::BytesEqual, f.rewrite, *bytes->second) << PathOf("", f.folder, name);
    }
}

// A package holding both spellings of one name, the lower-case one rewritten (a kill never
// leaves this pair; a package may come with it). Each file is read and replaced under its own
// name: DISP.INF gets its rewrite and keeps its name, as disp.inf is another file's, which is
// already rewritten and stays as it is. The job completes.
TEST(Crash, SecondRunRewritesAnOriginalLeftBesideItsRewrite)
{
    const Installed cli;
    TempDir package;
    const std::string original = "[NVIDIA.Mfg]\nq\n";
    const std::string rewrite = testfiles::ExpectedAfterJob(original, kData);
    // Written past the test support's case-insensitive lookup, which would find one file twice.
    WriteExactly(package / "DISP.INF", original);
    WriteExactly(package / "disp.inf", rewrite);
    const pid_t pid = Start(cli.Program(), package.Path());
    ASSERT_GT(pid, 0);
    const auto status = WaitAtMost(pid, std::chrono::seconds(60));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(ReadFolder(package.Path()), (Folder{{"DISP.INF", rewrite}, {"disp.inf", rewrite}}));
}

// A named pipe called like an INF file: opening it for reading must not wait for a writer that
// never comes; it is refused like any file that is not a regular one, and the job fails.
TEST(Crash, NamedPipeNamedLikeAnInfFileEndsTheJob)
{
    const Installed cli;
    TempDir package;
    testfiles::WriteFile(package / "a.inf", "[NVIDIA.Mfg]\nq\n");
    ASSERT_EQ(::mkfifo((package / "m.inf").c_str(), 0644), 0);
    testfiles::WriteFile(package / "z.inf", "z\n");
    const pid_t pid = Start(cli.Program(), package.Path());
    ASSERT_GT(pid, 0);
    const auto status = WaitAtMost(pid, std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << "tessaly-cli hung on the named pipe";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, package / "a.inf", testfiles::ExpectedAfterJob("[NVIDIA.Mfg]\nq\n", kData));
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, package / "z.inf", "z\n");
}

}  // namespace
}  // namespace crash_test
