// The collection step of a job and nothing else: lists the INF files below FOLDER exactly as a
// rewrite job does, and prints how many it found (with --print, the paths too).
//
//   collect_only [--print] FOLDER
#include "rewriter/job/CInfRewriter.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
    const bool print = argc == 3 && std::string_view(argv[1]) == "--print";
    if (argc != 2 && !print) {
        std::fprintf(stderr, "usage: collect_only [--print] FOLDER\n");
        return 2;
    }
    CInfRewriter job(argv[argc - 1]);
    job.CollectInfFiles();
    if (print) {
        for (const auto& path : job.InfFiles()) std::printf("%s\n", path.c_str());
    }
    std::printf("%zu\n", job.InfFiles().size());
    return 0;
}
