// What a rewrite job did: one result for the whole job, decided in the core, and what became
// of each INF file it handled.
#pragma once

#include "rewriter/RewriteStages.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// How a job runs. The defaults are the classic rewrite.
struct JobOptions {
    // The models sections that [Manufacturer] names take the lines of mfg.dat.
    bool models = false;
    // The whole job without writing anything: the same report, no file changed.
    bool dryRun = false;
};

enum class JobResult {
    Completed,   // every INF file found was rewritten or left as it was
    NoInfFound,  // nothing below the folder ends in .inf: nothing was changed
    Failed,      // a file could not be rewritten: those before it are done, it and the rest untouched
};

enum class FileFate {
    Rewritten,         // replaced by its rewrite
    AlreadyRewritten,  // its first line carries this version's signature line: unchanged
    LeftAsItWas,       // no text an INF reader takes (UTF-32): unchanged
    Failed,            // could not be rewritten: unchanged, and the job stops here
};

struct FileReport {
    std::string path;
    FileFate fate = FileFate::Failed;
    // For a rewritten file, whether each stage of kStages found its marker (a data file's
    // lines were inserted, or the mode was widened). Under the models rules the same entries
    // tell whether a models section took mfg.dat, the mode was widened, and
    // [nv_ClearRegistrySwitches] and [Strings] took CRS.dat and Strings.dat.
    std::array<bool, kStageCount> stagesDone{};
    // Whether the file has a [Manufacturer] section: a line that is its header. Not looked
    // for in a file that is left as it was.
    bool hasManufacturer = false;
    // Rewritten by the models rules (models mode, and the file has a [Manufacturer] section).
    bool modelsRules = false;
    // The data files inserted (one for each section header that took one) and their lines.
    std::size_t insertions = 0;
    std::size_t linesInserted = 0;
};

// A file that was rewritten and received not a single line of a data file.
bool ReceivedNoLine(const FileReport& file);

struct JobReport {
    JobResult result = JobResult::NoInfFound;
    // The INF files found below the folder.
    std::size_t infFound = 0;
    // The files handled, in list order; a failed file is the last one.
    std::vector<FileReport> files;
};

// The message that tells the user a job's result (code page 932 text).
std::string_view MessageOf(JobResult result);
