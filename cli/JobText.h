// What tessaly-cli tells about a job beside the program's message: the failed entry and its
// reason, one line per INF file (--verbose) and a short summary. Paths are bytes of the ANSI
// code page, as the file system gave them; the rest is English text.
#pragma once

#include "rewriter/JobReport.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Shows the paths of one job below the folder as the user named it: the scan lists full paths
// below its root (the named folder's real form), the user knows "pkg/Display/OEM.INF".
class PathDisplay {
public:
    explicit PathDisplay(const JobReport& report);
    std::string Show(const std::string& path) const;

private:
    std::string m_folder;
    std::string m_scanRoot;  // ending in a separator
};

// The failed entry and why, after "tessaly-cli: ":
//   pkg/b.inf: Permission denied
//   pkg/b.inf: temporary file: No space left on device
//   pkg/b.inf: data file /opt/tessaly/mfg.dat: Is a directory
//   pkg/sub: folder cannot be listed: Permission denied
std::string FailureText(const FileReport& failure, const PathDisplay& paths);

// What the report says of a file that kept its name, and of one whose usual temporary name was
// another entry's.
inline constexpr std::string_view kNameKeptNote =
    "name kept: the lower-case name belongs to another file, which was not replaced";
inline constexpr std::string_view kTemporaryNameTakenNote =
    "its temporary file took another name: an entry of the usual name was left as it was";

// One line for each rewritten file that kept its name (shown after the summary).
std::vector<std::string> NameKeptLines(const JobReport& report, const PathDisplay& paths);

// One line per INF file in list order, with its fate and what it received, and the folder
// that could not be listed where it stands.
std::vector<std::string> VerboseLines(const JobReport& report, const PathDisplay& paths);

// Two lines:
//   pkg: 3 INF files: 2 rewritten, 1 already rewritten, 0 left as they were, 0 failed, 0 not reached
//   pkg: mfg.dat inserted into 2, mode 1400x1050 added to 2, CRS.dat inserted into 1,
//        Strings.dat inserted into 1; absent data files: none
std::vector<std::string> SummaryLines(const JobReport& report);
