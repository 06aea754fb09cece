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
    Completed,   // every INF file found was rewritten or left as it was (a rewrite may have
                 // kept its name: FileReport::nameKept)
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
    std::string path;       // as listed: the lower-cased full path
    std::string foundPath;  // as the folder scan found it: the name it was read and replaced under
    FileFate fate = FileFate::Failed;
    // Rewritten, but under its own name: the lower-case name belongs to another file beside it
    // (a folder that tells case apart), which is never replaced. With a failed rename for
    // another reason, fate is Failed and the complete rewrite is there under its own name.
    bool nameKept = false;
    // The temporary file's usual name (the file's name and ".tmp") was taken by an entry that
    // is not this job's, which was left as it is; the rewrite went through another name.
    bool temporaryNameTaken = false;
    // For a rewritten file, whether each stage of kStages found its marker (a data file's
    // lines were inserted, or the mode was widened).
    std::array<bool, kStageCount> stagesDone{};
};

struct JobReport {
    JobResult result = JobResult::NoInfFound;
    // The INF files found below the folder.
    std::size_t infFound = 0;
    // The files handled, in list order; a failed file is the last one.
    std::vector<FileReport> files;
};

// The message that tells the user a job's result (code page 932 text).
std::string_view MessageOf(JobResult result);
