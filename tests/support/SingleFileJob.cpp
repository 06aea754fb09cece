#include "tests/support/SingleFileJob.h"

#include "rewriter/job/RewriteFolder.h"
#include "tests/support/TestFiles.h"

#include <functional>

namespace testfiles {
namespace {

SingleFileOutcome RunOnSingleFile(const std::string& inf, const DataFiles& data,
                                  const std::function<void(const std::string& package, SingleFileOutcome&)>& run)
{
    const ProgramFolder program(data);
    const TempDir package;
    WriteFile(package / "x.inf", inf);
    SingleFileOutcome outcome;
    run(package.Path(), outcome);
    // Must come before package is destroyed, as that removes the folder; bytes is nullopt when
    // x.inf can't be read.
    outcome.bytes = ReadFile(package / "x.inf");
    outcome.files = ListDir(package.Path());
    return outcome;
}

}  // namespace

SingleFileOutcome RewriteSingleFile(const std::string& inf, const DataFiles& data, const JobOptions& options)
{
    return RunOnSingleFile(inf, data, [&](const std::string& package, SingleFileOutcome& outcome) {
        outcome.report = RunRewriteJob(package, options);
        outcome.ok = outcome.report.result == JobResult::Completed;
    });
}

SingleFileOutcome RewriteSingleFileShown(const std::string& inf, const DataFiles& data)
{
    return RunOnSingleFile(inf, data, [](const std::string& package, SingleFileOutcome& outcome) {
        outcome.ok = RewriteFolder(
            package, [&](std::string_view message) { outcome.messages.emplace_back(message); }, {RuleOption::Classic});
    });
}

}  // namespace testfiles
