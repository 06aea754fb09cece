#include "rewriter/JobReport.h"

#include "rewriter/Messages.h"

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
    // Failed ends here, as does a value outside the enum.
    return kMsgRewriteFailed;
}

bool ReceivedNoLine(const FileReport& file)
{
    return file.fate == FileFate::Rewritten && file.linesInserted == 0;
}

void NoteFailure(FileReport& report, FailedEntry entry, const std::string& entryPath, std::string reason)
{
    // The first failure noted stands; later calls change neither path nor reason.
    if (report.failedEntry != FailedEntry::None) return;
    report.failedEntry = entry;
    report.failedPath = entryPath;
    report.reason = std::move(reason);
}

const FileReport* FailureOf(const JobReport& report)
{
    // Only the last file is looked at, so a failed file followed by another is not found.
    if (report.files.empty() || report.files.back().fate != FileFate::Failed) return nullptr;
    return &report.files.back();
}
