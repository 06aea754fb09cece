/*
 * Runs one rewrite job on a folder and sums it up, either as a full JobReport or as a bool with a
 * message on failure. The order is fixed: files are collected first, and rewriting starts only if
 * that succeeded. The per-file reports are then folded into the job's totals.
 */
#include "rewriter/RewriteFolder.h"

#include "rewriter/CInfRewriter.h"
#include "rewriter/ExistingPath.h"

#include <algorithm>

bool IsFolderToRewrite(const std::string& path)
{
    return !IsExistingFile(path) && IsExistingFolder(path);
}

JobReport RunRewriteJob(const std::string& folder, const JobOptions& options)
{
    JobReport report;
    CInfRewriter job(folder, options);
    report.absentDataFiles = job.AbsentDataFiles();
    if (!job.CollectInfFiles()) {
        report.result = JobResult::NoInfFound;
        // The chosen folder that could not be listed (not one that is empty or absent).
        if (const FileReport* failure = job.ScanFailure()) report.files.push_back(*failure);
        return report;
    }
    report.infFound = job.InfFiles().size();
    report.result = job.RewriteAll(report.files) ? JobResult::Completed : JobResult::Failed;

    // Reports on a folder stand for no found file and are not counted. With five paths found and
    // three file reports, the last two paths become notReached; this relies on the reports
    // following the order of FoundPaths.
    std::size_t handled = 0;
    for (const FileReport& file : report.files) {
        if (file.failedEntry != FailedEntry::Folder) ++handled;
        // A data file that went missing while the job ran.
        for (std::size_t i = 0; i < kStageCount; ++i) {
            const std::string name(kStages[i].text);
            auto& absent = report.absentDataFiles;
            if (file.dataFileAbsent[i] && std::find(absent.begin(), absent.end(), name) == absent.end())
                absent.push_back(name);
        }
    }
    const auto& found = job.FoundPaths();
    report.notReached.assign(found.begin() + static_cast<std::ptrdiff_t>(handled), found.end());
    return report;
}

bool RewriteFolder(const std::string& folder, const MessageSink& show)
{
    const JobResult result = RunRewriteJob(folder).result;
    if (result != JobResult::Completed) show(MessageOf(result));
    return result == JobResult::Completed;
}
