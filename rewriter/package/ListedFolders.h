// The folders the scan listed, what each was then, and the folder it was listed in: whether a
// path still leads into them is asked before each step that writes or removes through it.
#pragma once

#include "platform/platform.h"
#include "rewriter/report/JobReport.h"

#include <string>
#include <unordered_map>

class ListedFolders {
public:
    struct Folder;
    // A map's entries stay where they are as it grows: the folders below point at their parent.
    using Entry = std::pair<const std::string, Folder>;
    struct Folder {
        platform::EntryIdentity identity;
        const Entry* parent = nullptr;  // none for the folder the job names
    };

    // Notes a folder as the paths of its entries name it (without a last separator), what it is
    // now, and the folder it was listed in; its entry, for the folders below it.
    const Entry& Note(std::string path, const platform::EntryIdentity& identity, const Entry* parent);
    // Why the folders from the scan's root down to path's folder are no longer the ones the scan
    // listed (one was moved, or a link put in its place); empty while they are.
    std::string Changed(const std::string& path) const;

private:
    std::unordered_map<std::string, Folder> m_folders;
};

// A folder at which the job failed (it could not be listed, or flushed), as an entry of the report.
FileReport FolderFailure(const std::string& folder, platform::DWORD error);
