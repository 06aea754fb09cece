// What tessaly-cli tells about a job beside the program's message: the failed entry and its
// reason, one line per INF file (--verbose) and a short summary. Paths are bytes of the ANSI
// code page, as the file system gave them; the rest is English text.
#pragma once

#include "rewriter/report/JobReport.h"
#include "rewriter/report/ReportText.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>




// What the report says of a file that kept its name, and of one whose usual temporary name was
// another entry's.
inline constexpr std::string_view kNameKeptNote =
    "name kept: the lower-case name belongs to another file, which was not replaced";
inline constexpr std::string_view kTemporaryNameTakenNote =
    "its temporary file took another name: an entry of the usual name was left as it was";

// One line for each rewritten file that kept its name (shown after the summary).
std::vector<std::string> NameKeptLines(const JobReport& report, const PathDisplay& paths);

// One line per INF file in list order, with its fate and what it received (and, with the rule
// of each file chosen from its text, by which rule; under it a line for each inserted models
// line that will not install cleanly), or why it was left as it was; the folder that could not
// be listed where it stands.
std::vector<std::string> VerboseLines(const JobReport& report, const PathDisplay& paths);

// Two lines:
//   pkg: 3 INF files: 2 rewritten, 1 already rewritten, 0 left as they were, 0 failed, 0 not reached
//   pkg: mfg.dat inserted into 2, mode 1400x1050 added to 2, CRS.dat inserted into 1,
//        Strings.dat inserted into 1; absent data files: none
std::vector<std::string> SummaryLines(const JobReport& report);

// After a failure because no file takes mfg.dat's lines: one line for each file that could have
// taken them, with the install sections it lacks.
std::vector<std::string> SectionGapLines(const JobReport& report, const PathDisplay& paths);

// With devices named: the adapters of this PC passed over, and what became of each device:
//   pkg: device PCI\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA: added to 1 INF file
// with --verbose under it a line for each models section of each file that lists its chip:
//   pkg/nv.inf [nv.ntamd64.10.0]: added %NV.1C8D.39D1.17AA% = Section010, PCI\... (its siblings agree: 2 lines)
// and its string.
std::vector<std::string> DeviceLines(const JobReport& report, const PathDisplay& paths, bool verbose);

// What the rewritten files will meet when installed, when there is something to tell:
//   pkg: 2 inserted models lines in 1 file will not install cleanly (see --verbose)
//   pkg: the package's signature no longer covers 1 rewritten INF file: pkg/nv.inf
std::vector<std::string> InstallationLines(const JobReport& report, const PathDisplay& paths);
