// The rewrite job.
//
// How a job flows:
//   RunRewriteJob(folder)                          RewriteFolder.cpp
//     CInfRewriter job(folder)                     program folder from the executable's name
//     job.CollectInfFiles() -> ScanFolder(...)     depth-first, every name ending in .inf,
//                                                  listed as its lower-cased full path, and
//                                                  kept as found
//     job.RewriteAll()      -> RewriteFile(...)    InfFileRewrite.cpp: encoding, first line,
//                                                  the stages of RewriteStages.h, a new
//                                                  temporary file put in the file's place,
//                                                  the file's name lowered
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

CInfRewriter::CInfRewriter(const std::string& folder, const JobOptions& options)
    : m_folder(folder), m_options(options)
{
    // The program folder is the executable's own folder, determined anew by every job.
    char name[platform::kMaxPath] = {};
    platform::GetModuleFileNameA(nullptr, name, platform::kMaxPath);
    m_programDir = ProgramFolderOf(name);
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
            m_scanFailure.path = m_scanFailure.foundPath = m_scanFailure.failedPath = folder;
            m_scanFailure.fate = FileFate::Failed;
            m_scanFailure.failedEntry = FailedEntry::Folder;
            m_scanFailure.reason = platform::ErrorText(error);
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
    for (std::size_t i = 0; i <= m_infFiles.size(); ++i) {
        // A folder that could not be listed fails the job where it stands in the list.
        if (m_scanFailed && m_scanFailurePosition == i) {
            reports.push_back(m_scanFailure);
            return false;
        }
        if (i == m_infFiles.size()) break;
        reports.push_back(RewriteFile(m_infFiles[i], m_foundPaths[i]));
        if (reports.back().fate == FileFate::Failed) return false;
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
