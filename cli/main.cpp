// tessaly-cli: the rewrite job from a command line. Each FOLDER is one job, as if the folder
// had been dropped on the program's window; the data files are read from this program's folder.
#include "cli/ConsoleText.h"
#include "cli/JobJson.h"
#include "cli/JobText.h"
#include "platform/CFileFind.h"
#include "platform/platform.h"
#include "platform/ExistingPath.h"
#include "rewriter/tables/RewriteConstants.h"
#include "rewriter/job/RewriteFolder.h"
#include "rewriter/rules/NamedDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// What the options ask for, beside the job's own options.
struct Settings {
    JobOptions job;
    bool ruleNamed = false;  // --rule or --models
    bool verbose = false;
    bool json = false;
};

#ifdef _WIN32
// Windows programs answer /? with their help; elsewhere it is a path like any other.
constexpr bool kSlashQuestionIsHelp = true;
#else
constexpr bool kSlashQuestionIsHelp = false;
#endif

// One row per option: its names, what it sets, and its line in the usage text.
struct Option {
    const char* longName;
    char shortName;  // or '\0'
    void (*apply)(Settings& settings);
    const char* help;
};

constexpr Option kOptions[] = {
    {"--models", '\0', [](Settings& s) {
         s.job.rule = RuleOption::Models;
         s.ruleNamed = true;
     },
     "the same as --rule models"},
    {"--verbose", 'v', [](Settings& s) { s.verbose = true; },
     "after each job's message, one line per INF file: what became of\n"
     "it and what it received (a file that received nothing but the\n"
     "signature line says so), and the files not reached"},
    {"--dry-run", 'n', [](Settings& s) { s.job.dryRun = true; },
     "run every job without writing anything (no temporary file, no\n"
     "rename): the same report in the conditional (\"would be rewritten\",\n"
     "\"would receive\"), without the completion message, followed by\n"
     "\"FOLDER: dry run: nothing was written\", and the same exit status\n"
     "as the real run, except for failures that only writing meets and\n"
     "no dry run can foresee (a full disk, a folder or file that may not\n"
     "be written)"},
    {"--json", '\0', [](Settings& s) { s.json = true; },
     "print each job's report as one JSON object (UTF-8) per line on\n"
     "standard output, one per FOLDER (\"not_a_folder\" and a \"reason\" for\n"
     "one that is not), and nothing else there: no completion message or\n"
     "summary; failure messages and the entry that failed stay on standard\n"
     "error. A byte of a name that is no part of a character is written as\n"
     "the lone surrogate U+DC00 + byte (\\udcff for FF), so that every name\n"
     "reads back byte for byte (Python: os.fsencode); text stays as it is"},
};

// --rule takes a word of kRules; each row's help goes below this line of the usage text.
constexpr const char* kRuleHelp =
    "  --device ID[=LIKE]\n"
    "                 a device to add (repeatable; --device=ID too): ID a PCI hardware id,\n"
    "                   PCI\\VEN_hhhh&DEV_hhhh[&SUBSYS_hhhhhhhh][&REV_hh] (hex, any case;\n"
    "                   vendor 0000 and FFFF are none), LIKE an id the package lists, to\n"
    "                   install ID as it; or this: the display adapters of this PC\n"
    "                   (Windows only). Not with --rule or --models\n"
    "  --rule RULE    which rule each INF file takes (--rule=RULE too):\n";

// The lines of kRules' help, the first of each rule under the option's text and the rest
// indented below it.
std::string RuleHelp()
{
    std::string help = kRuleHelp;
    for (const RuleRow& row : kRules) {
        if (row.optionWord.empty()) continue;
        std::size_t indent = 17;
        for (std::size_t start = 0; start < row.help.size(); indent = 19) {
            const std::size_t end = std::min(row.help.find('\n', start), row.help.size() - 1) + 1;
            help += std::string(indent, ' ');
            help += row.help.substr(start, end - start);
            start = end;
        }
    }
    return help;
}

bool SetRule(Settings& settings, const std::string& value)
{
    const RuleRow* row = RuleByOptionWord(value);
    if (!row) return false;
    settings.job.rule = row->option;
    return true;
}

constexpr const char* kUsageHead =
    "Usage: tessaly-cli [OPTION]... FOLDER...\n"
    "   or: tessaly-cli --device ID[=LIKE]... [OPTION]... FOLDER...\n"
    "\n"
    "Naming a device is the simplest use: with --device PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA\n"
    "every display INF file below FOLDER that lists the device's chip gets, in each of its\n"
    "models sections, the line that installs the device as that section installs the same\n"
    "chip's other lines (or the device LIKE), and its text after [Strings]. A section that\n"
    "offers the device already (its id, or the id without &REV_ or &SUBSYS_) gets nothing.\n"
    "Everything is decided before anything is written: a device whose chip no file lists,\n"
    "or whose chip's lines in a section name different install sections (the candidates\n"
    "are named: give one as LIKE), is refused, and then nothing is written. The data files\n"
    "are then not read.\n"
    "\n"
    "Without --device, for everything else: rewrites the *.inf files below each FOLDER in\n"
    "place, each by the rule that fits it (--rule): a signature line on top, the lines of\n"
    "mfg.dat, CRS.dat and Strings.dat (read from this program's folder) after their section\n"
    "headers, and the 1400x1050 display mode added. Files already rewritten, and files that\n"
    "no rule fits, stay as they are.\n"
    "\n"
    "After each job it prints the program's message: the completion message on standard\n"
    "output, or a failure message on standard error followed there by the entry that failed\n"
    "(an INF file, its temporary file, a data file or a folder) and the system's reason. Then\n"
    "a summary on standard output: how many INF files were found, rewritten, already\n"
    "rewritten, left as they were, failed, and not reached after a failure; how many received\n"
    "each insertion; which data files are absent (an absent data file inserts nothing).\n"
    "\n"
    "With the default rule and --rule models, a job fails before anything is written when\n"
    "mfg.dat is absent or holds only comments and blank lines (it names where it looked).\n"
    "Data files are text of the system's code page, or UTF-8 or UTF-16 with a byte-order mark\n"
    "(the mark is none of their lines); their lines go into each INF file in its encoding. In\n"
    "every rule a data file with a NUL byte and no mark, or a character that the code page\n"
    "of an INF file cannot hold, fails the job before anything is written, with its line; an\n"
    "unmarked line that reads as UTF-8 where the code page is another is warned of on\n"
    "standard error.\n"
    "\n"
    "With the rules chosen file by file (the default), each models line of mfg.dat that a\n"
    "file received is checked as the installer will read it: its install section in the\n"
    "file, its %key% defined in [Strings], its hardware ids well formed; and a rewritten\n"
    "file that a catalog file beside it signed is named, since that signature no longer\n"
    "covers it.\n"
    "\n"
    "Options:\n";

constexpr const char* kUsageTail =
    "  -h, --help     print this text and exit\n"
    "  --version      print the program's name and version and exit\n"
    "  --             end of options: every argument after it is a FOLDER\n"
    "\n"
    "Short options may be given together: -nv is -n -v.\n"
    "A FOLDER may be named in any way the system takes (\".\", \"..\", \"pkg/\"); one that is not an\n"
    "existing folder is named on standard error with the reason, and runs no job.\n"
    "In the text output, each control character of a name (and each byte that is no part of a\n"
    "character) is written as \\xHH; --json gives names exactly.\n"
    "\n"
    "Exit status: 0 when every job succeeded, 1 when a job failed, an argument is not an\n"
    "existing folder or standard output could not be written, 2 for a usage error.\n";

std::string Usage()
{
    std::string usage = kUsageHead;
    usage += RuleHelp();
    for (const Option& option : kOptions) {
        std::string names = "  ";
        if (option.shortName) names += std::string{'-', option.shortName} + ", ";
        names += option.longName;
        names.resize(17, ' ');
        usage += names;
        // Continuation lines line up under the first.
        for (const char* p = option.help; *p; ++p) {
            usage += *p;
            if (*p == '\n') usage += std::string(17, ' ');
        }
        usage += '\n';
    }
    usage += kUsageTail;
    if (kSlashQuestionIsHelp) usage += "\n/? prints this text too.\n";
    return usage;
}

// The version of this program: the number that the signature line carries (" Version 0.00").
std::string_view VersionNumber()
{
    return kVersionTag.substr(kVersionTag.rfind(' ') + 1);
}

const Option* FindLongOption(const std::string& arg)
{
    for (const Option& option : kOptions)
        if (arg == option.longName) return &option;
    return nullptr;
}

const Option* FindShortOption(char letter)
{
    for (const Option& option : kOptions)
        if (letter != '\0' && letter == option.shortName) return &option;
    return nullptr;
}

// ---- Output ------------------------------------------------------------------------------
//
// Every write is flushed and checked: a full disk or a closed standard output is told on
// standard error at the end, and the exit status says so.

int g_stdoutError = 0;  // errno of the first write to standard output that failed

void Put(std::FILE* stream, std::string_view text)
{
    errno = 0;
    std::fwrite(text.data(), 1, text.size(), stream);
    const bool failed = std::fflush(stream) != 0 || std::ferror(stream);
    if (failed && stream == stdout && g_stdoutError == 0) g_stdoutError = errno != 0 ? errno : EIO;
}

// A line for people: the control characters of the names in it escaped.
void PrintLine(std::FILE* stream, std::string_view text)
{
    Put(stream, TerminalText(text) + '\n');
}

// The program's own messages are code page 932 text, shown as the console expects it.
void PrintMessage(std::FILE* stream, std::string_view cp932)
{
    Put(stream, ToConsoleText(cp932) + '\n');
}

void PrintJson(const std::string& json)
{
    Put(stdout, json + '\n');
}

// Closes standard output; when anything written to it did not get there, says so, and the
// exit status is at least that of a failure.
int Finish(int status)
{
    errno = 0;
    if (std::fclose(stdout) != 0 && g_stdoutError == 0) g_stdoutError = errno != 0 ? errno : EIO;
    if (g_stdoutError == 0) return status;
    std::fprintf(stderr, "tessaly-cli: standard output: %s\n", std::strerror(g_stdoutError));
    return status == kExitOk ? kExitFailed : status;
}

int UsageError(const std::string& what)
{
    PrintLine(stderr, "tessaly-cli: " + what);
    Put(stderr, "Try 'tessaly-cli --help' for more information.\n");
    return kExitUsage;
}

// Why a path the user named is no folder to rewrite: the system's reason where it has one.
std::string WhyNotAFolder(const std::string& folder)
{
    if (folder.find_first_of("*?") != std::string::npos) return "a wildcard names no one folder";
    if (!folder.empty() && platform::FileNameOffset(folder) == folder.size())
        return "a root is not taken, as a dropped drive is not";
    if (IsExistingFile(folder)) return "it is a file";
    CFileFind finder;
    platform::SetLastError(0);
    if (!finder.FindFile(folder.c_str())) {
        const platform::DWORD error = platform::GetLastError();
        if (error != 0) return platform::ErrorText(error);
    }
    return "not a folder";
}

// Names, after the summary, the rewritten files that received not a single data-file line, and
// suggests --models for those that have a [Manufacturer] section.
void ReportFilesWithoutLines(const JobReport& report, const JobOptions& options, const PathDisplay& paths)
{
    const std::string& folder = report.folder;
    std::size_t count = 0, withManufacturer = 0;
    for (const FileReport& file : report.files) {
        if (!ReceivedNoLine(file)) continue;
        ++count;
        if (file.hasManufacturer) ++withManufacturer;
    }
    if (count == 0) return;
    std::string names;
    for (std::size_t i = 0; i < report.dataFiles.size(); ++i) {
        if (i > 0) names += i + 1 == report.dataFiles.size() ? " or " : ", ";
        names += report.dataFiles[i];
    }
    PrintLine(stdout, folder + ": " + std::to_string(count) + " rewritten file" + (count == 1 ? "" : "s") +
                          (report.dryRun ? " would receive" : " received") + " no line of " + names + ":");
    for (const FileReport& file : report.files)
        if (ReceivedNoLine(file)) PrintLine(stdout, "  " + paths.Show(file));
    if (withManufacturer > 0 && options.rule == RuleOption::Classic) {
        PrintLine(stdout, folder + ": " + std::to_string(withManufacturer) + " of them " +
                              (withManufacturer == 1 ? "has" : "have") +
                              " a [Manufacturer] section: with --rule auto or --rule models, mfg.dat goes after the "
                              "models sections it names");
    }
}

bool RunJob(const std::string& argument, const Settings& settings)
{
    // A dropped folder never ends in a separator; those a shell completes are cut off, but a
    // root ("/", "C:\") stays whole and is refused as a drop would be.
    const std::string folder = platform::WithoutTrailingSeparators(argument);
    if (!IsFolderToRewrite(folder)) {
        const std::string reason = WhyNotAFolder(folder);
        PrintLine(stderr, "tessaly-cli: not an existing folder: " + argument + ": " + reason);
        if (settings.json) PrintJson(NotAFolderJson(argument, reason));
        return false;
    }
    const JobReport report = RunRewriteJob(folder, settings.job);
    const bool completed = report.result == JobResult::Completed;
    const PathDisplay paths(report);

    // A dry run completed nothing: it says what a real run would do, without the completion
    // message.
    if (!completed) {
        PrintMessage(stderr, MessageOf(report.result));
    } else if (!settings.json && !settings.job.dryRun) {
        PrintMessage(stdout, MessageOf(report.result));
    }
    if (const FileReport* failure = FailureOf(report)) {
        PrintLine(stderr, "tessaly-cli: " + FailureText(*failure, paths));
        for (const std::string& line : failure->details) PrintLine(stderr, line);
    }
    for (const std::string& line : SectionGapLines(report, paths)) PrintLine(stderr, "tessaly-cli: " + line);
    for (const DataFileNote& note : report.dataFileWarnings) PrintLine(stderr, "tessaly-cli: warning: " + DataFileWarningText(note));

    if (settings.json) {
        PrintJson(JobJson(report, paths, settings.job));
        return completed;
    }
    if (settings.verbose)
        for (const std::string& line : VerboseLines(report, paths)) PrintLine(stdout, line);
    for (const std::string& line : DeviceLines(report, paths, settings.verbose)) PrintLine(stdout, line);
    for (const std::string& line : SummaryLines(report)) PrintLine(stdout, line);
    if (!report.devicesNamed) ReportFilesWithoutLines(report, settings.job, paths);
    for (const std::string& line : InstallationLines(report, paths)) PrintLine(stdout, line);
    if (!settings.verbose)
        for (const std::string& line : NameKeptLines(report, paths)) PrintLine(stdout, line);
    if (settings.job.dryRun) PrintLine(stdout, folder + ": dry run: nothing was written");
    return completed;
}

// What the arguments ask for: jobs to run (the folders and settings filled in), or an exit
// status to return at once (the help, the version, a usage error).
constexpr int kRunJobs = -1;

int ParseArguments(int argc, char** argv, Settings& settings, std::vector<std::string>& folders)
{
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool help = arg == "--help" || (kSlashQuestionIsHelp && arg == "/?");
        if (!options || arg == "-" || arg.empty() || (arg[0] != '-' && !help)) {
            folders.push_back(arg);
        } else if (arg == "--") {
            options = false;
        } else if (help) {
            Put(stdout, Usage());
            return kExitOk;
        } else if (arg == "--version") {
            Put(stdout, "tessaly-cli " + std::string(VersionNumber()) + "\n");
            return kExitOk;
        } else if (arg == "--rule" || arg.compare(0, 7, "--rule=") == 0) {
            std::string value;
            if (arg == "--rule") {
                if (i + 1 >= argc) return UsageError("--rule needs a value: " + OptionWordList());
                value = argv[++i];
            } else {
                value = arg.substr(7);
            }
            if (!SetRule(settings, value)) return UsageError("unknown rule: " + value + " (" + OptionWordList() + ")");
            settings.ruleNamed = true;
        } else if (arg == "--device" || arg.compare(0, 9, "--device=") == 0) {
            std::string value;
            if (arg == "--device") {
                if (i + 1 >= argc) return UsageError("--device needs a value: ID, ID=LIKE or this");
                value = argv[++i];
            } else {
                value = arg.substr(9);
            }
            const DeviceArgument device = ReadDeviceArgument(value);
            if (!device.why.empty()) return UsageError("--device " + value + ": " + device.why);
            settings.job.devices.push_back(value);
        } else if (arg.compare(0, 2, "--") == 0) {
            const Option* option = FindLongOption(arg);
            if (!option) return UsageError("unknown option: " + arg);
            option->apply(settings);
        } else {
            // Short options, alone or together (-nv).
            for (std::size_t k = 1; k < arg.size(); ++k) {
                if (arg[k] == 'h') {
                    Put(stdout, Usage());
                    return kExitOk;
                }
                const Option* option = FindShortOption(arg[k]);
                if (!option) return UsageError("unknown option: -" + arg.substr(k, 1) + (arg.size() > 2 ? " (in " + arg + ")" : ""));
                option->apply(settings);
            }
        }
    }
    if (folders.empty()) return UsageError("no folder given");
    if (!settings.job.devices.empty()) {
        // The named devices are the whole instruction.
        if (settings.ruleNamed) return UsageError("--device cannot go with --rule or --models: the named devices are the whole instruction");
        std::string first;
        const std::string twoWays = TwoWaysOfOneDevice(settings.job.devices, &first);
        if (!twoWays.empty()) return UsageError("--device " + first + ": " + twoWays);
        settings.job.rule = RuleOption::Device;
    }
    return kRunJobs;
}

}  // namespace

int main(int argc, char** argv)
{
    KeepStandardStreams();
    // The rule of each file chosen from its text (JobOptions' default), unless an option says
    // otherwise.
    Settings settings;
    std::vector<std::string> folders;
    const int parsed = ParseArguments(argc, argv, settings, folders);
    if (parsed != kRunJobs) return Finish(parsed);
    bool allOk = true;
    for (const auto& folder : folders) allOk = RunJob(folder, settings) && allOk;
    return Finish(allOk ? kExitOk : kExitFailed);
}
