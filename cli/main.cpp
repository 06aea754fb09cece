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
    "Usage: tessaly-cli [--help] FOLDER...\n"
    "\n"
    "Rewrites every *.inf file below each FOLDER in place: a signature line on top, the lines\n"
    "of mfg.dat, CRS.dat and Strings.dat (read from this program's folder) after their section\n"
    "headers, and the 1400x1050 display mode added. Files already rewritten stay as they are.\n"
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

bool RunJob(const std::string& argument)
{
    const std::string folder = WithoutTrailingSeparators(argument);
    if (!IsFolderToRewrite(folder)) {
        std::fprintf(stderr, "tessaly-cli: not an existing folder: %s\n", argument.c_str());
        return false;
    }
    const JobResult result = RunRewriteJob(folder).result;
    PrintLine(result == JobResult::Completed ? stdout : stderr, MessageOf(result));
    return result == JobResult::Completed;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> folders;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            std::fputs(kUsage, stdout);
            return kExitOk;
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
    for (const auto& folder : folders) allOk = RunJob(folder) && allOk;
    return allOk ? kExitOk : kExitFailed;
}
