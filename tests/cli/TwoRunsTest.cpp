// Two runs of the program at once: a second run on a package that a run is rewriting, on a
// folder inside it or on one around it, refuses with nothing written, and the first run's
// files are left to it. The first run is a job of this process, held at its first flush (when
// every temporary file of its batch is written and none has taken its file's place); the
// second is tessaly-cli, started from there.
#include "platform/TestSeams.h"
#include "rewriter/job/RewriteFolder.h"
#include "tests/support/DataFiles.h"
#include "tests/support/InfFixtures.h"
#include "tests/support/Process.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace two_runs_test {
namespace {

using testfiles::TempDir;

#ifdef _WIN32
const std::string kProgramName = "tessaly-cli.exe";
#else
const std::string kProgramName = "tessaly-cli";
#endif

// Runs act once, at the first flush of the job in this process.
class AtTheFirstFlush {
public:
    explicit AtTheFirstFlush(std::function<void()> act) : m_act(std::move(act)) { platform::SetFaultHook(&Hook, this); }
    ~AtTheFirstFlush() { platform::SetFaultHook(nullptr, nullptr); }
    bool Acted() const { return m_acted; }

private:
    static bool Hook(platform::FileOp op, const std::string&, void* context)
    {
        auto* self = static_cast<AtTheFirstFlush*>(context);
        if (op == platform::FileOp::Flush && !self->m_acted) {
            self->m_acted = true;
            // The act reads files through the platform layer, which then asks no hook.
            platform::SetFaultHook(nullptr, nullptr);
            self->m_act();
        }
        return false;
    }
    std::function<void()> m_act;
    bool m_acted = false;
};

// The INF files below root with their bytes, and the temporary files there by name alone: the
// first run's own flushes go on meanwhile, and under Windows a temporary file the job holds open
// cannot be read (the test support then sees it as a folder).
std::map<std::string, std::string> Files(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (const auto& [entry, content] : testfiles::Tree(root)) {
        std::string name = entry, bytes = content;
        const auto tmp = name.find(".tmp");
        if (tmp != std::string::npos) {
            name.resize(tmp + 4);
            bytes.clear();
        }
        files[name] = bytes;
    }
    return files;
}

TEST(TwoRuns, ASecondRunInTheFolderInsideOrAroundItRefusesAndWritesNothing)
{
    // The same data files for the job here and for the copy of tessaly-cli.
    const testfiles::ProgramFolder cli(testfiles::kOneLineData, TESSALY_CLI_EXE, kProgramName, "cli");
    const testfiles::ProgramFolder here(testfiles::kOneLineData);
    TempDir scratch;
    const std::string around = scratch / "outer";
    const std::string package = scratch / "outer/pkg";
    const std::string inf = testfiles::Inf("x");
    for (const char* name : {"a.inf", "b.inf", "sub/c.inf"}) testfiles::WriteFile(testfiles::Join(package, name), inf);
    testfiles::WriteFile(testfiles::Join(around, "d.inf"), inf);

    struct Second {
        const char* name;
        std::string folder;
        std::string held;  // the folder the refusal names
    };
    const Second seconds[] = {
        {"the same package", package, package},
        {"a folder inside it", testfiles::Join(package, "sub"), package},
        {"a folder around it", around, package},
    };
    JobReport first;
    {
        AtTheFirstFlush other([&] {
            // What the first run has written so far, its temporary files among it.
            const auto before = Files(scratch.Path());
            for (const Second& s : seconds) {
                SCOPED_TRACE(s.name);
                const auto result = testfiles::RunProcess(cli.Program(), {s.folder});
                EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
                EXPECT_NE(result.err.find(s.held), std::string::npos) << result.err;
                EXPECT_NE(result.err.find(s.held + ": another run of this program is rewriting this folder: nothing was "
                                                   "written (run again once it has ended)"),
                          std::string::npos)
                    << result.err;
                EXPECT_EQ(Files(scratch.Path()), before) << "the second run changed the folders";
            }
        });
        first = RunRewriteJob(package);
        EXPECT_TRUE(other.Acted());
    }
    // The first run finished its job, undisturbed.
    EXPECT_EQ(first.result, JobResult::Completed);
    EXPECT_EQ(testfiles::Tree(scratch.Path()),
              (std::map<std::string, std::string>{{"outer/", ""},
                                                  {"outer/d.inf", inf},
                                                  {"outer/pkg/", ""},
                                                  {"outer/pkg/a.inf", testfiles::AfterJob(inf)},
                                                  {"outer/pkg/b.inf", testfiles::AfterJob(inf)},
                                                  {"outer/pkg/sub/", ""},
                                                  {"outer/pkg/sub/c.inf", testfiles::AfterJob(inf)}}));
    // Once it has ended, a run goes ahead.
    const auto again = testfiles::RunProcess(cli.Program(), {around});
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, testfiles::Join(around, "d.inf"), testfiles::AfterJob(inf));
}

}  // namespace
}  // namespace two_runs_test
