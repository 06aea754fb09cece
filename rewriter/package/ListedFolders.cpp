// The folders the scan listed, whether a path still leads into them, and each held open.
#include "rewriter/package/ListedFolders.h"

const ListedFolders::Entry& ListedFolders::Note(std::string path, Handle handle, std::string name, const Entry* parent)
{
    Folder folder{handle ? handle->Identity() : platform::EntryIdentity(), parent, std::move(name), nullptr};
    // The named folder is always held; those below while there is room.
    if (handle && (!parent || m_held < m_holdAtMost)) {
        folder.held = std::move(handle);
        if (parent) ++m_held;
    }
    return *m_folders.insert_or_assign(std::move(path), std::move(folder)).first;
}

std::string ListedFolders::Changed(const std::string& path) const
{
    // Its folder, then each folder it was listed in, up to the one the job names.
    const auto listed = m_folders.find(platform::FolderOf(path));
    for (const Entry* folder = listed == m_folders.end() ? nullptr : &*listed; folder; folder = folder->second.parent) {
        if (!platform::IdentityOf(folder->first).SameEntry(folder->second.identity)) return FolderMovedReason(folder->first);
    }
    return {};
}

ListedFolders::Handle ListedFolders::Open(const std::string& path, std::string* why) const
{
    const auto listed = m_folders.find(platform::FolderOf(path));
    if (listed == m_folders.end()) {
        *why = platform::ErrorText(platform::kErrorFolderMoved);
        return nullptr;
    }
    if (listed->second.held) return listed->second.held;
    const std::lock_guard<std::mutex> lock(m_mutex);
    return OpenEntry(*listed, why);
}

ListedFolders::Handle ListedFolders::OpenEntry(const Entry& entry, std::string* why) const
{
    const Folder& folder = entry.second;
    if (folder.held) return folder.held;
    const auto reopened = m_reopened.find(&entry);
    if (reopened != m_reopened.end()) return reopened->second;
    // Every folder below the named one has a parent; the named one is held.
    const Handle parent = folder.parent ? OpenEntry(*folder.parent, why) : nullptr;
    if (!parent) return nullptr;
    auto handle = std::make_shared<platform::FolderHandle>();
    if (!handle->OpenIn(*parent, folder.name, entry.first)) {
        const platform::DWORD error = platform::GetLastError();
        const bool moved = error == platform::kErrorFolderMoved || platform::IsNotFoundError(error);
        *why = moved ? FolderMovedReason(entry.first)
                     : "its folder " + entry.first + " cannot be opened: " + platform::ErrorText(error);
        return nullptr;
    }
    // Another folder where it was (one moved there, or one made anew).
    if (!handle->Identity().SameEntry(folder.identity)) {
        *why = FolderMovedReason(entry.first);
        return nullptr;
    }
    // Kept for the files after it, as many as held from the scan; the first kept goes first (a
    // file still at work in it holds it until it is done).
    if (m_reopenedOrder.size() >= m_holdAtMost) {
        m_reopened.erase(m_reopenedOrder.front());
        m_reopenedOrder.pop_front();
    }
    m_reopenedOrder.push_back(&entry);
    return m_reopened.emplace(&entry, std::move(handle)).first->second;
}

std::string FolderMovedReason(const std::string& folder)
{
    return "its folder " + folder + " is no longer the folder that was listed (moved, or replaced by a link)";
}

FileReport FolderFailure(const std::string& folder, platform::DWORD error)
{
    FileReport failure;
    failure.path = failure.foundPath = folder;
    failure.fate = FileFate::Failed;
    NoteFailure(failure, FailedEntry::Folder, folder, platform::ErrorText(error));
    return failure;
}
