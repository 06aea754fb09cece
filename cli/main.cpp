// tessaly-cli: the rewrite job from a command line. Each FOLDER is one job, as if the folder
// had been dropped on the program's window; the data files are read from this program's folder.
#include "cli/ConsoleText.h"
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

constexpr const char* kUsage =
    "Usage: tessaly-cli [--help] [--models] FOLDER...\n"
    "\n"
    "Rewrites every *.inf file below each FOLDER in place: a signature line on top, the lines\n"
    "of mfg.dat, CRS.dat and Strings.dat (read from this program's folder) after their section\n"
    "headers, and the 1400x1050 display mode added. Files already rewritten stay as they are.\n"
    "\n"
    "  --models  mfg.dat goes after the header of every models section that a file's\n"
    "            [Manufacturer] section names ([NVIDIA_Devices.NTamd64.10.0] ...), CRS.dat and\n"
    "            Strings.dat after [nv_ClearRegistrySwitches] and [Strings] wherever they are.\n"
    "            A file without [Manufacturer] is rewritten as without the option.\n"
    "\n"
    "Exit status: 0 when every job succeeded, 1 when a job failed or an argument is not an\n"
    "existing folder, 2 for a usage error.\n";

void PrintLine(std::FILE* stream, std::string_view cp932)
{
    const std::string text = ToConsoleText(cp932);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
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

// Names the rewritten files that received not a single data-file line, and suggests --models
// for those that have a [Manufacturer] section.
void ReportFilesWithoutLines(const JobReport& report, const JobOptions& options)
{
    std::size_t count = 0, withManufacturer = 0;
    for (const FileReport& file : report.files) {
        if (!ReceivedNoLine(file)) continue;
        ++count;
        if (file.hasManufacturer) ++withManufacturer;
    }
    if (count == 0) return;
    std::fprintf(stderr, "tessaly-cli: %lu rewritten file%s received no line of mfg.dat, CRS.dat or Strings.dat:\n",
                 static_cast<unsigned long>(count), count == 1 ? "" : "s");
    for (const FileReport& file : report.files)
        if (ReceivedNoLine(file)) std::fprintf(stderr, "  %s\n", file.path.c_str());
    if (withManufacturer > 0 && !options.models) {
        std::fprintf(stderr,
                     "tessaly-cli: %lu of them %s a [Manufacturer] section: with --models, mfg.dat goes after the "
                     "models sections it names\n",
                     static_cast<unsigned long>(withManufacturer), withManufacturer == 1 ? "has" : "have");
    }
    std::fflush(stderr);
}

bool RunJob(const std::string& argument, const JobOptions& options)
{
    const std::string folder = WithoutTrailingSeparators(argument);
    if (!IsFolderToRewrite(folder)) {
        std::fprintf(stderr, "tessaly-cli: not an existing folder: %s\n", argument.c_str());
        return false;
    }
    const JobReport report = RunRewriteJob(folder, options);
    PrintLine(report.result == JobResult::Completed ? stdout : stderr, MessageOf(report.result));
    ReportFilesWithoutLines(report, options);
    return report.result == JobResult::Completed;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> folders;
    JobOptions jobOptions;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (options && arg == "--models") {
            jobOptions.models = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "tessaly-cli: unknown option: %s\n\n%s", arg.c_str(), kUsage);
            return kExitUsage;
        } else {
            folders.push_back(arg);
        }
    }
    if (folders.empty()) {
        std::fprintf(stderr, "tessaly-cli: no folder given\n\n%s", kUsage);
        return kExitUsage;
    }
    bool allOk = true;
    for (const auto& folder : folders) allOk = RunJob(folder, jobOptions) && allOk;
    return allOk ? kExitOk : kExitFailed;
}
