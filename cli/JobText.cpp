/*
 * Turns a JobReport into lines of English text and hands them back as vectors; nothing here prints
 * or alters the report. The public functions share no state and do not call one another, so the
 * caller picks which to show and in what order. Fates, counts and verdicts are read from the
 * report or asked of its helpers, and this code adds wording, separators and singular or plural
 * forms. A dry run takes the same path as a real one, with the verbs switched by Tense or by a
 * test of dryRun. Paths of files go through PathDisplay, while report.folder is put in as it
 * stands.
 */
#include "cli/JobText.h"

#include "platform/platform.h"

namespace {

// The words of a report that a dry run puts in the conditional: nothing was rewritten, the
// report tells what a real run would do.
struct Tense {
    bool dryRun;
    const char* Rewritten() const { return dryRun ? "would be rewritten" : "rewritten"; }
    const char* Received() const { return dryRun ? "would receive" : "received"; }
    // This phrase and the next carry their own spaces because SummaryLines sets them straight
    // between a label and a number; the two above have none, so their callers add them.
    const char* Inserted() const { return dryRun ? " would be inserted into " : " inserted into "; }
    const char* Added() const { return dryRun ? " would be added to " : " added to "; }
};

// The lines under a file's line for its inserted models lines that will not install cleanly.
void AddCheckLines(const FileReport& file, std::vector<std::string>& lines)
{
    for (const LineCheck& check : file.lineChecks) {
        // A clean check gives no line, so a file whose inserted lines are all in order adds
        // nothing below its own line.
        if (check.Clean()) continue;
        std::string line = "  mfg.dat line " + std::to_string(check.line) + " (" + check.key + " = " + check.section + "):";
        std::string problems;
        // The first problem follows the colon after a space and later ones follow "; ", so one
        // models line with two problems still takes one line of output: "...: install section A is
        // not in the file; string B is not defined in [Strings]".
        const auto add = [&](const std::string& problem) { problems += (problems.empty() ? " " : "; ") + problem; };
        if (!check.sectionPresent) add("install section " + check.section + " is not in the file");
        if (!check.stringDefined) add("string " + check.key + " is not defined in [Strings]");
        for (const std::string& id : check.malformedIds) add("malformed hardware id \"" + id + "\"");
        // A models section that uses other install sections gets a problem of its own, so one
        // check can name several of them.
        for (const LineCheck::ForeignSection& foreign : check.foreignIn) {
            std::string its;
            for (const std::string& section : foreign.itsSections) its += (its.empty() ? "" : ", ") + section;
            add(check.section + " goes into [" + foreign.modelsSection + "], whose lines use " + its +
                "...: name the device with --device instead");
        }
        lines.push_back(line + problems);
    }
}

// The fates other than Rewritten return from inside the switch; the code after it may therefore
// take the file as rewritten.
std::string FileLine(const FileReport& file, const JobReport& report, const PathDisplay& paths)
{
    const std::string shown = paths.Show(file);
    switch (file.fate) {
    case FileFate::AlreadyRewritten:
        return shown + ": already rewritten";
    case FileFate::LeftAsItWas: {
        // The reason may be empty, and then the line ends without a dangling colon.
        const std::string reason = LeftReasonText(file);
        return shown + ": left as it was" + (reason.empty() ? "" : ": " + reason);
    }
    case FileFate::Failed:
        // An entry that is not an INF file is shown with its detail alone, without the word
        // "failed".
        if (!IsInfFileEntry(file)) return shown + ": " + FailureDetail(file);
        return shown + ": failed: " + FailureDetail(file);
    case FileFate::Rewritten:
        break;
    }
    std::string received;
    std::string absent;
    // The index i means the same stage in stageLabels, stagesDone and dataFileAbsent. A stage that
    // was not done for this file is not listed as absent, even when its data file is flagged so.
    for (std::size_t i = 0; i < kStageCount; ++i) {
        const std::string& label = report.stageLabels[i];
        if (Received(file, i)) received += (received.empty() ? "" : ", ") + label;
        if (file.stagesDone[i] && file.dataFileAbsent[i]) absent += (absent.empty() ? "" : ", ") + label;
    }
    const Tense tense{report.dryRun};
    std::string line = shown + ": " + tense.Rewritten();
    // The device rule reports a number of lines instead of stages, so it returns here and the two
    // lists built above go unused. The closing notes are repeated in this branch for that reason:
    // a note added below must be added here too.
    if (file.rule == RuleKind::Device) {
        // The std::string conversion is needed because Received() returns a plain char pointer,
        // and two of those cannot be joined with +.
        line += " by the device rule, " + std::string(tense.Received()) + " " + std::to_string(file.linesInserted) +
                (file.linesInserted == 1 ? " line" : " lines") + " for the named devices";
        if (file.nameKept) line += "; " + std::string(kNameKeptNote);
        if (file.temporaryNameTaken) line += "; " + std::string(kTemporaryNameTakenNote);
        return line;
    }
    // The rule is named only where it was chosen file by file; otherwise it would be the same
    // words on each line.
    if (report.ruleChosenPerFile) line += " by the " + std::string(ReportWordOf(file.rule)) + " rule";
    // With both stage names received and one absent the line reads "pkg/a.inf: rewritten, received
    // X, Y (absent: Z)"; with an empty list it says that only the signature went in.
    line += ", " + std::string(tense.Received()) + " " + (received.empty() ? std::string("nothing but the signature") : received);
    if (!absent.empty()) line += " (absent: " + absent + ")";
    if (file.nameKept) line += "; " + std::string(kNameKeptNote);
    if (file.temporaryNameTaken) line += "; " + std::string(kTemporaryNameTakenNote);
    return line;
}

}  // namespace

// The same note already ends the file's line in VerboseLines, so RunJob prints these lines only
// without --verbose.
std::vector<std::string> NameKeptLines(const JobReport& report, const PathDisplay& paths)
{
    std::vector<std::string> lines;
    for (const FileReport& file : report.files)
        if (file.fate == FileFate::Rewritten && file.nameKept)
            lines.push_back(paths.Show(file) + ": " + Tense{report.dryRun}.Rewritten() + "; " + std::string(kNameKeptNote));
    return lines;
}

std::vector<std::string> VerboseLines(const JobReport& report, const PathDisplay& paths)
{
    std::vector<std::string> lines;
    for (const FileReport& file : report.files) {
        // The check lines must follow their file's line directly, since they are indented under it
        // and do not repeat its path.
        lines.push_back(FileLine(file, report, paths));
        if (file.fate == FileFate::Rewritten) AddCheckLines(file, lines);
    }
    for (const std::string& path : report.notReached) lines.push_back(paths.Show(path) + ": not reached, left as it was");
    return lines;
}

std::vector<std::string> SummaryLines(const JobReport& report)
{
    const std::string& folder = report.folder;
    const JobCounts counts = CountsOf(report);
    const Tense tense{report.dryRun};
    const auto n = [](std::size_t value) { return std::to_string(value); };
    std::string files = folder + ": " + n(report.infFound) + (report.infFound == 1 ? " INF file: " : " INF files: ") +
                        n(counts.rewritten) + " " + tense.Rewritten() + ", " + n(counts.alreadyRewritten) + " already rewritten, " +
                        n(counts.leftAsItWas) + " left as they were, " + n(counts.failed) + " failed, " +
                        n(counts.notReached) + " not reached";
    // With devices named the stage counts would say nothing, so a fixed sentence takes the place
    // of the second line; the result has two lines either way.
    if (report.devicesNamed)
        return {files, folder + ": devices named: the data files were not read and no display mode was added"};
    std::string received = folder + ": ";
    // stageLabels, kStages and counts.received are read in step, so their order has to agree. The
    // stage's kind picks the verb: "inserted into" for a data file, "added to" for anything else.
    for (std::size_t i = 0; i < kStageCount; ++i) {
        if (i > 0) received += ", ";
        received += report.stageLabels[i] + (kStages[i].kind == StageKind::InsertDataFile ? tense.Inserted() : tense.Added()) +
                    n(counts.received[i]);
    }
    received += "; absent data files: ";
    if (report.absentDataFiles.empty()) received += "none";
    for (std::size_t i = 0; i < report.absentDataFiles.size(); ++i)
        received += (i > 0 ? ", " : "") + report.absentDataFiles[i];
    return {files, received};
}

// The result is empty when the report holds no gaps, so the caller need not test the result of the
// job first.
std::vector<std::string> SectionGapLines(const JobReport& report, const PathDisplay& paths)
{
    std::vector<std::string> lines;
    for (const SectionGap& gap : report.sectionGaps) {
        std::string line = paths.Show(gap.path) + ": lacks install section" + (gap.missing.size() == 1 ? " " : "s ");
        for (std::size_t i = 0; i < gap.missing.size(); ++i) line += (i > 0 ? ", " : "") + gap.missing[i];
        lines.push_back(line);
    }
    return lines;
}

// The three parts are tested independently, so the result has from none to three lines, in a fixed
// order.
std::vector<std::string> InstallationLines(const JobReport& report, const PathDisplay& paths)
{
    const JobCounts counts = CountsOf(report);
    const auto plural = [](std::size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
    std::vector<std::string> lines;
    const bool dry = report.dryRun;
    if (!report.leftoversRemoved.empty()) {
        lines.push_back(report.folder + ": " +
                        plural(report.leftoversRemoved.size(), "temporary file", "temporary files") +
                        " that an interrupted run left " + (dry ? "would be removed" : "removed"));
    }
    if (counts.lineWarnings > 0) {
        lines.push_back(report.folder + ": " + plural(counts.lineWarnings, "inserted models line", "inserted models lines") +
                        " in " + plural(counts.filesWithWarnings, "file", "files") +
                        (dry ? " would" : counts.lineWarnings == 1 ? " does" : " do") + " not install cleanly (see --verbose)");
    }
    if (counts.catalogsBroken > 0) {
        std::string line = report.folder + (dry ? ": the package's signature would no longer cover "
                                                : ": the package's signature no longer covers ") +
                           plural(counts.catalogsBroken, "rewritten INF file", "rewritten INF files") + ":";
        std::string names;
        // The number in the line comes from CountsOf and the names from this loop; the condition
        // here has to pick the files counted there, or the two halves of the line disagree.
        for (const FileReport& file : report.files)
            if (file.fate == FileFate::Rewritten && !file.catalogs.empty())
                names += (names.empty() ? " " : ", ") + paths.Show(file);
        lines.push_back(line + names);
    }
    return lines;
}

// Adapters passed over come first, then one verdict line per device. With verbose, that device's
// sections and strings follow its verdict before the next device starts.
std::vector<std::string> DeviceLines(const JobReport& report, const PathDisplay& paths, bool verbose)
{
    std::vector<std::string> lines;
    const std::string& folder = report.folder;
    for (const PassedOverAdapter& adapter : report.passedOverAdapters)
        lines.push_back(folder + ": display adapter \"" + adapter.name + "\" passed over: " + adapter.why);
    for (const DeviceReport& device : report.devices) {
        lines.push_back(folder + ": device " + device.name + (device.like.empty() ? "" : " like " + device.like) + ": " +
                        DeviceVerdictText(device, report.dryRun));
        if (!verbose) continue;
        for (const FileDecision& file : device.files) {
            const std::string shown = "  " + paths.Show(file.path);
            for (const SectionDecision& section : file.sections) {
                lines.push_back(shown + " [" + section.section + "]: " + DeviceSectionText(file, section, device, report.dryRun));
                // Candidates are indented two spaces deeper than their section, with the line
                // number each has, so that the user can find them in the INF file.
                for (const ModelsEntry& candidate : section.candidates)
                    lines.push_back("    line " + std::to_string(candidate.line) + ": " + ModelsEntryText(candidate));
            }
            // The string matters only where a models line goes in, so a file that gets none is
            // left without a [Strings] line.
            if (!file.Adds()) continue;
            // Three outcomes: a new string is shown with its text and where that came from; a key
            // without a new string is either defined already or, with StringSource::None, has no
            // text; an empty key prints nothing.
            if (file.newString) {
                lines.push_back(shown + " [Strings]: " + (report.dryRun ? "would add " : "added ") + file.stringKey + " = \"" + file.text + "\" (" +
                                (file.textFrom == StringSource::Chip ? "the chip's generic text"
                                                                     : "the text of the line it is installed like") +
                                ")");
            } else if (!file.stringKey.empty()) {
                lines.push_back(shown + " [Strings]: " + file.stringKey +
                                (file.textFrom == StringSource::None ? " has no text: neither the chip's nor the line's "
                                                                       "it is installed like is defined"
                                                                     : " is defined already"));
            }
        }
    }
    return lines;
}
