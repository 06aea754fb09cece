#include "rewriter/report/JobReport.h"

#include "rewriter/report/Messages.h"

std::string_view MessageOf(JobResult result)
{
    switch (result) {
    case JobResult::Completed:
        return kMsgCompleted;
    case JobResult::NoInfFound:
        return kMsgNoInfFound;
    case JobResult::Failed:
        break;
    }
    return kMsgRewriteFailed;
}

bool NeedsLinesToInsert(const JobOptions& options)
{
    return options.rule != RuleOption::Classic && options.rule != RuleOption::Device && !options.devicesNamed;
}

bool IsInfFileEntry(const FileReport& entry)
{
    return entry.failedEntry != FailedEntry::Folder && entry.failedEntry != FailedEntry::FitsNoFile &&
           entry.failedEntry != FailedEntry::DataFileRefused && entry.failedEntry != FailedEntry::ProgramFile &&
           entry.failedEntry != FailedEntry::Job;
}

bool ReceivedNoLine(const FileReport& file)
{
    return file.fate == FileFate::Rewritten && file.linesInserted == 0;
}

void NoteFailure(FileReport& report, FailedEntry entry, const std::string& entryPath, std::string reason)
{
    if (report.failedEntry != FailedEntry::None) return;
    report.failedEntry = entry;
    report.failedPath = entryPath;
    report.reason = std::move(reason);
}

const FileReport* FailureOf(const JobReport& report)
{
    if (report.files.empty() || report.files.back().fate != FileFate::Failed) return nullptr;
    return &report.files.back();
}

bool Received(const FileReport& file, std::size_t stage)
{
    return file.fate == FileFate::Rewritten && file.stagesDone[stage] && !file.dataFileAbsent[stage];
}

JobCounts CountsOf(const JobReport& report)
{
    JobCounts counts;
    for (const FileReport& file : report.files) {
        switch (file.fate) {
        case FileFate::Rewritten:
            ++counts.rewritten;
            break;
        case FileFate::AlreadyRewritten:
            ++counts.alreadyRewritten;
            break;
        case FileFate::LeftAsItWas:
            ++counts.leftAsItWas;
            break;
        case FileFate::Failed:
            if (IsInfFileEntry(file)) ++counts.failed;
            break;
        }
        for (std::size_t i = 0; i < kStageCount; ++i)
            if (Received(file, i)) ++counts.received[i];
        if (file.fate != FileFate::Rewritten) continue;
        std::size_t warnings = 0;
        for (const LineCheck& check : file.lineChecks)
            if (!check.Clean()) ++warnings;
        counts.lineWarnings += warnings;
        if (warnings > 0) ++counts.filesWithWarnings;
        if (!file.catalogs.empty()) ++counts.catalogsBroken;
    }
    counts.notReached = report.notReached.size();
    return counts;
}
