// One rewrite job: a folder, the INF files found below it, and the program folder from which
// the data files are read; the order of the job's steps (the scan, the reading before the
// batches, the batches), each step's work being its room's (package/, rules/).
#pragma once

#include "platform/platform.h"
#include "rewriter/rules/DataFileEntries.h"
#include "rewriter/rules/DataFiles.h"
#include "rewriter/rules/InfFacts.h"
#include "rewriter/package/Leftovers.h"
#include "rewriter/rules/NamedDevice.h"
#include "rewriter/package/PackageScan.h"
#include "rewriter/package/Replacement.h"
#include "rewriter/package/ThreadPool.h"
#include "rewriter/report/JobReport.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class InfFileRewrite;

class CInfRewriter {
public:
    explicit CInfRewriter(const std::string& folder, const JobOptions& options = JobOptions());
    ~CInfRewriter();
    CInfRewriter(const CInfRewriter&) = delete;
    CInfRewriter& operator=(const CInfRewriter&) = delete;

    // Lists the INF files of the folder tree, holding the package's lock from then on; true
    // when at least one was found, or when a folder below the chosen one could not be listed
    // (the rewrite then fails there).
    bool CollectInfFiles();
    // Refuses, with nothing read or written, when the scan found another run at work in the
    // package or in a folder inside or around it (the refusal is the one entry told). Otherwise
    // rewrites every listed file in list order, telling what became of each entry handled;
    // false at the first entry that could not be rewritten (a file, or a folder that could not
    // be listed where it stands in the list), which then stays as it was, as do all after it.
    // The files go in batches of up to kBatchSize: each file's rewrite is written into its
    // temporary file, then every temporary file of the batch is put on stable storage, then
    // each takes its file's place in list order, then the folders where files were replaced
    // are flushed. A temporary file replaces its file only once it is on stable storage itself,
    // so at any moment each file is its original or its complete rewrite; the batch lets the
    // disk write many files at once, and the flushes are waited for on several threads
    // (kDiskThreads). The rewrites of a batch run on as many threads as the machine has
    // processors, up to kRewriteThreads, each file on one thread, taken in list order (the
    // temporary files of files whose names differ only in case are named in list order); the
    // outcome is that of one file after the other.
    bool RewriteAll(std::vector<FileReport>& reports);

    // The listed files' lower-cased full paths, in list order.
    std::vector<std::string> InfFiles() const;
    // The same spelled as the scan found them: in a folder that tells case apart, the
    // lower-cased path may name no file, or another one.
    std::vector<std::string> FoundPaths() const;
    std::size_t InfFileCount() const { return m_infFiles.size(); }
    const std::string& ProgramDir() const { return m_programDir; }
    // The folder the scan listed, as its entries' paths begin (ending in a separator): the
    // named folder's real form.
    const std::string& ScanRoot() const { return m_scan.Root(); }
    // The first folder that could not be listed, as a failed entry; null when every folder
    // could be.
    const FileReport* ScanFailure() const { return m_scan.Failure() ? &m_scan.Failure()->entry : nullptr; }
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
    // The threads that wait for the disk together: for the temporary files to be on stable
    // storage, the folders to be flushed and replaced files to be freed. A disk serves many
    // flushes at once: on the 20,000 small files of the benchmark, 32 threads took 5.5 s where
    // 16 took 6.6 s and 4 took 7.7 s.
    static constexpr std::size_t kDiskThreads = 32;
    // The most threads that rewrite the files of a batch at once (each holds the file it reads
    // open besides the batch's files).
    static constexpr std::size_t kRewriteThreads = 4;

private:
    // The batch size for a process that may hold `allowed` files open at once.
    static std::size_t BatchSize(std::size_t allowed);
    // As many as the machine has processors, up to kRewriteThreads.
    static std::size_t RewriteThreads();

    // One listed file as the job takes it: where the scan found it, and what the reading before
    // the batches found of it (handed to its rewrite, which then decides without reading again).
    struct JobFile {
        ListedFile file;
        std::optional<InfFacts> known;
    };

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
    // that failed, and false if one did. A file that failed for lack of room while others of the
    // batch were written beside it is not told: *again is then its place in the list, to be tried
    // again alone (and last otherwise).
    bool RewriteBatch(std::size_t first, std::size_t last, std::vector<FileReport>& reports, std::size_t* again);
    // The rewrite of one listed file: decided from its text (InfFileRewrite), then written into
    // a new temporary file beside it, read under the path as the scan found it, the temporary
    // file's name taken in turn. The temporary file is left Written unless the file is left as
    // it is, failed, or the job is a dry run.
    PendingFile RewriteFile(std::size_t index, NameTurn& turn);
    // The file decided on from its text (or from what DecideAll read of it): true when it is to
    // be rewritten; otherwise the report tells its fate.
    bool DecideFile(JobFile& entry, InfFileRewrite& rewrite, FileReport& report);
    // The rewrite written into the temporary file (or, in a dry run, dropped); the file then
    // waits for the batch's flush, or was abandoned.
    void WriteFile(InfFileRewrite& rewrite, PendingFile& file);

    std::string m_folder;
    std::string m_programDir;
    JobOptions m_options;
    // Read once per job, on first need.
    DataFiles m_dataFiles;
    std::optional<DataFileEntries> m_entries;
    PackageScan m_scan;
    std::vector<JobFile> m_infFiles;
    std::vector<SectionGap> m_sectionGaps;
    std::vector<NamedDevice> m_devices;
    std::vector<DeviceReport> m_deviceReports;
    std::vector<PassedOverAdapter> m_passedOver;
    std::vector<DataFileNote> m_dataFileWarnings;
    std::vector<std::string> m_leftoversRemoved;
    RewritesInPlace m_rewritesInPlace;  // the files that hold a rewrite after their batch
    ThreadPool m_diskWaits;  // the threads that wait for the disk
    ThreadPool m_rewrites;   // the threads that rewrite a batch's files
    Replacement m_replacement;
};
