// The rewrite job.
//
// How a job flows:
//   RunRewriteJob(folder)                          RewriteFolder.cpp
//     CInfRewriter job(folder)                     program folder from the executable's name
//     job.CollectInfFiles() -> ScanFolder(...)     depth-first, every name ending in .inf,
//                                                  listed as its lower-cased full path
//     job.RewriteAll()      -> RewriteFile(path)   InfFileRewrite.cpp: encoding, first line,
//                                                  the stages of RewriteStages.h, the
//                                                  temporary file put in the file's place
//     -> one JobResult, its message (MessageOf) shown by the caller
// The job stops at the first file that cannot be rewritten: the files before it stay
// rewritten, it and the rest stay as they were.
#include "rewriter/CInfRewriter.h"

#include "platform/CFileFind.h"
#include "platform/platform.h"
#include "rewriter/PathText.h"
#include "rewriter/RewriteConstants.h"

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
    // there, so the files it lists are the files it rewrites.
    ScanFolder(platform::GetRealFolderPath(m_folder));
    return !m_infFiles.empty();
}

void CInfRewriter::ScanFolder(const std::string& folder)
{
    // The pattern is appended without looking at how the folder ends: a doubled separator
    // after a drive's root counts once.
    const std::string pattern = folder + platform::kPathSeparator + "*.*";
    CFileFind finder;
    if (!finder.FindFile(pattern.c_str())) return;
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
        std::string lower = ToLowerCopy(finder.GetFilePath());
        const std::string_view listed(lower);
        if (listed.substr(listed.size() - kInfSuffix.size()) == kInfSuffix) m_infFiles.push_back(std::move(lower));
    }
    finder.Close();
}

bool CInfRewriter::RewriteAll()
{
    std::vector<FileReport> reports;
    return RewriteAll(reports);
}

bool CInfRewriter::RewriteAll(std::vector<FileReport>& reports)
{
    for (const auto& path : m_infFiles) {
        reports.push_back(RewriteFile(path));
        if (reports.back().fate == FileFate::Failed) return false;
    }
    return true;
}
