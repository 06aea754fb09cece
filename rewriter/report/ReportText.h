// Texts of a job's report that both the dialog and the command line show: the paths below the
// folder as the user named it, the failed entry and its reason, why a file was left as it was.
// Paths are bytes of the ANSI code page, as the file system gave them; the rest is English text.
#pragma once

#include "rewriter/report/JobReport.h"

#include <cstddef>
#include <string>

// Shows the paths of one job below the folder as the user named it: the scan lists full paths
// below its root (the named folder's real form), the user knows "pkg/Display/OEM.INF".
class PathDisplay {
public:
    explicit PathDisplay(const JobReport& report);
    std::string Show(const std::string& path) const;
    // An entry of the report: spelled as the scan found it, or as listed when it has no such
    // spelling.
    std::string Show(const FileReport& entry) const { return Show(entry.foundPath.empty() ? entry.path : entry.foundPath); }

private:
    std::string m_folder;
    std::string m_scanRoot;  // ending in a separator
};

// What failed and why, after the entry's path: "temporary file: No space left on device".
std::string FailureDetail(const FileReport& failure);

// The failed entry and why (after "tessaly-cli: " on the command line):
//   pkg/b.inf: Permission denied
//   pkg/b.inf: temporary file: No space left on device
//   pkg/b.inf: data file /opt/tessaly/mfg.dat: Is a directory
//   pkg/sub: folder cannot be listed: Permission denied
//   /opt/tessaly/mfg.dat: no INF file has every install section that it names
//   /opt/a…/tes: the program's own path is longer than 259 bytes, so the system gives it cut…
std::string FailureText(const FileReport& failure, const PathDisplay& paths);

// A warning of the data files' reading, after "warning: ":
//   /opt/tessaly/Strings.dat: line 3 reads as UTF-8, not as text of the system's code page (932):
//   save it as ANSI text, or as UTF-8 with a byte-order mark
std::string DataFileWarningText(const DataFileNote& note);

// Why a file was left as it was, after "left as it was: "; empty for a file that is no text.
std::string LeftReasonText(const FileReport& file);

// What became of a named device, after its name (in a dry run what would):
//   added to 2 INF files (would be added to 2 INF files)
//   already offered by every INF file that lists its chip
std::string DeviceVerdictText(const DeviceReport& device, bool dryRun);

// What a device received in one models section of a file, after its name:
//   added %NV.1C8D.39D1.17AA% = Section010, PCI\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA (its
//     siblings agree: 2 lines)   (in a dry run "would add ...")
//   already offered by line 12: %NV.1C8D% = Section010, PCI\VEN_10DE&DEV_1C8D
std::string DeviceSectionText(const FileDecision& file, const SectionDecision& section, const DeviceReport& device,
                              bool dryRun);

// The line a models section's entry is: "%KEY% = SECTION, ID, ID".
std::string ModelsEntryText(const ModelsEntry& entry);

// The word of an outcome in the JSON report: "already_offered", "like", "siblings_agree",
// "siblings_disagree", "not_in_section".
std::string_view OutcomeWord(SectionOutcome outcome);
std::string_view VerdictWord(DeviceVerdict verdict);

// The files left as they were that the completion message names, at most (then how many more).
inline constexpr std::size_t kFilesNamedInTheMessage = 5;

// The text of the message that tells the user a job's result (code page 932 text, with the
// paths and the system's reasons in the ANSI code page): MessageOf(report.result) as its first
// line; below it, for a failure, the entry at which the job stopped and why (FailureText; for
// an entry whose name the code page cannot spell, its path and kMsgNameNotInCodePage; for a
// data file refused before writing, its path (and line) and what is wrong with it in the
// program's words; and for FitsNoFile each file with the install sections it lacks); for a
// completed job what the command line's summary says: how many files were rewritten and how
// many were already (or that nothing changed because every file was), the files left as they
// were with their reasons (up to kFilesNamedInTheMessage, then how many more), the absent data
// files, the inserted lines that will not install cleanly, and how many rewritten files a
// catalog no longer covers with what to do. The data files' warnings below either.
std::string MessageTextOf(const JobReport& report);
