// The folders the scan listed, and whether a path still leads into them.
#include "rewriter/package/ListedFolders.h"

const ListedFolders::Entry& ListedFolders::Note(std::string path, const platform::EntryIdentity& identity,
                                                const Entry* parent)
{
    return *m_folders.insert_or_assign(std::move(path), Folder{identity, parent}).first;
}

std::string ListedFolders::Changed(const std::string& path) const
{
    // Its folder, then each folder it was listed in, up to the one the job names.
    const auto listed = m_folders.find(platform::FolderOf(path));
    for (const Entry* folder = listed == m_folders.end() ? nullptr : &*listed; folder; folder = folder->second.parent) {
        if (!platform::IdentityOf(folder->first).SameEntry(folder->second.identity))
            return "its folder " + folder->first + " is no longer the folder that was listed (moved, or replaced by a link)";
    }
    return {};
}

FileReport FolderFailure(const std::string& folder, platform::DWORD error)
{
    FileReport failure;
    failure.path = failure.foundPath = folder;
    failure.fate = FileFate::Failed;
    NoteFailure(failure, FailedEntry::Folder, folder, platform::ErrorText(error));
    return failure;
}
