// What a rewrite job did: one result for the whole job, decided in the core, and what became
// of each INF file it handled.
#pragma once

#include "rewriter/RewriteStages.h"

#include <array>
#include <cstddef>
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

// The rule a file's rewrite followed (see RewriteRule.h).
enum class RuleKind { Classic, Models };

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

// Where a job failed: the entry that could not be read, listed or written.
enum class FailedEntry {
    None,
    InfFile,        // the INF file itself: it cannot be opened or read, or it is not text
    TemporaryFile,  // the INF file's temporary file: it cannot be created, written or removed
    DataFile,       // a data file the INF file was to receive exists but cannot be read
    Folder,         // a folder that cannot be listed (below the chosen folder: the job fails;
                    // the chosen folder itself: no INF file is found)
};

struct FileReport {
    // The INF file as listed (lower-cased full path); for a folder that cannot be listed,
    // that folder.
    std::string path;
    // The same entry spelled as the scan found it: the name it was read and replaced under.
    std::string foundPath;
    FileFate fate = FileFate::Failed;
    // Rewritten, but under its own name: the lower-case name belongs to another file beside it
    // (a folder that tells case apart), which is never replaced. With a failed rename for
    // another reason, fate is Failed and the complete rewrite is there under its own name.
    bool nameKept = false;
    // The temporary file's usual name (the file's name and ".tmp") was taken by an entry that
    // is not this job's, which was left as it is; the rewrite went through another name.
    bool temporaryNameTaken = false;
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
    // For each InsertDataFile stage that found its marker: whether its data file was absent,
    // so that nothing was inserted.
    std::array<bool, kStageCount> dataFileAbsent{};
    // For a failed entry: what failed, its path, and why (the system's error text in the ANSI
    // code page, or the program's own, such as "not UTF-16 text").
    FailedEntry failedEntry = FailedEntry::None;
    std::string failedPath;
    std::string reason;
};

// A file that was rewritten and received not a single line of a data file.
bool ReceivedNoLine(const FileReport& file);

// Notes the entry that was refused and why, unless a failure was noted first: the first one is
// the one told.
void NoteFailure(FileReport& report, FailedEntry entry, const std::string& entryPath, std::string reason);

struct JobReport {
    JobResult result = JobResult::NoInfFound;
    // The folder as the job named it, and the folder the scan listed: the named one's real
    // form (a link followed), whose entries the listed paths begin with.
    std::string folder;
    std::string scanRoot;
    // The INF files found below the folder.
    std::size_t infFound = 0;
    // The entries handled, in list order: INF files, and a folder that cannot be listed where
    // it stands. A failed entry is the last one; with NoInfFound it is the chosen folder, when
    // that cannot be listed.
    std::vector<FileReport> files;
    // The INF files listed after a failed entry, spelled as found: untouched.
    std::vector<std::string> notReached;
    // The data files of kStages, each once in table order, and those that were absent from the
    // program folder when the job looked for them: they inserted nothing.
    std::vector<std::string> dataFiles;
    std::vector<std::string> absentDataFiles;
    // What each stage of kStages is called in a report (StageLabel).
    std::array<std::string, kStageCount> stageLabels;
};

// The counts of a job's summary.
struct JobCounts {
    std::size_t rewritten = 0;
    std::size_t alreadyRewritten = 0;
    std::size_t leftAsItWas = 0;
    std::size_t failed = 0;  // INF files; a folder that cannot be listed is no INF file
    std::size_t notReached = 0;
    // For each stage of kStages, the rewritten files that received it.
    std::array<std::size_t, kStageCount> received{};
};
// Counted from report.files; a folder that cannot be listed is no INF file.
JobCounts CountsOf(const JobReport& report);

// Whether a rewritten file received stage's lines or change.
bool Received(const FileReport& file, std::size_t stage);

// The failed entry of a report, or null when nothing failed.
const FileReport* FailureOf(const JobReport& report);

// The message that tells the user a job's result (code page 932 text).
std::string_view MessageOf(JobResult result);
