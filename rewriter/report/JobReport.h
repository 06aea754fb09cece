// What a rewrite job did: one result for the whole job, decided in the core, and what became
// of each INF file it handled.
#pragma once

#include "rewriter/report/DeviceReport.h"
#include "rewriter/tables/RewriteStages.h"
#include "rewriter/tables/Rules.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// How a job runs. The defaults are the product's: each file the rule that fits it.
struct JobOptions {
    RuleOption rule = RuleOption::Auto;
    // With RuleOption::Device: the devices, as the user named them (ID, ID=LIKE or this).
    std::vector<std::string> devices{};
    // The whole job without writing anything: the same report, no file changed.
    bool dryRun = false;
    // Devices are named for the job, and a rule of their own makes the lines they need: mfg.dat
    // is then no instruction the job needs (see NeedsLinesToInsert).
    bool devicesNamed = false;
};

enum class JobResult {
    Completed,   // every INF file found was rewritten or left as it was (a rewrite may have
                 // kept its name: FileReport::nameKept)
    NoInfFound,  // nothing below the folder ends in .inf: nothing was changed
    Failed,      // a file could not be rewritten: those before it are done, it and the rest untouched
};

// Whether the job fails before writing when mfg.dat gives no line to insert: under a rule that
// reads the files, every file would be signed with nothing in it, and a signed file is never
// rewritten again. The classic rule keeps its way (an absent data file inserts nothing), and
// named devices need no mfg.dat.
bool NeedsLinesToInsert(const JobOptions& options);

enum class FileFate {
    Rewritten,         // replaced by its rewrite
    AlreadyRewritten,  // its first line carries this version's signature line: unchanged
    LeftAsItWas,       // no rule fits it, or it is no text an INF reader takes: unchanged (leftReason)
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
    FitsNoFile,     // mfg.dat names install sections that no INF file has: nothing was written
    Job,            // the job as a whole, at a folder: another run works there (nothing was
                    // written), or memory ran out outside any one file's rewrite
    ProgramFile,    // the system gives the program's own path cut or not at all, so the program
                    // folder (the data files' folder) is not known: nothing was written
    Device,         // a named device was refused (failedPath: as named): nothing was written
    DataFileRefused,  // a data file, before anything was written: mfg.dat absent or without a
                      // line to insert under a rule that reads the files, or a data file that is
                      // no text or holds what the INF files cannot (FileReport::dataFileProblem)
};

// What the reading of a data file found before anything was written.
enum class DataFileProblem {
    None,
    Absent,          // mfg.dat is not in the program folder (a refusal)
    NoLineToInsert,  // mfg.dat holds only comments and blank lines (a refusal)
    NotText,         // a NUL byte without a byte-order mark, or UTF-32 (a refusal)
    NotInCodePage,   // a line of a file with a byte-order mark holds a character that the ANSI
                     // code page cannot hold, and an INF file of the package is in that code
                     // page (a refusal)
    ReadsAsUtf8,     // no byte-order mark, but a line reads as UTF-8 with other characters than
                     // ASCII, and the ANSI code page is another (a warning)
};

// A data file and what its reading found at a line (from 1; 0 for the file as a whole).
struct DataFileNote {
    std::string path;
    DataFileProblem problem = DataFileProblem::None;
    std::size_t line = 0;
};

// Why a file was left as it was.
enum class LeftReason {
    None,
    NotText,                 // UTF-32, no text an INF reader takes
    NoPlaceForTheLines,      // neither [NVIDIA.Mfg] nor models sections named in [Manufacturer]
    InstallSectionsMissing,  // models sections, but not every install section that mfg.dat names
    TooManyModelsSections,   // [Manufacturer] names more models sections than a driver package has
    NotForTheDevices,        // its models sections list none of the named devices' chips
    DevicesOffered,          // it already offers every named device whose chip it lists
};

// What one inserted models line of mfg.dat will meet when the file is installed.
struct LineCheck {
    std::size_t line = 0;  // in mfg.dat
    std::string key;
    std::string section;
    bool sectionPresent = true;  // the install section, or a decorated form of it, is in the file
    bool stringDefined = true;   // the key's string is in the file's [Strings] after the rewrite
    std::vector<std::string> malformedIds;
    // Models sections that the line went into whose own lines name other install sections (a
    // decorated copy of a models section often installs its devices differently): each with the
    // install section its first line names.
    struct ForeignSection {
        std::string modelsSection;  // as its header spells it
        std::vector<std::string> itsSections;
    };
    std::vector<ForeignSection> foreignIn;
    bool Clean() const { return sectionPresent && stringDefined && malformedIds.empty() && foreignIn.empty(); }
};

// An INF file and the install sections of mfg.dat that it lacks.
struct SectionGap {
    std::string path;  // spelled as found
    std::vector<std::string> missing;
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
    // lines were inserted, or the mode was widened). Under the models rule the same entries
    // tell whether a models section took mfg.dat, the mode was widened, and
    // [nv_ClearRegistrySwitches] and [Strings] took CRS.dat and Strings.dat.
    std::array<bool, kStageCount> stagesDone{};
    // Whether the file has a [Manufacturer] section: a line that is its header. Not looked
    // for in a file that is left as it was.
    bool hasManufacturer = false;
    // For a rewritten file, the rule it followed (as ChooseRule chose it).
    RuleKind rule = RuleKind::Classic;
    // For a file left as it was: why, and for InstallSectionsMissing the sections it lacks (as
    // mfg.dat writes them).
    LeftReason leftReason = LeftReason::None;
    std::vector<std::string> missingSections;
    // For a file that received mfg.dat's lines and was read before its rewrite (every rule but
    // the classic one): each models line checked, in mfg.dat's order.
    std::vector<LineCheck> lineChecks;
    // For a rewritten file: the catalog files that its [Version] names and that are beside it,
    // whose signature no longer covers it.
    std::vector<std::string> catalogs;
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
    // Lines that go below the reason, each on its own (a refused device's models sections and
    // candidates).
    std::vector<std::string> details;
    // For a data file that failed the job before anything was written: what is wrong with it,
    // and where (its line, from 1; 0 for the file as a whole).
    DataFileProblem dataFileProblem = DataFileProblem::None;
    std::size_t dataFileLine = 0;
    // The failed entry (the INF file, or a folder on its way) has a name that the ANSI code page
    // cannot spell (Windows lists it in UTF-16): no ANSI name opens it, and path shows it with
    // each character the code page lacks as <U+XXXX>. reason is kNameNotInCodePage.
    bool nameNotInCodePage = false;
};

// Why an entry whose name the ANSI code page cannot spell fails (English; the dialog shows
// kMsgNameNotInCodePage).
inline constexpr std::string_view kNameNotInCodePage =
    "its name has a character that the system's code page cannot spell (shown as <U+XXXX>): it cannot be opened by "
    "that name";

// Why an entry fails when the memory it needs cannot be had (std::bad_alloc).
inline constexpr std::string_view kOutOfMemory = "out of memory";

// Whether an entry of a report is an INF file (not a folder that could not be listed, nor the
// data file that no INF file could take, nor the program file).
bool IsInfFileEntry(const FileReport& entry);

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
    // What the data files' reading warns of (ReadsAsUtf8), in table order.
    std::vector<DataFileNote> dataFileWarnings;
    // What each stage of kStages is called in a report (StageLabel).
    std::array<std::string, kStageCount> stageLabels;
    // Whether each file's rule was chosen from its text (ChoosesPerFile).
    bool ruleChosenPerFile = false;
    // A dry run: nothing was written, and the report tells what a real run would do.
    bool dryRun = false;
    // Temporary files that an earlier run left (it was killed) and that are provably its own:
    // removed before the rewrite (in a dry run, those that would be).
    std::vector<std::string> leftoversRemoved;
    // With a FitsNoFile failure: each INF file that could have taken the lines, and what it lacks.
    std::vector<SectionGap> sectionGaps;
    // With devices named (RuleOption::Device; the data files are then not read): what became
    // of each, and the display adapters of this PC that named none.
    bool devicesNamed = false;
    std::vector<DeviceReport> devices;
    std::vector<PassedOverAdapter> passedOverAdapters;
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
    // Rewritten files with an inserted models line that will not install cleanly, and such lines.
    std::size_t filesWithWarnings = 0;
    std::size_t lineWarnings = 0;
    // Rewritten files that a catalog beside them no longer covers.
    std::size_t catalogsBroken = 0;
};
// Counted from report.files; a folder that cannot be listed is no INF file.
JobCounts CountsOf(const JobReport& report);

// Whether a rewritten file received stage's lines or change.
bool Received(const FileReport& file, std::size_t stage);

// The failed entry of a report, or null when nothing failed.
const FileReport* FailureOf(const JobReport& report);

// The message that tells the user a job's result (code page 932 text).
std::string_view MessageOf(JobResult result);
