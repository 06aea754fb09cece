// A folder held open, and the file operations made in it through the open folder rather than
// through its path: a name in it always leads into this very folder, wherever the folder is
// now and whatever another program has put under its old path (a link to another folder among
// them).
//
// POSIX: a descriptor of the folder (O_DIRECTORY), and every operation relative to it (openat,
// renameat, unlinkat, fstatat, fsync of the descriptor). Windows: a handle of the folder
// (FILE_FLAG_BACKUP_SEMANTICS) opened without FILE_SHARE_DELETE, so that no other program can
// rename it away or delete it while it is held; a new file made relative to that handle, and
// each file checked by the final path of its handle against the folder's before anything is
// read from it, written to it or put in place. (Under Wine a program of the host renames a held
// folder all the same, and Wine makes names relative to a folder's handle by the folder's path.)
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>

namespace platform {

// The last error of an operation in a held folder that found its path leading elsewhere (the
// folder was moved, or a link put in its place): nothing was written there.
extern const DWORD kErrorFolderMoved;

class FolderHandle {
public:
    FolderHandle() = default;
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // The folder at path, every link on the way and at its end followed (the folder a job is
    // named may be a link). False, with the last error, when it cannot be opened.
    bool Open(const std::string& path);
    // The folder name inside parent, as itself: a link, junction or other reparse point of that
    // name is never followed (false, with kErrorFolderMoved). path: how the job names the folder.
    bool OpenIn(const FolderHandle& parent, const std::string& name, const std::string& path);

    bool IsOpen() const;
    // How the job names the folder (the folder part of the paths of its entries).
    const std::string& Path() const { return m_path; }
    // The open folder itself, wherever it is now.
    EntryIdentity Identity() const;
    // The entry of the file named by path (a path in this folder: only its name counts) as
    // itself, or the entry it leads to with followLink; known is false when there is none.
    EntryIdentity IdentityIn(const std::string& path, bool followLink = false) const;
    // The entry named by path as itself, known only while it is an entry of this very folder: a
    // file the job made in it, looked at before it takes another's place. POSIX takes the name in
    // the folder itself; Windows opens the path, and one found elsewhere by its final path (a
    // folder of that path moved under Wine) gives none, with kErrorFolderMoved.
    EntryIdentity HeldEntryIdentity(const std::string& path) const;
    // Removes the file named by path (only its name counts) from this folder; never a folder.
    bool Remove(const std::string& path) const;
    // Puts the folder's names on stable storage (POSIX fsync; Windows writes each replacement
    // through as it is made, see PutInPlace).
    bool Flush() const;

private:
    friend class File;
    friend PutInPlaceResult PutInPlace(const FolderHandle& folder, const std::string& temporary, const std::string& path,
                                       const std::string& renamedPath, FileHold& original, const EntryIdentity& read,
                                       const EntryIdentity& nameNow);
    friend FindHandle FindFirstFileIn(const FolderHandle& folder, const char* pattern, FindData* data);
#ifdef _WIN32
    // Whether the open file is an entry of this folder, by the final paths of both; *named, when
    // given, whether its final path ends in name (the file is then that very entry, no link).
    bool Holds(void* file, const std::string* name = nullptr, bool* named = nullptr) const;
    void* m_handle = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));  // INVALID_HANDLE_VALUE
    // The folder's final path as the system gives it for the handle (GetFinalPathNameByHandleW).
    std::wstring m_finalPath;
    // The serial number of the folder's volume, the volume of each of its entries too: asked of
    // the handle once as it is opened (it is dear, see IdentityOf), not known if the system gave
    // none then.
    unsigned long long m_volume = 0;
    bool m_volumeKnown = false;
#else
    int m_fd = -1;
#endif
    std::string m_path;
};

// PutInPlace in a held folder: the names of temporary, path and renamedPath are taken in it. The
// file is held since it was read (original; its identity then: read), and looked at before and
// after the step as platform.h tells of the last moments. The caller has looked right before:
// temporary found as this folder's own entry (HeldEntryIdentity) and then what path's name led
// to (nameNow: as itself, a link listed as one followed). Windows takes both looks as made, as
// each look by path is dear under Wine; POSIX looks in the held folder again, where it is cheap.
PutInPlaceResult PutInPlace(const FolderHandle& folder, const std::string& temporary, const std::string& path,
                            const std::string& renamedPath, FileHold& original, const EntryIdentity& read,
                            const EntryIdentity& nameNow);

// FindFirstFileA over the entries of a held folder that the last component of pattern names
// (pattern: the folder's path, a separator and the name pattern, as for FindFirstFileA).
FindHandle FindFirstFileIn(const FolderHandle& folder, const char* pattern, FindData* data);

}  // namespace platform
