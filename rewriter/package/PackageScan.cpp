// The scan of a package: its folders depth-first, the INF files in list order.
#include "rewriter/package/PackageScan.h"

#include "platform/CFileFind.h"
#include "platform/FolderHandle.h"
#include "platform/platform.h"
#include "rewriter/package/Leftovers.h"
#include "rewriter/tables/RewriteConstants.h"
#include "rewriter/text/PathText.h"

#include <memory>

bool PackageScan::Scan(const std::string& folder)
{
    const std::string real = platform::GetRealFolderPath(folder);
    // The scan names entries by the full form of the pattern's folder (see CFileFind).
    const std::string pattern = platform::GetFullPathNameA(real + platform::kPathSeparator + "*.*");
    m_root = pattern.substr(0, platform::FileNameOffset(pattern));
    // The lock first, then the other runs' locks below (as each folder is listed) and above.
    m_lock.Take(real);
    auto root = std::make_shared<platform::FolderHandle>();
    // Held as the paths of its entries name it.
    const bool listed = root->Open(platform::FolderOf(pattern)) ? ScanFolder(real, std::move(root)) : NotListed(real);
    m_lock.LookAbove(real);
    return listed;
}

bool PackageScan::NotListed(const std::string& folder)
{
    // A folder that is not there (or a drive's root that holds nothing) has nothing to list;
    // any other reason, a path too long among them, is remembered with the place the folder has
    // in the list. Only the first one counts: the rewrite stops there.
    const platform::DWORD error = platform::GetLastError();
    if (!m_failure && !platform::IsNotFoundError(error)) m_failure = ScanFailure{FolderFailure(folder, error), m_files.size()};
    return false;
}

bool PackageScan::ScanFolder(const std::string& folder, ListedFolders::Handle handle, const ListedFolders::Entry* parent,
                             std::string name)
{
    // The pattern is appended without looking at how the folder ends: a doubled separator
    // after a drive's root counts once.
    const std::string pattern = folder + platform::kPathSeparator + "*.*";
    // What the folder is, to tell later that its name still leads to it; named as the paths of
    // its entries name it. It is listed through its handle: its own entries, wherever it is.
    const platform::FolderHandle& open = *handle;  // handle lives until the folder is listed
    const ListedFolders::Entry& self =
        m_folders.Note(platform::FolderOf(platform::GetFullPathNameA(pattern)), handle, std::move(name), parent);
    if (parent) m_lock.NoteListed(folder);
    CFileFind finder;
    if (!finder.FindFile(open, pattern.c_str())) return NotListed(folder);
    bool more = true;
    while (more) {
        more = finder.FindNextFile();
        if (finder.IsDots()) continue;
        if (!finder.IsNameSpelled()) {
            NoteUnspelledName(finder);
            continue;
        }
        // Below the named folder, a folder reached through a link, a junction or any other
        // reparse point is not entered: it may lead outside the package, or round in a loop.
        // Opened in this folder as itself, so a link put in its place since is not entered either.
        if (finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY) && !finder.MatchesMask(FILE_ATTRIBUTE_REPARSE_POINT)) {
            auto below = std::make_shared<platform::FolderHandle>();
            const std::string path = finder.GetFilePath();
            if (below->OpenIn(open, finder.GetFileName(), path)) {
                ScanFolder(path, std::move(below), &self, finder.GetFileName());
            } else {
                NotListed(path);
            }
        }
        if (IsTemporaryName(finder.GetFileName())) m_leftoverCandidates.push_back(finder.GetFilePath());
        // A folder whose own name ends in .inf is listed too, after its contents. Lowering only
        // changes A to Z, so a name whose last four bytes are not ".inf" in some case is passed
        // over without building its lowered path.
        if (!EndsWithIgnoringAsciiCase(finder.GetFileName(), kInfSuffix)) continue;
        std::string found = finder.GetFilePath();
        std::string lower = ToLowerCopy(found);
        const std::string_view listed(lower);
        if (listed.substr(listed.size() - kInfSuffix.size()) != kInfSuffix) continue;
        m_files.push_back({std::move(lower), std::move(found), finder.MatchesMask(FILE_ATTRIBUTE_REPARSE_POINT)});
    }
    finder.Close();
    return true;
}

void PackageScan::NoteUnspelledName(const CFileFind& finder)
{
    // A folder (not a link) would be listed, an INF file rewritten: through no ANSI name can
    // either be reached, and a look-alike name may be another entry's. The job fails at it, as
    // at a folder that cannot be listed; a file is in the list at its place. Other entries, as
    // any that the job would not touch, are passed over.
    const bool folder = finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY);
    if (folder ? finder.MatchesMask(FILE_ATTRIBUTE_REPARSE_POINT) : !EndsWithIgnoringAsciiCase(finder.GetFileName(), kInfSuffix))
        return;
    const std::string shown = finder.GetFilePath();
    if (!m_failure) {
        FileReport failure;
        failure.path = folder ? shown : ToLowerCopy(shown);
        failure.foundPath = shown;
        failure.fate = FileFate::Failed;
        failure.nameNotInCodePage = true;
        NoteFailure(failure, folder ? FailedEntry::Folder : FailedEntry::InfFile, shown, std::string(kNameNotInCodePage));
        m_failure = ScanFailure{std::move(failure), m_files.size()};
    }
    if (folder) return;
    m_files.push_back({ToLowerCopy(shown), shown, false});
}
