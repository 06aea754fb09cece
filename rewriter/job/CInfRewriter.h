// One rewrite job: a folder, the INF files found below it, and the program folder from which
// the data files are read.
#pragma once

#include "platform/platform.h"
#include "rewriter/rules/DataFileEntries.h"
#include "rewriter/rules/DataFiles.h"
#include "rewriter/rules/InfFacts.h"
#include "rewriter/rules/NamedDevice.h"
#include "rewriter/package/DiskWaits.h"
#include "rewriter/report/JobReport.h"

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

class CFileFind;
class InfFileRewrite;

class CInfRewriter {
public:
    explicit CInfRewriter(const std::string& folder, const JobOptions& options = JobOptions());
    ~CInfRewriter();
    CInfRewriter(const CInfRewriter&) = delete;
    CInfRewriter& operator=(const CInfRewriter&) = delete;

    // Lists the INF files of the folder tree; true when at least one was found, or when a
    // folder below the chosen one could not be listed (the rewrite then fails there).
    bool CollectInfFiles();
    // Rewrites every listed file in list order; false at the first entry that could not be
    // rewritten (a file, or a folder that could not be listed where it stands in the list),
    // which then stays as it was, as do all after it. The files go in batches of up to
    // kBatchSize: each file's rewrite is written into its temporary file, then every temporary
    // file of the batch is put on stable storage, then each takes its file's place in list
    // order, then the folders where files were replaced are flushed. A temporary file replaces
    // its file only once it is on stable storage itself, so at any moment each file is its
    // original or its complete rewrite; the batch lets the disk write many files at once, and
    // the flushes are waited for on several threads (kDiskThreads). The rewrites of a batch
    // run on as many threads as the machine has processors, up to kRewriteThreads, each file
    // on one thread, taken in list order; the outcome is that of one file after the other.
    bool RewriteAll();
    // The same, telling what became of each entry handled.
    bool RewriteAll(std::vector<FileReport>& reports);

    const std::string& Folder() const { return m_folder; }
    const std::vector<std::string>& InfFiles() const { return m_infFiles; }
    // The listed files spelled as the scan found them (InfFiles() is their lowered form).
    const std::vector<std::string>& FoundPaths() const { return m_foundPaths; }
    const std::string& ProgramDir() const { return m_programDir; }
    // The folder the scan listed, as its entries' paths begin (ending in a separator): the
    // named folder's real form.
    const std::string& ScanRoot() const { return m_scanRoot; }
    // The first folder that could not be listed, as a failed entry; null when every folder
    // could be.
    const FileReport* ScanFailure() const { return m_scanFailed ? &m_scanFailure : nullptr; }
    // After a job that failed before writing because no file takes mfg.dat's lines: the files
    // that could have, and the install sections each lacks.
    const std::vector<SectionGap>& SectionGaps() const { return m_sectionGaps; }
    // With devices named: what became of each, and this PC's adapters that named none.
    const std::vector<DeviceReport>& Devices() const { return m_deviceReports; }
    const std::vector<PassedOverAdapter>& PassedOverAdapters() const { return m_passedOver; }
    // The leftover temporary files removed (RemoveLeftovers).
    const std::vector<std::string>& LeftoversRemoved() const { return m_leftoversRemoved; }
    // The data files of kStages found absent from the program folder (no such entry): before
    // the job (NoteAbsentDataFiles), then by the rewrites, each once.
    void NoteAbsentDataFiles() { m_dataFiles.NoteAbsentOnes(); }
    const std::vector<std::string>& AbsentDataFiles() const { return m_dataFiles.Absent(); }
    // What the data files' reading before the first write warns of (DataFileProblem::ReadsAsUtf8).
    const std::vector<DataFileNote>& DataFileWarnings() const { return m_dataFileWarnings; }

    // Files in one batch at most: each holds its temporary file and its original open from its
    // rewrite until it is on stable storage and replaced. A process allowed few open files gets
    // smaller batches (BatchSize), down to one file at a time.
    static constexpr std::size_t kBatchSize = 128;
    // Files the job keeps open besides a batch's: the files being read (one for each rewriting
    // thread), the data files, the scan's folder, the standard streams, and what the runtime
    // and the caller hold.
    static constexpr std::size_t kOpenFilesBesideABatch = 32;
    // The batch size for a process that may hold `allowed` files open at once.
    static std::size_t BatchSize(std::size_t allowed);
    // The threads that wait for the disk together: for the temporary files to be on stable
    // storage, the folders to be flushed and replaced files to be freed. A disk serves many
    // flushes at once: on the 20,000 small files of the benchmark, 32 threads took 5.5 s where
    // 16 took 6.6 s and 4 took 7.7 s.
    static constexpr std::size_t kDiskThreads = 32;
    // The most threads that rewrite the files of a batch at once (each holds the file it reads
    // open besides the batch's files).
    static constexpr std::size_t kRewriteThreads = 4;
    static std::size_t RewriteThreads();

private:
    // One file of a batch between its rewrite and its replacement. Its temporary file goes
    //
    //   None ──create──► Written ──flush──► Flushed ──put in place──► Replaced
    //                       │                  │    └─not replaced──► Removed
    //                       │                  └──not reached───────► Removed
    //                       └──flush failed, not reached, abandoned──► Removed
    //
    // None: there is no temporary file (the file is left as it is, failed before one was
    // created, or the job is a dry run). Written: created, written and still open, its
    // writeback started. Flushed: on stable storage and closed. Replaced: it took its file's
    // place, so the folder's names changed. Removed: deleted again (when deleting failed, the
    // report says so).
    enum class TemporaryState { None, Written, Flushed, Replaced, Removed };
    struct PendingFile {
        FileReport report;
        TemporaryState state = TemporaryState::None;
        platform::File target;        // the temporary file while Written
        std::string temporary;        // its name
        platform::FileHold original;  // the file it replaces, until the batch lets go of it
        platform::EntryIdentity read; // the file as it was read
        bool listedAsLink = false;    // the scan found a link (or other reparse point) there
        platform::DWORD flushError = 0;
    };

    struct ListedFolder;
    using FolderEntry = std::pair<const std::string, ListedFolder>;
    // Lists the INF files of one folder and, depth-first, of the folders below it; false when
    // the folder could not be listed. Names of the form of this program's temporary files are
    // noted too. parent: the entry of the folder it was listed in (none for the folder the job
    // names).
    bool ScanFolder(const std::string& folder, const FolderEntry* parent = nullptr);
    // Whether a link (or another reparse point) has taken the place of a file that the scan
    // found as none.
    static bool LinkPutInPlace(const PendingFile& file);
    // Whether the file's path still leads to the file that was read, unchanged (and through no
    // link put in its place since the scan).
    static bool StillTheFileRead(const PendingFile& file);
    // An entry whose name the ANSI code page cannot spell, met by the scan.
    void NoteUnspelledName(const CFileFind& finder);
    // Removes the temporary files an earlier run left that are provably its own (a regular file
    // with one name, the user's, of the temporary files' name form, holding nothing but the
    // start of a rewrite: its signature line, or a part of it); in a dry run only tells them.
    void RemoveLeftovers();

    // Before the first write, when each file's rule is chosen from its text: every file read and
    // its rule chosen. When mfg.dat names install sections and not one file can take its lines
    // (no file takes a rule, and none is rewritten already), the job fails here with nothing
    // written: false, with the failure appended to reports. What each file's reading found is
    // kept for its rewrite.
    bool DecideAll(std::size_t count, std::vector<FileReport>& reports);
    // Before the first write, with devices named: each file read, and what each device
    // receives in each of its models sections decided. When a device is refused (malformed,
    // its chip listed by no file, the lines of its chip in a section naming different install
    // sections, or no adapter of this PC to name), the job fails here with nothing written:
    // false, with the failure appended to reports.
    bool DecideDevices(std::size_t count, std::vector<FileReport>& reports);
    // The named devices (this PC's adapters in the place of "this"); false with the failure
    // appended to reports.
    bool NameDevices(std::vector<FileReport>& reports);
    // Before the first write, in every rule: false, with the failure appended to reports, when a
    // data file is no text, or holds a character that the ANSI code page cannot hold while one of
    // the files [0, count) is text of that code page. Its warnings are kept (DataFileWarnings).
    bool DataFilesFit(std::size_t count, std::vector<FileReport>& reports);
    // Before the first write, under a rule that reads the files and no device named: false, with
    // the failure appended to reports, when mfg.dat is absent or holds no line to insert.
    bool HasLinesToInsert(std::vector<FileReport>& reports);
    const DataFileEntries& Entries();
    // What a file that was read before its rewrite will meet when installed: the checks of the
    // models lines it received, the catalogs beside it.
    // False when the file had to be read again for it and could not be.
    bool ReportInstallation(InfFileRewrite& rewrite, FileReport& report);

    // The files [first, last) of the list as one batch; appends their reports up to the first
    // that failed, and false if one did.
    bool RewriteBatch(std::size_t first, std::size_t last, std::vector<FileReport>& reports);
    // The rewrite of one listed file: decided from its text (InfFileRewrite), then written into
    // a new temporary file beside it, read under found, the path as the scan found it. The
    // temporary file is left Written unless the file is left as it is, failed, or the job is a
    // dry run.
    PendingFile RewriteFile(std::size_t index);
    // Every Written temporary file of batch[0, count) on stable storage, the flushes waited for
    // together; returns how many files from the start are ready to be put in place (a
    // temporary file that could not be flushed is removed and fails its file).
    std::size_t FlushBatch(std::vector<PendingFile>& batch, std::size_t count);
    // The flushed temporary file takes the place of the file found, which is then renamed to
    // listed's file name; false (the report tells why) when the file was not replaced, or was
    // but kept its name for another reason than the lower-case name being another file's. A
    // file that another program changed since it was read is not replaced, and its temporary
    // file is removed; nor is one whose folder is no longer the one listed.
    bool PutInPlace(PendingFile& file);
    // Why the folders from the scan's root down to path's folder are no longer the ones the scan
    // listed (one was moved, or a link put in its place); empty while they are.
    std::string FoldersChanged(const std::string& path) const;
    // Removes the temporary file of a file that is not reached, or was abandoned; false if it
    // stays. One whose folder was moved away since the scan is left there.
    bool RemoveTemporary(PendingFile& file);
    // Flushes the folders of the files of batch that were replaced, and lets go of the files
    // replaced; false with the first folder that could not be flushed as a failed entry in
    // *failure.
    bool FinishBatch(std::vector<PendingFile>& batch, FileReport* failure);

    std::string m_folder;
    std::string m_scanRoot;
    std::vector<std::string> m_infFiles;
    std::string m_programDir;
    // Each file of m_infFiles, in the same order, spelled as the scan found it: in a folder that
    // tells case apart, the lower-cased path may name no file, or another one.
    std::vector<std::string> m_foundPaths;
    // For each of them, whether the scan found a link (or another reparse point) of that name.
    std::vector<bool> m_listedAsLinks;
    JobOptions m_options;
    // Read once per job, on first need.
    DataFiles m_dataFiles;
    std::optional<DataFileEntries> m_entries;
    // What DecideAll read of each listed file, by list position.
    std::vector<std::optional<InfFacts>> m_known;
    std::vector<SectionGap> m_sectionGaps;
    std::vector<NamedDevice> m_devices;
    std::vector<DeviceReport> m_deviceReports;
    std::vector<PassedOverAdapter> m_passedOver;
    std::vector<DataFileNote> m_dataFileWarnings;
    std::vector<std::string> m_leftoverCandidates;
    std::vector<std::string> m_leftoversRemoved;
    // Each folder the scan listed (by its path as the scan names it, without a last separator),
    // what it was then, and the folder it was listed in.
    struct ListedFolder {
        platform::EntryIdentity identity;
        const FolderEntry* parent = nullptr;
    };
    std::unordered_map<std::string, ListedFolder> m_folders;
    DiskWaits m_diskWaits;
    DiskWaits m_rewrites;  // the threads that rewrite a batch's files
    // The first folder that could not be listed (or entry whose name the code page cannot spell),
    // and how many INF files were listed before it.
    FileReport m_scanFailure;
    std::size_t m_scanFailurePosition = 0;
    bool m_scanFailed = false;
};
