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
    ScanFolder(m_folder);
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
        if (finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY)) ScanFolder(finder.GetFilePath());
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
}

bool CInfRewriter::RewriteAll()
{
    std::vector<FileReport> reports;
    return RewriteAll(reports);
}

bool CInfRewriter::RewriteAll(std::vector<FileReport>& reports)
{
    for (std::size_t i = 0; i < m_infFiles.size(); ++i) {
        reports.push_back(RewriteFile(m_infFiles[i], m_foundPaths[i]));
        if (reports.back().fate == FileFate::Failed) return false;
    }
    return true;
}
