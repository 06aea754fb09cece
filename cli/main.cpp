// tessaly-cli: the rewrite job from a command line. Each FOLDER is one job, as if the folder
// had been dropped on the program's window; the data files are read from this program's folder.
#include "cli/ConsoleText.h"
#include "cli/JobJson.h"
#include "cli/JobText.h"
#include "platform/platform.h"
#include "rewriter/RewriteFolder.h"

#include <cstdio>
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
    bool verbose = false;
    bool json = false;
};

// One row per option: its names, what it sets, and its line in the usage text.
struct Option {
    const char* longName;
    const char* shortName;  // or null
    void (*apply)(Settings& settings);
    const char* help;
};

constexpr Option kOptions[] = {
    {"--models", nullptr, [](Settings& s) { s.job.rule = RuleOption::Models; },
     "the same as --rule models"},
    {"--verbose", "-v", [](Settings& s) { s.verbose = true; },
     "after each job's message, one line per INF file: what became of\n"
     "it and what it received (a file that received nothing but the\n"
     "signature line says so), and the files not reached"},
    {"--dry-run", "-n", [](Settings& s) { s.job.dryRun = true; },
     "run every job without writing anything (no temporary file, no\n"
     "rename): the same output, followed by \"FOLDER: dry run: nothing\n"
     "was written\", and the same exit status as the real run, except\n"
     "for failures that only writing meets and no dry run can foresee\n"
     "(a full disk, a folder or file that may not be written)"},
    {"--json", nullptr, [](Settings& s) { s.json = true; },
     "print each job's report as one JSON object (UTF-8) per line on\n"
     "standard output, one per FOLDER (\"not_a_folder\" for one that is\n"
     "not), and nothing else there: no completion message or summary;\n"
     "failure messages and the entry that failed stay on standard error"},
};

// The values of --rule, and what each does (in the usage text).
struct RuleValue {
    const char* name;
    RuleOption rule;
};
constexpr RuleValue kRuleValues[] = {
    {"auto", RuleOption::Auto},
    {"classic", RuleOption::Classic},
    {"models", RuleOption::Models},
};
constexpr const char* kRuleHelp =
    "  --rule RULE    which rule each INF file takes (--rule=RULE too):\n"
    "                 auto (the default): a file with a [NVIDIA.Mfg] section the\n"
    "                   classic rule; else a file whose [Manufacturer] names models\n"
    "                   sections and that has every install section that mfg.dat's\n"
    "                   lines name (R445 or a decorated form such as R445.NTamd64)\n"
    "                   the models rule; every other file is left as it was, not\n"
    "                   even signed, and the report says why. When mfg.dat names\n"
    "                   install sections and no file can take its lines, the job\n"
    "                   fails before anything is written\n"
    "                 classic: every file the classic rule: the lines of mfg.dat\n"
    "                   after [NVIDIA.Mfg], the mode widened after it, CRS.dat and\n"
    "                   Strings.dat after [nv_ClearRegistrySwitches] and [Strings]\n"
    "                 models: mfg.dat after the header of every models section that\n"
    "                   a file's [Manufacturer] names ([NVIDIA_Devices.NTamd64.10.0]\n"
    "                   ...), CRS.dat and Strings.dat after [nv_ClearRegistrySwitches]\n"
    "                   and [Strings] wherever they are; a file without\n"
    "                   [Manufacturer] takes the classic rule\n";

bool SetRule(Settings& settings, const std::string& value)
{
    for (const RuleValue& rule : kRuleValues) {
        if (value != rule.name) continue;
        settings.job.rule = rule.rule;
        return true;
    }
    return false;
}

constexpr const char* kUsageHead =
    "Usage: tessaly-cli [OPTION]... FOLDER...\n"
    "\n"
    "Rewrites the *.inf files below each FOLDER in place, each by the rule that fits it\n"
    "(--rule): a signature line on top, the lines of mfg.dat, CRS.dat and Strings.dat (read\n"
    "from this program's folder) after their section headers, and the 1400x1050 display mode\n"
    "added. Files already rewritten, and files that no rule fits, stay as they are.\n"
    "\n"
    "After each job it prints the program's message: the completion message on standard\n"
    "output, or a failure message on standard error followed there by the entry that failed\n"
    "(an INF file, its temporary file, a data file or a folder) and the system's reason. Then\n"
    "a summary on standard output: how many INF files were found, rewritten, already\n"
    "rewritten, left as they were, failed, and not reached after a failure; how many received\n"
    "each insertion; which data files are absent (an absent data file inserts nothing).\n"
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
    "  --             end of options: every argument after it is a FOLDER\n"
    "\n"
    "Exit status: 0 when every job succeeded, 1 when a job failed or an argument is not an\n"
    "existing folder, 2 for a usage error.\n";

std::string Usage()
{
    std::string usage = kUsageHead;
    usage += kRuleHelp;
    for (const Option& option : kOptions) {
        std::string names = "  ";
        names += option.shortName ? std::string(option.shortName) + ", " + option.longName : option.longName;
        names.resize(17, ' ');
        usage += names;
        // Continuation lines line up under the first.
        for (const char* p = option.help; *p; ++p) {
            usage += *p;
            if (*p == '\n') usage += std::string(17, ' ');
        }
        usage += '\n';
    }
    return usage + kUsageTail;
}

const Option* FindOption(const std::string& arg)
{
    for (const Option& option : kOptions) {
        if (arg == option.longName || (option.shortName && arg == option.shortName)) return &option;
    }
    return nullptr;
}

void PrintLine(std::FILE* stream, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// The program's own messages are code page 932 text, shown as the console expects it.
void PrintMessage(std::FILE* stream, std::string_view cp932)
{
    PrintLine(stream, ToConsoleText(cp932));
}

// A dropped folder never ends in a separator; the one a shell completes is cut off, but a
// root ("/", "C:\") stays whole and is refused as a drop would be.
std::string WithoutTrailingSeparators(std::string path)
{
    while (path.size() > 1 && platform::IsPathSeparator(path.back()) &&
           !platform::IsPathSeparator(path[path.size() - 2]) && !(path.size() == 3 && path[1] == ':')) {
        path.pop_back();
    }
    return path;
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
                          " received no line of " + names + ":");
    for (const FileReport& file : report.files)
        if (ReceivedNoLine(file)) PrintLine(stdout, "  " + paths.Show(file.foundPath.empty() ? file.path : file.foundPath));
    if (withManufacturer > 0 && RuleOf(options) == RuleOption::Classic) {
        PrintLine(stdout, folder + ": " + std::to_string(withManufacturer) + " of them " +
                              (withManufacturer == 1 ? "has" : "have") +
                              " a [Manufacturer] section: with --rule auto or --rule models, mfg.dat goes after the "
                              "models sections it names");
    }
}

bool RunJob(const std::string& argument, const Settings& settings)
{
    const std::string folder = WithoutTrailingSeparators(argument);
    if (!IsFolderToRewrite(folder)) {
        std::fprintf(stderr, "tessaly-cli: not an existing folder: %s\n", argument.c_str());
        if (settings.json) PrintLine(stdout, NotAFolderJson(argument));
        return false;
    }
    const JobReport report = RunRewriteJob(folder, settings.job);
    const bool completed = report.result == JobResult::Completed;
    const PathDisplay paths(report);

    if (!completed) {
        PrintMessage(stderr, MessageOf(report.result));
    } else if (!settings.json) {
        PrintMessage(stdout, MessageOf(report.result));
    }
    if (const FileReport* failure = FailureOf(report)) PrintLine(stderr, "tessaly-cli: " + FailureText(*failure, paths));
    for (const std::string& line : SectionGapLines(report, paths)) PrintLine(stderr, "tessaly-cli: " + line);

    if (settings.json) {
        PrintLine(stdout, JobJson(report, paths, settings.job));
        return completed;
    }
    if (settings.verbose)
        for (const std::string& line : VerboseLines(report, paths)) PrintLine(stdout, line);
    for (const std::string& line : SummaryLines(report)) PrintLine(stdout, line);
    ReportFilesWithoutLines(report, settings.job, paths);
    for (const std::string& line : InstallationLines(report, paths)) PrintLine(stdout, line);
    if (!settings.verbose)
        for (const std::string& line : NameKeptLines(report, paths)) PrintLine(stdout, line);
    if (settings.job.dryRun) PrintLine(stdout, folder + ": dry run: nothing was written");
    return completed;
}

}  // namespace

int main(int argc, char** argv)
{
    Settings settings;
    // The rule of each file chosen from its text, unless an option says otherwise.
    settings.job.rule = RuleOption::Auto;
    std::vector<std::string> folders;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            std::fputs(Usage().c_str(), stdout);
            return kExitOk;
        } else if (options && (arg == "--rule" || arg.rfind("--rule=", 0) == 0)) {
            std::string value;
            if (arg == "--rule") {
                if (i + 1 >= argc) {
                    std::fprintf(stderr, "tessaly-cli: --rule needs a value: auto, classic or models\n\n%s", Usage().c_str());
                    return kExitUsage;
                }
                value = argv[++i];
            } else {
                value = arg.substr(7);
            }
            if (!SetRule(settings, value)) {
                std::fprintf(stderr, "tessaly-cli: unknown rule: %s (auto, classic or models)\n\n%s", value.c_str(), Usage().c_str());
                return kExitUsage;
            }
        } else if (const Option* option = options ? FindOption(arg) : nullptr) {
            option->apply(settings);
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "tessaly-cli: unknown option: %s\n\n%s", arg.c_str(), Usage().c_str());
            return kExitUsage;
        } else {
            folders.push_back(arg);
        }
    }
    if (folders.empty()) {
        std::fprintf(stderr, "tessaly-cli: no folder given\n\n%s", Usage().c_str());
        return kExitUsage;
    }
    bool allOk = true;
    for (const auto& folder : folders) allOk = RunJob(folder, settings) && allOk;
    return allOk ? kExitOk : kExitFailed;
}
