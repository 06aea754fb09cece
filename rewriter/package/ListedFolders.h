// The folders the scan listed, what each was then, and the folder it was listed in: whether a
// path still leads into them is asked before each step that writes or removes through it, and
// every such step is made in the folder held open (platform::FolderHandle), never through a
// path that another program may have made lead elsewhere.
#pragma once

#include "platform/FolderHandle.h"
#include "platform/platform.h"
#include "rewriter/report/JobReport.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class ListedFolders {
public:
    struct Folder;
    // A map's entries stay where they are as it grows: the folders below point at their parent.
    using Entry = std::pair<const std::string, Folder>;
    using Handle = std::shared_ptr<const platform::FolderHandle>;
    struct Folder {
        platform::EntryIdentity identity;
        const Entry* parent = nullptr;  // none for the folder the job names
        std::string name;               // its name in its parent
        Handle held;                    // held from the scan on, while few enough are
    };

    // How many folders' handles are kept from the scan on, and how many of those opened again
    // afterwards (the folder the job names is always held): a job holds no more folders open
    // than its batches hold files.
    void HoldAtMost(std::size_t count) { m_holdAtMost = count == 0 ? 1 : count; }

    // Notes a folder, open as handle, as the paths of its entries name it (without a last
    // separator), what it is, its name in the folder it was listed in, and that folder's entry;
    // its entry, for the folders below it.
    const Entry& Note(std::string path, Handle handle, std::string name, const Entry* parent);
    // Why the folders from the scan's root down to path's folder are no longer the ones the scan
    // listed (one was moved, or a link put in its place); empty while they are.
    std::string Changed(const std::string& path) const;
    // The folder of path (a file's path), held: the very folder the scan listed, wherever it is
    // now. Opened again from the folder it was listed in where it is not held, as itself (a link
    // put in its place is not followed) and only when it is still the folder listed. Null when it
    // cannot be had; *why then tells the reason (the folder that moved, or the system's).
    Handle Open(const std::string& path, std::string* why) const;

private:
    Handle OpenEntry(const Entry& entry, std::string* why) const;

    std::unordered_map<std::string, Folder> m_folders;
    std::size_t m_holdAtMost = 1;
    std::size_t m_held = 0;
    // The folders opened again after the scan, the first opened going first.
    mutable std::mutex m_mutex;
    mutable std::unordered_map<const Entry*, Handle> m_reopened;
    mutable std::deque<const Entry*> m_reopenedOrder;
};

// The reason given for a file whose folder is no longer the one the scan listed.
std::string FolderMovedReason(const std::string& folder);

// A folder at which the job failed (it could not be listed, or flushed), as an entry of the report.
FileReport FolderFailure(const std::string& folder, platform::DWORD error);
