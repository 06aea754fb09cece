#include "cli/JobText.h"

#include "platform/platform.h"

PathDisplay::PathDisplay(const JobReport& report) : m_folder(report.folder), m_scanRoot(report.scanRoot) {}

std::string PathDisplay::Show(const std::string& path) const
{
    if (!m_scanRoot.empty() && path.size() > m_scanRoot.size() && path.compare(0, m_scanRoot.size(), m_scanRoot) == 0)
        return m_folder + platform::kPathSeparator + path.substr(m_scanRoot.size());
    return path;
}

namespace {

// What failed and why, after the entry's path.
std::string FailureDetail(const FileReport& failure)
{
    switch (failure.failedEntry) {
    case FailedEntry::TemporaryFile:
        return "temporary file: " + failure.reason;
    case FailedEntry::DataFile:
        return "data file " + failure.failedPath + ": " + failure.reason;
    case FailedEntry::Folder:
        return "folder cannot be listed: " + failure.reason;
    case FailedEntry::InfFile:
    case FailedEntry::None:
        break;
    }
    return failure.reason;
}

std::string ShownPathOf(const FileReport& file, const PathDisplay& paths)
{
    return paths.Show(file.foundPath.empty() ? file.path : file.foundPath);
}

}  // namespace

std::string FailureText(const FileReport& failure, const PathDisplay& paths)
{
    return ShownPathOf(failure, paths) + ": " + FailureDetail(failure);
}

namespace {

std::string FileLine(const FileReport& file, const JobReport& report, const PathDisplay& paths)
{
    const std::string shown = ShownPathOf(file, paths);
    switch (file.fate) {
    case FileFate::AlreadyRewritten:
        return shown + ": already rewritten";
    case FileFate::LeftAsItWas:
        return shown + ": left as it was";
    case FileFate::Failed:
        if (file.failedEntry == FailedEntry::Folder) return shown + ": " + FailureDetail(file);
        return shown + ": failed: " + FailureDetail(file);
    case FileFate::Rewritten:
        break;
    }
    std::string received;
    std::string absent;
    for (std::size_t i = 0; i < kStageCount; ++i) {
        const std::string& label = report.stageLabels[i];
        if (Received(file, i)) received += (received.empty() ? "" : ", ") + label;
        if (file.stagesDone[i] && file.dataFileAbsent[i]) absent += (absent.empty() ? "" : ", ") + label;
    }
    std::string line = shown + ": rewritten, received " + (received.empty() ? "nothing but the signature" : received);
    if (!absent.empty()) line += " (absent: " + absent + ")";
    if (file.nameKept) line += "; " + std::string(kNameKeptNote);
    if (file.temporaryNameTaken) line += "; " + std::string(kTemporaryNameTakenNote);
    return line;
}

}  // namespace

std::vector<std::string> NameKeptLines(const JobReport& report, const PathDisplay& paths)
{
    std::vector<std::string> lines;
    for (const FileReport& file : report.files)
        if (file.fate == FileFate::Rewritten && file.nameKept)
            lines.push_back(ShownPathOf(file, paths) + ": rewritten; " + std::string(kNameKeptNote));
    return lines;
}

std::vector<std::string> VerboseLines(const JobReport& report, const PathDisplay& paths)
{
    std::vector<std::string> lines;
    for (const FileReport& file : report.files) lines.push_back(FileLine(file, report, paths));
    for (const std::string& path : report.notReached) lines.push_back(paths.Show(path) + ": not reached, left as it was");
    return lines;
}

std::vector<std::string> SummaryLines(const JobReport& report)
{
    const std::string& folder = report.folder;
    const JobCounts counts = CountsOf(report);
    const auto n = [](std::size_t value) { return std::to_string(value); };
    std::string files = folder + ": " + n(report.infFound) + (report.infFound == 1 ? " INF file: " : " INF files: ") +
                        n(counts.rewritten) + " rewritten, " + n(counts.alreadyRewritten) + " already rewritten, " +
                        n(counts.leftAsItWas) + " left as they were, " + n(counts.failed) + " failed, " +
                        n(counts.notReached) + " not reached";
    std::string received = folder + ": ";
    for (std::size_t i = 0; i < kStageCount; ++i) {
        if (i > 0) received += ", ";
        received += report.stageLabels[i] + (kStages[i].kind == StageKind::InsertDataFile ? " inserted into " : " added to ") +
                    n(counts.received[i]);
    }
    received += "; absent data files: ";
    if (report.absentDataFiles.empty()) received += "none";
    for (std::size_t i = 0; i < report.absentDataFiles.size(); ++i)
        received += (i > 0 ? ", " : "") + report.absentDataFiles[i];
    return {files, received};
}
