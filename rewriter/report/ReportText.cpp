#include "rewriter/report/ReportText.h"

#include "platform/platform.h"
#include "rewriter/report/Messages.h"

PathDisplay::PathDisplay(const JobReport& report) : m_folder(report.folder), m_scanRoot(report.scanRoot) {}

std::string PathDisplay::Show(const std::string& path) const
{
    if (!m_scanRoot.empty() && path.size() > m_scanRoot.size() && path.compare(0, m_scanRoot.size(), m_scanRoot) == 0)
        return m_folder + platform::kPathSeparator + path.substr(m_scanRoot.size());
    return path;
}

std::string FailureDetail(const FileReport& failure)
{
    switch (failure.failedEntry) {
    case FailedEntry::TemporaryFile:
        return "temporary file: " + failure.reason;
    case FailedEntry::DataFile:
        return "data file " + failure.failedPath + ": " + failure.reason;
    case FailedEntry::Folder:
        return "folder cannot be listed: " + failure.reason;
    case FailedEntry::FitsNoFile:
    case FailedEntry::DataFileRefused:
    case FailedEntry::ProgramFile:
    case FailedEntry::Device:
    case FailedEntry::Job:
        return failure.reason;
    case FailedEntry::InfFile:
    case FailedEntry::None:
        break;
    }
    return failure.reason;
}

std::string FailureText(const FileReport& failure, const PathDisplay& paths)
{
    return paths.Show(failure) + ": " + FailureDetail(failure);
}

namespace {

// A data file's path and the number of its line, as the dialog shows them.
std::string DataFileLineText(const std::string& path, std::size_t line)
{
    return path + std::string(kMsgLineOpen) + std::to_string(line) + std::string(kMsgLineClose);
}

// The failure as the dialog tells it: in the program's own language where it has a text of its
// own for the reason.
std::string FailureMessageText(const FileReport& failure, const PathDisplay& paths)
{
    if (failure.nameNotInCodePage) return paths.Show(failure) + ": " + std::string(kMsgNameNotInCodePage);
    // The data file by its full path, where the program looked for it, and what to do.
    const auto atLine = [&](std::string_view why) {
        return DataFileLineText(failure.failedPath, failure.dataFileLine) + "\n" + std::string(why);
    };
    switch (failure.dataFileProblem) {
    case DataFileProblem::Absent:
        return failure.failedPath + "\n" + std::string(kMsgDataFileAbsent);
    case DataFileProblem::NoLineToInsert:
        return failure.failedPath + "\n" + std::string(kMsgNoLineToInsert);
    case DataFileProblem::NotText:
        return atLine(kMsgDataFileNotText);
    case DataFileProblem::NotInCodePage:
        return atLine(kMsgDataFileNotInCodePage);
    case DataFileProblem::ReadsAsUtf8:
    case DataFileProblem::None:
        break;
    }
    return FailureText(failure, paths);
}

}  // namespace

std::string DataFileWarningText(const DataFileNote& note)
{
    return note.path + ": line " + std::to_string(note.line) + " reads as UTF-8, not as text of the system's code page (" +
           std::to_string(platform::AnsiCodePage()) + "): save it as ANSI text, or as UTF-8 with a byte-order mark";
}

std::string LeftReasonText(const FileReport& file)
{
    switch (file.leftReason) {
    case LeftReason::NoPlaceForTheLines:
        return "no [NVIDIA.Mfg] section, and [Manufacturer] names no models section";
    case LeftReason::InstallSectionsMissing: {
        std::string text = "mfg.dat names install sections that it lacks: ";
        for (std::size_t i = 0; i < file.missingSections.size(); ++i) text += (i > 0 ? ", " : "") + file.missingSections[i];
        return text;
    }
    case LeftReason::TooManyModelsSections:
        return "[Manufacturer] names more models sections than a driver package has";
    case LeftReason::NotForTheDevices:
        return "its models sections list none of the named devices' chips";
    case LeftReason::DevicesOffered:
        return "it already offers every named device";
    case LeftReason::NotText:
    case LeftReason::None:
        break;
    }
    return {};
}

namespace {

// One line per named device: its name and what became of it; then one per display adapter
// passed over.
std::string DeviceMessageLines(const JobReport& report)
{
    std::string text;
    for (const DeviceReport& device : report.devices) {
        text += "\n" + device.name + ": ";
        switch (device.verdict) {
        case DeviceVerdict::Added:
            text += std::to_string(device.FilesAdded()) + std::string(kMsgDeviceAdded);
            break;
        case DeviceVerdict::AlreadyOffered:
            text += kMsgDeviceOffered;
            break;
        case DeviceVerdict::NotListed:
        case DeviceVerdict::LikeNotListed:
            text += kMsgDeviceNotListed;
            break;
        case DeviceVerdict::Refused:
            text += kMsgDeviceRefused;
            break;
        }
    }
    // The adapters of this PC that named no device, as the command line names them.
    for (const PassedOverAdapter& adapter : report.passedOverAdapters) {
        text += "\n" + adapter.name + ": ";
        if (adapter.reportedIds.empty()) {
            text += kMsgAdapterNoId;
            continue;
        }
        text += std::string(kMsgAdapterNoValidId) + " (";
        for (std::size_t i = 0; i < adapter.reportedIds.size(); ++i) text += (i ? ", " : "") + adapter.reportedIds[i];
        text += ")";
    }
    return text;
}

// Why a file was left as it was, in the dialog's words.
std::string LeftReasonMessage(const FileReport& file)
{
    switch (file.leftReason) {
    case LeftReason::NotText:
        return std::string(kMsgLeftNotText);
    case LeftReason::NoPlaceForTheLines:
        return std::string(kMsgLeftNoPlace);
    case LeftReason::InstallSectionsMissing: {
        std::string text(kMsgLeftSectionsMissing);
        for (std::size_t i = 0; i < file.missingSections.size(); ++i) text += (i > 0 ? ", " : "") + file.missingSections[i];
        return text;
    }
    case LeftReason::TooManyModelsSections:
        return std::string(kMsgLeftTooManyModelsSections);
    case LeftReason::NotForTheDevices:
        return std::string(kMsgLeftNotForTheDevices);
    case LeftReason::DevicesOffered:
        return std::string(kMsgLeftDevicesOffered);
    case LeftReason::None:
        break;
    }
    return {};
}

}  // namespace

std::string MessageTextOf(const JobReport& report)
{
    std::string text(MessageOf(report.result));
    const auto line = [&](const std::string& more) { text += "\n" + more; };
    const auto warnings = [&] {
        for (const DataFileNote& note : report.dataFileWarnings)
            line(DataFileLineText(note.path, note.line) + " " + std::string(kMsgDataFileReadsAsUtf8));
    };
    const PathDisplay paths(report);
    text += DeviceMessageLines(report);
    if (const FileReport* failure = FailureOf(report)) {
        line(FailureMessageText(*failure, paths));
        for (const std::string& detail : failure->details) line(detail);
        for (const SectionGap& gap : report.sectionGaps) {
            std::string missing = paths.Show(gap.path) + ":";
            for (std::size_t i = 0; i < gap.missing.size(); ++i) missing += (i > 0 ? ", " : " ") + gap.missing[i];
            line(missing);
        }
        warnings();
        return text;
    }
    if (report.result != JobResult::Completed) return text;

    // What the command line's summary and notes say, as short as one box allows.
    const JobCounts counts = CountsOf(report);
    const auto files = [](std::size_t n) { return std::to_string(n) + std::string(kMsgFilesUnit); };
    if (counts.rewritten == 0 && counts.leftAsItWas == 0 && counts.alreadyRewritten > 0) {
        line(std::string(kMsgNothingChanged) + files(counts.alreadyRewritten));
    } else {
        line(std::string(kMsgRewrittenCount) + files(counts.rewritten) +
             (counts.alreadyRewritten > 0 ? std::string(kMsgAlreadyCount) + files(counts.alreadyRewritten) : ""));
    }
    if (counts.leftAsItWas > 0) {
        line(std::string(kMsgLeftCount) + files(counts.leftAsItWas));
        std::size_t named = 0;
        for (const FileReport& file : report.files) {
            if (file.fate != FileFate::LeftAsItWas || named == kFilesNamedInTheMessage) continue;
            line("  " + paths.Show(file) + ": " + LeftReasonMessage(file));
            ++named;
        }
        if (counts.leftAsItWas > named) line(std::string(kMsgMoreFiles) + files(counts.leftAsItWas - named));
    }
    if (!report.absentDataFiles.empty()) {
        std::string absent(kMsgAbsentDataFiles);
        for (std::size_t i = 0; i < report.absentDataFiles.size(); ++i) absent += (i > 0 ? ", " : "") + report.absentDataFiles[i];
        line(absent);
    }
    warnings();
    if (counts.lineWarnings > 0) {
        line(std::string(kMsgLinesWillNotInstall) + std::to_string(counts.lineWarnings) + std::string(kMsgLinesIn) +
             std::to_string(counts.filesWithWarnings) + std::string(kMsgLinesSeeVerbose));
    }
    if (counts.catalogsBroken > 0)
        line(std::string(kMsgSignatureBroken) + std::to_string(counts.catalogsBroken) + std::string(kMsgSignatureWhatToDo));
    return text;
}

std::string ModelsEntryText(const ModelsEntry& entry)
{
    std::string text = entry.key + " = " + entry.section;
    for (const std::string& id : entry.ids) text += ", " + id;
    return text;
}

std::string DeviceVerdictText(const DeviceReport& device, bool dryRun)
{
    switch (device.verdict) {
    case DeviceVerdict::Added: {
        const std::size_t n = device.FilesAdded();
        return (dryRun ? "would be added to " : "added to ") + std::to_string(n) + (n == 1 ? " INF file" : " INF files");
    }
    case DeviceVerdict::AlreadyOffered:
        return "already offered by every INF file that lists its chip";
    case DeviceVerdict::Refused:
        return "refused: the lines of its chip name different install sections (name one as its LIKE)";
    case DeviceVerdict::NotListed:
        return "not listed: no INF file of the package lists its chip";
    case DeviceVerdict::LikeNotListed:
        return "not listed: no INF file of the package lists " + device.like;
    }
    return {};
}

std::string DeviceSectionText(const FileDecision& file, const SectionDecision& section, const DeviceReport& device,
                              bool dryRun)
{
    const std::string added = (dryRun ? "would add " : "added ") + file.key + " = " + section.installSection + ", " + device.id;
    if (section.Adds() && file.Refused())
        return "nothing added: " + section.installSection + " here, but the device is refused in another section";
    switch (section.outcome) {
    case SectionOutcome::AlreadyOffered:
        return "already offered by line " + std::to_string(section.basis.line) + ": " + ModelsEntryText(section.basis);
    case SectionOutcome::Like:
        return added + " (like line " + std::to_string(section.basis.line) + ": " + ModelsEntryText(section.basis) + ")";
    case SectionOutcome::SiblingsAgree:
        if (section.agreeing == 1)
            return added + " (its one sibling, line " + std::to_string(section.basis.line) + ": " +
                   ModelsEntryText(section.basis) + "; name another as its LIKE to choose otherwise)";
        return added + " (its siblings agree: " + std::to_string(section.agreeing) + " lines)";
    case SectionOutcome::SiblingsDisagree:
        // The candidates follow, each on a line of its own.
        return "refused: the lines of its chip name different install sections; name one as its LIKE (ID=LIKE):";
    case SectionOutcome::NotInSection:
        return "not in this section: it lists neither the chip nor its LIKE (the package does not install it for "
               "this target)";
    }
    return {};
}

std::string_view OutcomeWord(SectionOutcome outcome)
{
    switch (outcome) {
    case SectionOutcome::AlreadyOffered:
        return "already_offered";
    case SectionOutcome::Like:
        return "like";
    case SectionOutcome::SiblingsAgree:
        return "siblings_agree";
    case SectionOutcome::SiblingsDisagree:
        return "siblings_disagree";
    case SectionOutcome::NotInSection:
        break;
    }
    return "not_in_section";
}

std::string_view VerdictWord(DeviceVerdict verdict)
{
    switch (verdict) {
    case DeviceVerdict::Added:
        return "added";
    case DeviceVerdict::AlreadyOffered:
        return "already_offered";
    case DeviceVerdict::Refused:
        return "refused";
    case DeviceVerdict::NotListed:
        return "not_listed";
    case DeviceVerdict::LikeNotListed:
        break;
    }
    return "like_not_listed";
}
