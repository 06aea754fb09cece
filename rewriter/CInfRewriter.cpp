// The rewrite job.
//
// How a job flows:
//   RunRewriteJob(folder)                          RewriteFolder.cpp
//     CInfRewriter job(folder)                     program folder from the executable's name
//     job.CollectInfFiles() -> ScanFolder(...)     depth-first, every name ending in .inf,
//                                                  listed as its lower-cased full path, and
//                                                  kept as found
//     job.RewriteAll()      -> RewriteBatch(...)   batches of up to kBatchSize files:
//       WriteTemporary(...)                        InfFileRewrite.cpp: encoding, first line,
//                                                  the stages of RewriteStages.h, written into
//                                                  a new temporary file (data files: DataFiles)
//       FlushTemporary(...)                        each temporary file on stable storage
//                                                  (several threads wait for the disk)
//       PutTemporaryInPlace(...)                   in list order: in the file's place, the
//                                                  file's name lowered
//       FinishBatch(...)                           the new names on stable storage
//     -> one JobResult, its message (MessageOf) shown by the caller
// The job stops at the first entry that cannot be rewritten (a file, or a folder below the
// chosen one that cannot be listed): the files before it stay rewritten, it and the rest stay
// as they were.
#include "rewriter/CInfRewriter.h"

#include "platform/CFileFind.h"
#include "platform/platform.h"
#include "rewriter/PathText.h"
#include "rewriter/RewriteConstants.h"

#include <algorithm>

namespace {

// The program folder is the executable's own folder, determined anew by every job.
std::string RunningProgramFolder()
{
    char name[platform::kMaxPath] = {};
    platform::GetModuleFileNameA(nullptr, name, platform::kMaxPath);
    return ProgramFolderOf(name);
}

// A folder at which the job failed (it could not be listed, or flushed), as an entry of the report.
FileReport FolderFailure(const std::string& folder, platform::DWORD error)
{
    FileReport failure;
    failure.path = failure.foundPath = folder;
    failure.fate = FileFate::Failed;
    NoteFailure(failure, FailedEntry::Folder, folder, platform::ErrorText(error));
    return failure;
}

}  // namespace

CInfRewriter::CInfRewriter(const std::string& folder, const JobOptions& options)
    : m_folder(folder),
      m_programDir(RunningProgramFolder()),
      m_options(options),
      m_dataFiles(m_programDir),
      m_diskWaits(kDiskThreads)
{
}

CInfRewriter::~CInfRewriter() = default;

bool CInfRewriter::CollectInfFiles()
{
    // The named folder may itself be a link; the scan starts from the folder the system finds
    // there, so the files it lists are the files it rewrites. The chosen folder that cannot be
    // listed yields nothing (ScanFailure says why); below it, a folder that cannot be listed is
    // an entry at which the rewrite fails.
    if (!ScanFolder(platform::GetRealFolderPath(m_folder))) return false;
    return !m_infFiles.empty() || m_scanFailed;
}

bool CInfRewriter::ScanFolder(const std::string& folder)
{
    // The pattern is appended without looking at how the folder ends: a doubled separator
    // after a drive's root counts once.
    const std::string pattern = folder + platform::kPathSeparator + "*.*";
    CFileFind finder;
    if (!finder.FindFile(pattern.c_str())) {
        // A folder that is not there (or a drive's root that holds nothing) has nothing to
        // list; any other reason, a path too long among them, is remembered with the place
        // the folder has in the list. Only the first one counts: the rewrite stops there.
        const platform::DWORD error = platform::GetLastError();
        if (!m_scanFailed && !platform::IsNotFoundError(error)) {
            m_scanFailed = true;
            m_scanFailurePosition = m_infFiles.size();
            m_scanFailure = FolderFailure(folder, error);
        }
        return false;
    }
    bool more = true;
    while (more) {
        more = finder.FindNextFile();
        if (finder.IsDots()) continue;
        // Below the named folder, a folder reached through a link, a junction or any other
        // reparse point is not entered: it may lead outside the package, or round in a loop.
        if (finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY) && !finder.MatchesMask(FILE_ATTRIBUTE_REPARSE_POINT))
            ScanFolder(finder.GetFilePath());
        // A folder whose own name ends in .inf is listed too, after its contents. Lowering only
        // changes A to Z, so a name whose last four bytes are not ".inf" in some case is passed
        // over without building its lowered path.
        if (!EndsWithIgnoringAsciiCase(finder.GetFileName(), kInfSuffix)) continue;
        std::string found = finder.GetFilePath();
        std::string lower = ToLowerCopy(found);
        const std::string_view listed(lower);
        if (listed.substr(listed.size() - kInfSuffix.size()) != kInfSuffix) continue;
        m_infFiles.push_back(std::move(lower));
        m_foundPaths.push_back(std::move(found));
    }
    finder.Close();
    return true;
}

bool CInfRewriter::RewriteAll()
{
    std::vector<FileReport> reports;
    return RewriteAll(reports);
}

bool CInfRewriter::RewriteAll(std::vector<FileReport>& reports)
{
    // A folder that could not be listed fails the job where it stands in the list: the files
    // before it are rewritten.
    const std::size_t reached = m_scanFailed ? m_scanFailurePosition : m_infFiles.size();
    const std::size_t batchSize = BatchSize(platform::OpenFilesAllowed());
    for (std::size_t first = 0; first < reached; first += batchSize) {
        if (!RewriteBatch(first, std::min(reached, first + batchSize), reports)) return false;
    }
    if (!m_scanFailed) return true;
    reports.push_back(m_scanFailure);
    return false;
}

std::size_t CInfRewriter::BatchSize(std::size_t allowed)
{
    // Two files held open per file of the batch: its temporary file and its original.
    if (allowed <= kOpenFilesBesideABatch + 2) return 1;
    return std::min(kBatchSize, (allowed - kOpenFilesBesideABatch) / 2);
}

bool CInfRewriter::RewriteBatch(std::size_t first, std::size_t last, std::vector<FileReport>& reports)
{
    // Each file's rewrite into its temporary file, whose writeback starts at once. A failure
    // ends the batch there: the files before it go on, it and the rest stay as they were.
    std::vector<PendingFile> batch;
    batch.reserve(last - first);
    bool failed = false;
    for (std::size_t i = first; i < last && !failed; ++i) {
        batch.push_back(WriteTemporary(m_infFiles[i], m_foundPaths[i]));
        failed = batch.back().report.fate == FileFate::Failed;
    }
    // The files [0, good) go on; when one failed, it is the one at good.
    std::size_t good = failed ? batch.size() - 1 : batch.size();
    // Every temporary file on stable storage before any of them takes a file's place: the
    // flushes are waited for together. The first that failed ends the batch there.
    const bool anyPending = std::any_of(batch.begin(), batch.end(), [](const PendingFile& f) { return f.pending; });
    if (anyPending) {
        m_diskWaits.Run(good, [&](std::size_t k) {
            if (batch[k].pending) FlushTemporary(batch[k]);
        });
    }
    for (std::size_t k = 0; k < good; ++k) {
        if (!batch[k].pending || batch[k].flushed) continue;
        FailFlushed(batch[k]);
        good = k;
    }
    // Then the replacements, one by one in list order.
    for (std::size_t k = 0; k < good; ++k) {
        if (batch[k].pending && !PutTemporaryInPlace(batch[k])) good = k;
    }
    failed = good < batch.size();
    // The files after a failure stay as they were, without their temporary files.
    for (std::size_t k = good + 1; k < batch.size(); ++k) RemoveTemporary(batch[k]);

    // The new names on stable storage too.
    FileReport folderFailure;
    const bool foldersFlushed = FinishBatch(batch, &folderFailure);
    const std::size_t told = failed ? good + 1 : batch.size();
    for (std::size_t k = 0; k < told; ++k) reports.push_back(std::move(batch[k].report));
    if (failed) return false;
    // A folder that could not be flushed fails the job after the batch's files, which are
    // rewritten (a power loss could still bring back their originals).
    if (foldersFlushed) return true;
    reports.push_back(std::move(folderFailure));
    return false;
}

bool CInfRewriter::FinishBatch(std::vector<PendingFile>& batch, FileReport* failure)
{
    std::vector<std::string> folders;
    for (const PendingFile& file : batch) {
        if (!file.replaced) continue;
        const std::string& found = file.report.foundPath;
        std::string folder = found.substr(0, platform::FileNameOffset(found));
        // Without its last separator, unless that is all there is of it (a root).
        if (folder.size() > 1 && folder[folder.size() - 2] != ':') folder.pop_back();
        if (folder.empty()) folder = ".";
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    if (folders.empty()) return true;  // nothing replaced (a dry run, or a failure first)
    // The folders flushed and the replaced files let go of, all waited for together.
    std::vector<char> flushed(folders.size(), 0);
    std::vector<platform::DWORD> errors(folders.size(), 0);
    m_diskWaits.Run(folders.size() + batch.size(), [&](std::size_t i) {
        if (i >= folders.size()) return batch[i - folders.size()].original.Release();
        flushed[i] = platform::FlushFolder(folders[i]);
        if (!flushed[i]) errors[i] = platform::GetLastError();
    });
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (flushed[i]) continue;
        *failure = FolderFailure(folders[i], errors[i]);
        return false;
    }
    return true;
}

std::vector<std::string> CInfRewriter::AbsentDataFiles() const
{
    std::vector<std::string> absent;
    for (const auto& stage : kStages) {
        if (stage.kind != StageKind::InsertDataFile) continue;
        const std::string name(stage.text);
        if (std::find(absent.begin(), absent.end(), name) != absent.end()) continue;
        platform::File data;
        if (!data.OpenRead(m_programDir + name) && platform::IsNotFoundError(platform::GetLastError()))
            absent.push_back(name);
    }
    return absent;
}
