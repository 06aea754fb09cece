#include "rewriter/RewriteFolder.h"

#include "rewriter/CInfRewriter.h"
#include "rewriter/ExistingPath.h"

bool IsFolderToRewrite(const std::string& path)
{
    return !IsExistingFile(path) && IsExistingFolder(path);
}

JobReport RunRewriteJob(const std::string& folder, const JobOptions& options)
{
    JobReport report;
    CInfRewriter job(folder, options);
    if (!job.CollectInfFiles()) {
        report.result = JobResult::NoInfFound;
        return report;
    }
    report.infFound = job.InfFiles().size();
    report.result = job.RewriteAll(report.files) ? JobResult::Completed : JobResult::Failed;
    return report;
}

bool RewriteFolder(const std::string& folder, const MessageSink& show)
{
    const JobResult result = RunRewriteJob(folder).result;
    if (result != JobResult::Completed) show(MessageOf(result));
    return result == JobResult::Completed;
}
