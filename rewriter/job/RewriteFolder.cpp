#include "rewriter/job/RewriteFolder.h"

#include "rewriter/job/CInfRewriter.h"
#include "rewriter/job/ProgramFolder.h"
#include "rewriter/rules/DataFiles.h"
#include "platform/ExistingPath.h"
#include "platform/platform.h"

#include <algorithm>
#include <new>

bool IsFolderToRewrite(const std::string& path)
{
    return !IsExistingFile(path) && IsExistingFolder(path);
}

namespace {

// Without the program folder the job fails before anything is written, the data files unread:
// the INF files found are all not reached.
JobReport ProgramFolderUnknown(CInfRewriter& job, const FileReport& failure, JobReport& report)
{
    report.result = JobResult::Failed;
    if (job.CollectInfFiles()) {
        report.infFound = job.InfFiles().size();
        report.notReached = job.FoundPaths();
    }
    report.scanRoot = job.ScanRoot();
    report.files.push_back(failure);
    return report;
}

JobReport RunJob(const std::string& folder, const JobOptions& options)
{
    // Every lookup of the job in one folder lists it once.
    const platform::FolderCache folderNames;
    JobReport report;
    report.folder = folder;
    report.ruleChosenPerFile = ChoosesPerFile(options.rule);
    report.dryRun = options.dryRun;
    report.devicesNamed = options.rule == RuleOption::Device;
    report.dataFiles = DataFiles::Names();
    for (std::size_t i = 0; i < kStageCount; ++i) report.stageLabels[i] = StageLabel(i);
    CInfRewriter job(folder, options);
    const ProgramFolderLookup program = LookUpProgramFolder();
    if (program.failure) return ProgramFolderUnknown(job, *program.failure, report);
    // The named devices are the whole instruction: the data files are not looked at.
    if (options.rule != RuleOption::Device) job.NoteAbsentDataFiles();
    const bool found = job.CollectInfFiles();
    report.scanRoot = job.ScanRoot();
    if (!found) {
        report.result = JobResult::NoInfFound;
        report.absentDataFiles = job.AbsentDataFiles();
        // The chosen folder that could not be listed (not one that is empty or absent).
        if (const FileReport* failure = job.ScanFailure()) report.files.push_back(*failure);
        return report;
    }
    report.infFound = job.InfFileCount();
    report.result = job.RewriteAll(report.files) ? JobResult::Completed : JobResult::Failed;
    // Those absent before the job, then those that went missing while it ran.
    report.absentDataFiles = job.AbsentDataFiles();

    report.dataFileWarnings = job.DataFileWarnings();
    report.sectionGaps = job.SectionGaps();
    report.devices = job.Devices();
    report.passedOverAdapters = job.PassedOverAdapters();
    report.leftoversRemoved = job.LeftoversRemoved();
    std::size_t handled = 0;
    for (const FileReport& file : report.files)
        if (IsInfFileEntry(file)) ++handled;
    const std::vector<std::string> listed = job.FoundPaths();
    report.notReached.assign(listed.begin() + static_cast<std::ptrdiff_t>(handled), listed.end());
    return report;
}

}  // namespace

JobReport RunRewriteJob(const std::string& folder, const JobOptions& options)
{
    // Memory that a file's rewrite cannot have fails that file; memory that the job cannot have
    // elsewhere (its scan, its report) fails the job at its folder, with whatever was done
    // before it done (each file is its original or its complete rewrite at any moment).
    try {
        return RunJob(folder, options);
    } catch (const std::bad_alloc&) {
        JobReport report;
        report.folder = folder;
        report.result = JobResult::Failed;
        FileReport failure;
        failure.path = failure.foundPath = folder;
        failure.fate = FileFate::Failed;
        NoteFailure(failure, FailedEntry::Job, folder, std::string(kOutOfMemory));
        report.files.push_back(std::move(failure));
        return report;
    }
}

bool RewriteFolder(const std::string& folder, const MessageSink& show, const JobOptions& options)
{
    const JobResult result = RunRewriteJob(folder, options).result;
    if (result != JobResult::Completed) show(MessageOf(result));
    return result == JobResult::Completed;
}
