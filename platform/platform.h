// The handful of kernel calls the rewrite core needs, behind one neutral header.
//
// On Windows these forward to the real calls. On POSIX they are our own, with the behaviour
// of the Windows file system the core was made for: every path component is looked up
// ignoring the case of ASCII letters (an exact match wins), a rename never overwrites, and
// a path of 260 bytes or more is refused as the ANSI calls refuse it. File::CreateNew and
// PutInPlace, which the rewrite uses on names exactly as the folder scan found them, take the
// entry's own name exactly (only its folders are looked up ignoring case): a name that
// differs only in case is another file there.
//
// No <windows.h> here: the core includes this header on every platform. What tests put in the
// place of the system (another program file, another lead-byte rule, a failing file operation)
// is in TestSeams.h, which the program itself never includes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Spelled exactly as <windows.h> spells it, so either may come first.
#ifndef FILE_ATTRIBUTE_DIRECTORY
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#endif
#ifndef FILE_ATTRIBUTE_REPARSE_POINT
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#endif

namespace platform {

using DWORD = std::uint32_t;

class FolderHandle;  // FolderHandle.h

// A fixed path buffer holds 260 bytes, the terminator included.
constexpr DWORD kMaxPath = 260;

// The separator the core writes between a folder and a name, and the test for one.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif
bool IsPathSeparator(char c);

// The offset just past the last separator of path, 0 when it has none. Each double-byte
// character of the ANSI code page is stepped over whole, so a second byte with a backslash's
// code separates nothing.
std::size_t FileNameOffset(std::string_view path);

// path without the separators it ends in, its double-byte characters stepped over whole (a
// folder whose name ends in one whose second byte has a backslash's code keeps all of it). A
// root keeps its separator: "/" stays, and on Windows so do "\" and "C:\" (a drive's root).
std::string WithoutTrailingSeparators(std::string_view path);

// The folder of a file's path: what stands before its name, without the separators between
// them ("a/b" for "a/b/c.inf", "a" for "a//c.inf"), a root kept whole ("/" for "/c.inf"; on
// Windows "C:\" for "C:\c.inf", and "C:" for "C:c.inf"), "." for a bare name.
std::string FolderOf(std::string_view path);

// ---- Folder enumeration -------------------------------------------------------------

struct FindData {
    DWORD dwFileAttributes = 0;
    char cFileName[kMaxPath] = {};
    // Windows lists names as the system stores them, in UTF-16; a name that the ANSI code page
    // cannot spell (every character converted and back, no stand-in) has no ANSI name that
    // opens the entry. Such a name is false here, and cFileName shows it: its characters in the
    // code page, each one the code page lacks as <U+XXXX> ("<U+00FC>ber.inf"), a name that
    // Windows allows no file to have, so it opens nothing. On POSIX always true.
    bool nameSpelled = true;
};

using FindHandle = void*;
extern const FindHandle INVALID_FIND_HANDLE;

FindHandle FindFirstFileA(const char* pattern, FindData* data);
bool FindNextFileA(FindHandle handle, FindData* data);
bool FindClose(FindHandle handle);

// The full, normalised form of a path (relative paths against the current folder).
std::string GetFullPathNameA(const std::string& path);

// The full path of an existing folder as the system finds it, every link on the way followed:
// on POSIX the canonical path ("link/../sub" is the sub beside the link's target); on Windows,
// which folds ".." before it follows anything, the full path. The path itself when it names
// nothing.
std::string GetRealFolderPath(const std::string& path);

// While one of these lives, what the layer asks the system of a folder once is kept: one lives
// for each job; they may overlap (one cache for all).
//
// POSIX: the case-insensitive lookups list each folder once, not each time a name is not there
// exactly: a job asks for many absent names in one folder (the catalog beside each file, each
// temporary name), and a folder of 20,000 files listed for each of them makes the job
// quadratic. The names that this process creates, renames and removes through this layer are
// kept up to date in the listing; a name the listing offers is looked at before it is given
// out, so one that another program removed is never reported. What another program adds after
// the listing is found when spelled exactly, not as a case variant.
//
// Windows, whose own lookup ignores case: the serial number of the volume each folder's entries
// are on, asked once per folder (IdentityOf). An entry in a folder is on the folder's volume;
// another volume comes only through a link or a mount point, which IdentityOf shows as itself.
class FolderCache {
public:
    FolderCache();
    ~FolderCache();
    FolderCache(const FolderCache&) = delete;
    FolderCache& operator=(const FolderCache&) = delete;
};

// ---- Program file and file replacement ------------------------------------------------

// module must be null (the running program). Returns the number of bytes copied, without
// the terminator. A name that does not fit is cut to size - 1 bytes and terminated, and the
// result is size with the last error kErrorInsufficientBuffer, as Windows does; 0 when the
// call failed (the last error tells why).
DWORD GetModuleFileNameA(void* module, char* buffer, DWORD size);
// The last error of a name that did not fit its buffer.
extern const DWORD kErrorInsufficientBuffer;

// The running program's file name as a kMaxPath buffer takes it, and whether it is whole.
struct ProgramFile {
    enum class State {
        Whole,
        Cut,     // longer than the buffer: name is its beginning
        Failed,  // the system gave no name: error tells why (0: it did not say)
    };
    State state = State::Failed;
    std::string name;
    DWORD error = 0;
};
ProgramFile RunningProgramFile();

bool DeleteFileA(const char* path);

// Puts a complete temporary file in the place of the file at path, then gives it the name of
// renamedPath. path is the file's name as it is stored (as the folder scan found it); the
// temporary file and renamedPath lie in path's folder, and only their names count. original
// holds the file that was read, read its identity then.
//
// The temporary file replaces the file under path's own name in one step, so there is no
// moment without the file, nor two of them (Windows: MoveFileExA with MOVEFILE_REPLACE_EXISTING;
// POSIX: the two names exchanged, then the original's removed, or else rename). The rename to
// renamedPath never overwrites: when that name belongs to another entry (a file whose name
// differs only in case), the rewrite stays under path's name.
//
// The last moments: a file that another program opened to write since it was held (POSIX, where
// the system granted the hold's lease), or that is no longer the file held, is not replaced.
// Where the names were exchanged the held file is kept for a last look (ReplacedKept below);
// after a rename or on Windows it is looked at right after the step, and a change then told.
enum class PutInPlaceResult {
    Done,            // in place, named as renamedPath spells it
    NothingChanged,  // the file is as it was; the temporary file is still there
    NameTaken,       // in place under path's name: renamedPath names another entry, left as it is
    NameKept,        // in place under path's name: the rename to renamedPath failed otherwise
    Changed,         // changed by another program at the last moment: the file is as that program
                     // left it, the temporary file is still there
    ChangedReplaced, // changed by another program as it was replaced, which could not be undone:
                     // the rewrite is in place, the file that program changed is gone
};
class FileHold;
struct EntryIdentity;
// Without a hold (see the FolderHandle's PutInPlace, which the job uses): nothing is looked at
// before or after the step.
PutInPlaceResult PutInPlace(const std::string& temporary, const std::string& path, const std::string& renamedPath);

// Where PutInPlace exchanged the names (POSIX), the file it replaced stays under the temporary
// file's name until the job has looked at it a last time, once its batch is replaced: so that a
// change that another program began before the exchange and made after the look behind it can
// still be undone. Windows, and a rename, keep none.
bool ReplacedKept(const FileHold& original);
// Whether the file kept is still the file read, as it was read: not opened to write, the same
// bytes and access, under the temporary file's name.
bool ReplacedUnchanged(const FileHold& original, const EntryIdentity& read);
// Removes the file kept (false when it stays: the last error says why).
bool DropReplaced(FileHold& original);
// Undoes the replacement: the file kept takes the place of the rewrite, now at `at`, under path
// (the names exchanged again, then at renamed to path where they differ); the rewrite is then
// the temporary file again. False when it could not be done.
bool TakeBack(FileHold& original, const std::string& at, const std::string& path);

// Puts the names in folder on stable storage, so that files replaced or renamed there keep
// their new names after a power loss. POSIX: fsync of the folder. Windows: nothing to do, as
// PutInPlace writes the replacement through before it returns (MOVEFILE_WRITE_THROUGH).
bool FlushFolder(const std::string& folder);

// ---- Identity of an entry ------------------------------------------------------------------
//
// Which file or folder a name stood for, and in what state, so that the job can tell before
// each step that a name still leads where the scan saw it, and that a file it read is unchanged:
// on POSIX the device and inode, on Windows the volume serial number and file index.

struct EntryIdentity {
    bool known = false;
    bool isLink = false;    // a symbolic link, a junction or another reparse point
    bool isFolder = false;
    unsigned long long volume = 0, index = 0;
    unsigned long long size = 0, writeTime = 0;  // writeTime: in the system's own unit
    // When the file last changed in any way, its bytes, its mode, its owner or its names (POSIX
    // ctime, Windows ChangeTime): no program sets it back, as a copy that keeps the last write
    // time (cp -p, rsync -t, tar) sets that one. 0 where the system does not tell it.
    unsigned long long changeTime = 0;
    unsigned long long links = 0;  // names the file has (hard links)
    // POSIX: the process's user owns it. Windows, where a file's owner is a security descriptor's
    // matter: not asked, always true.
    bool ownedByUser = false;
    // Who may do what with it: POSIX its mode, owner and group; Windows its attributes.
    unsigned long long access = 0;

    // The same entry: the same file or folder, not a link put in its place.
    bool SameEntry(const EntryIdentity& other) const
    {
        return known && other.known && volume == other.volume && index == other.index && isLink == other.isLink &&
               isFolder == other.isFolder;
    }
    // The same entry, and as it was: the same size, last write time and change time.
    bool SameContent(const EntryIdentity& other) const
    {
        return SameEntry(other) && size == other.size && writeTime == other.writeTime && changeTime == other.changeTime;
    }
    // The same file, as it was but for its change time and names: what a replacement, which
    // itself sets the change time of the file it replaces, can still compare.
    bool SameBytesAndAccess(const EntryIdentity& other) const
    {
        return known && other.known && volume == other.volume && index == other.index && size == other.size &&
               writeTime == other.writeTime && access == other.access;
    }
};

// The entry at path itself (a link at the end is not followed, unless followLink: then the
// entry it leads to); known is false when there is none (the last error says why).
EntryIdentity IdentityOf(const std::string& path, bool followLink = false);

// ---- One run per folder ------------------------------------------------------------------
//
// The lock a run of the program holds on the folder it names for as long as its job runs, so
// that no second run works in that folder, nor in a folder inside or around it, at the same
// time. The system lets go of it when the process ends, however it ends: a run that was killed
// blocks nobody. POSIX: flock on the folder itself (on one machine; nothing is written).
// Windows: a named mutex of the folder's volume serial number and file index (on one
// machine, whatever path names the folder; nothing is written into the folder).
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock() { Release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    enum class Result {
        Taken,  // held now, until Release or the end of the object
        Held,   // another run holds it (or is looking at it this very moment)
        Failed, // the folder cannot be opened, or the lock made (the last error says why)
    };
    Result Take(const std::string& folder);
    void Release();

    // Whether another run holds the lock of folder now; false also when that cannot be told (a
    // folder this process may not open). A run that has taken its own lock and then finds no
    // other run's lock above or below its folder can be sure of it: of two runs that start at
    // once in folders inside one another, at least one finds the other's.
    static bool HeldByAnotherRun(const std::string& folder);

private:
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

// ---- Code page --------------------------------------------------------------------------

// True when c is the first byte of a double-byte character of the ANSI code page. POSIX file
// names are UTF-8, where no byte leads a double-byte character.
bool IsDBCSLeadByte(unsigned char c);

// Converts text of the ANSI code page to UTF-16 code units, appending them to out. A byte
// sequence that is no character of the code page becomes U+FFFD. Unless final, a character
// cut at the end of text is left unconverted; returns the number of bytes consumed.
std::size_t AnsiToUtf16(const char* text, std::size_t size, bool final, std::u16string& out);

// UTF-16 code units to text of the ANSI code page, appended to out; false when a character has
// no form of its own there (no stand-in, no look-alike taken): out then holds nothing of it.
bool Utf16ToAnsi(const std::u16string& text, std::string& out);

// The ANSI code page's number (65001 for UTF-8, as on POSIX, where names and data are UTF-8).
unsigned AnsiCodePage();
inline constexpr unsigned kUtf8CodePage = 65001;

// ---- Binary file access ---------------------------------------------------------------
//
// The core reads and writes bytes and applies its own line rules, so the result is the same
// on every platform. A File owns its handle and closes it when it goes out of scope.

// A second handle on an open file that keeps the file in being, and keeps watch on it until its
// replacement. A file's space is given back by whoever lets go of it last, after its last name
// is gone, which on some file systems waits for the disk (ext4 with online discard): the job
// holds each file it replaces until the replacement is done, and then lets go of many at once,
// from several threads. Another program's write while the file is held is not lost: on Windows
// the hold shares the file for reading and deletion only, so that another program's opening to
// write is refused; on Linux it takes a read lease where the system grants one (the file's owner
// or a process with CAP_LEASE, no other program having it open to write), which another
// program's opening to write or truncation breaks. The lease is let go of at once (the opener
// waits for no more than that), and the break remembered.
class FileHold {
public:
    FileHold() = default;
    ~FileHold() { Release(); }
    FileHold(FileHold&& other) noexcept;
    FileHold& operator=(FileHold&& other) noexcept;
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

    bool IsHeld() const;
    // Whether another program opened the file to write since the hold was taken, as far as the
    // system tells: on Linux its lease broken (never where none was granted); on Windows false,
    // as the hold refuses such an opening.
    bool OpenedToWrite() const;
    // The held file's identity now (known is false for an empty hold).
    EntryIdentity Identity() const;
    void Release();

private:
    friend class File;
#ifdef _WIN32
    friend PutInPlaceResult ReplaceHeld(const std::string&, const std::string&, FileHold&, const EntryIdentity&,
                                        const EntryIdentity*);
#else
    friend PutInPlaceResult ReplaceHeld(int, const std::string&, const std::string&, const std::string&, FileHold&,
                                        const EntryIdentity&);
#endif
    friend bool ReplacedKept(const FileHold&);
    friend bool ReplacedUnchanged(const FileHold&, const EntryIdentity&);
    friend bool DropReplaced(FileHold&);
    friend bool TakeBack(FileHold&, const std::string&, const std::string&);
#ifdef _WIN32
    void* m_handle = nullptr;
    // The serial number of the held file's volume, had from the file it was taken of: the one
    // dear question of its identity (see File::m_volume), asked once if that file had none.
    mutable unsigned long long m_volume = 0;
    mutable bool m_volumeKnown = false;
#else
    int m_fd = -1;
    bool m_leased = false;
    // After an exchange (see ReplacedKept): the held folder's descriptor (the folder's own
    // handle holds it through the batch), the name the file sits under there, and its change
    // time right after the exchange.
    int m_keptIn = -1;
    std::string m_keptAs, m_keptPath;
    unsigned long long m_changedAt = 0;
#endif
};

class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing regular file for reading. Fails for a folder or a missing file.
    bool OpenRead(const std::string& path);
    // The same in a held folder: only path's name counts, looked up in that folder (a link of
    // that name is followed). Windows looks at the file's final path: one found elsewhere than in
    // the folder is refused (kErrorFolderMoved), unless throughLink (the entry is a link that the
    // folder's listing showed, read through wherever it leads).
    bool OpenRead(const FolderHandle& folder, const std::string& path, bool throughLink = false);
    // Whether that opening is known to have found the very entry of its name in the held folder,
    // no link between (Windows: the file's final path is the folder's and the name's). False
    // where it is not known: POSIX asks the folder instead, which costs it little.
    bool OpenedAsItsEntry() const;
    // Creates a file for writing, or empties an existing one of that name.
    bool Create(const std::string& path);
    // Creates a new file for writing under exactly this name. An entry already there is never
    // opened, followed or emptied: a file, a folder or a link of that name (dangling or not)
    // gives NameTaken. The new file takes the access of like, an open file: on POSIX its
    // permission bits and, where the process may, its owner and group; on Windows its hidden
    // and system attributes (read-only is not taken: the file is written and may be removed).
    enum class CreateResult { Created, NameTaken, Failed };
    CreateResult CreateNew(const std::string& path, const File& like);
    // The same in a held folder: only path's name counts, created in that folder.
    CreateResult CreateNew(const FolderHandle& folder, const std::string& path, const File& like);

    bool IsOpen() const { return m_handle != kClosed; }
    // The file's size in bytes, -1 when it cannot be told.
    long long Size() const;
    // Bytes read, 0 at the end of the file, -1 on an error.
    std::ptrdiff_t Read(void* buffer, std::size_t size);
    bool Write(const void* data, std::size_t size);
    // Back to the first byte (reading).
    bool Rewind();
    // Starts writing what was written to the disk and returns at once (Linux:
    // sync_file_range; elsewhere nothing). Only a head start for Flush, which many files can
    // then wait for together: it promises nothing, and a failure is left for Flush to tell.
    void StartFlush();
    // Puts what was written on stable storage.
    bool Flush();
    bool Close();
    // A hold on this file, opened to read (an empty one when the system refuses it).
    FileHold Hold() const;
    // The open file's identity (known is false when the system cannot tell it).
    EntryIdentity OpenIdentity() const;

private:
#ifdef _WIN32
    // CreateNew in folder, or by path alone when it is null.
    CreateResult CreateNewIn(const FolderHandle* folder, const std::string& path, const File& like);
    // The serial number of the open file's volume: known from the held folder once the file is
    // found to be one of its entries, else asked of the file once (under Wine a request to the
    // mount manager, about 0.3 ms) and remembered, as an open file does not change volumes.
    bool Volume(unsigned long long* serial) const;
    mutable unsigned long long m_volume = 0;
    mutable bool m_volumeKnown = false;
    bool m_asItsEntry = false;
    using Handle = void*;
#else
    using Handle = int;
#endif
    static const Handle kClosed;
    Handle m_handle = kClosed;
    std::string m_path;
#ifndef _WIN32
    // What OpenRead found of the file (its mode, owner and group), for a CreateNew like it.
    struct Identity {
        bool known = false;
        unsigned mode = 0, owner = 0, group = 0;
        // Its extended attributes, its access control list among them
        // (system.posix_acl_access), as name and value.
        std::vector<std::pair<std::string, std::string>> attributes;
    };
    Identity m_identity;
    // For a file made by CreateNew: the owner, mode and extended attributes it takes once it is
    // written (see GiveAccess), owner-only until then.
    Identity m_access;
    void GiveAccess();
    // Takes fd, opened for reading path, when it is a regular file (closed otherwise, the last
    // error telling why); false for a descriptor that is none.
    bool Adopt(int fd, const std::string& path);
    // Whether a file like like can be created at path, and what like is (for AdoptNew).
    bool CanCreateLike(const std::string& path, const File& like, Identity* original) const;
    // Takes fd, a file just made as created (how the system named it) for path, to become like
    // original.
    CreateResult AdoptNew(int fd, const std::string& created, const std::string& path, const Identity& original,
                          const File& like);
#endif
};

// The first c among the n bytes from p, or null: what memchr gives. The core's text searches
// go through it. The C library of POSIX systems (glibc) looks at many bytes at a time, as fast
// as the processor allows; the C runtime that the Windows build links (msvcrt) is not known to:
// under Wine its memchr looks at one byte at a time, which makes the searches of every byte of
// an INF file (its end, its headers, the mode list) the larger part of a rewrite's work there.
// The Windows build has a search of its own, 64 bytes at a time.
#ifdef _WIN32
const char* FindByte(const char* p, char c, std::size_t n);
#else
inline const char* FindByte(const char* p, char c, std::size_t n)
{
    return static_cast<const char*>(std::memchr(p, c, n));
}
#endif

}  // namespace platform

// ---- Last error ---------------------------------------------------------------------------
//
// Why the last failing call of this layer failed, as the system tells it: GetLastError on
// Windows; errno on POSIX, where the calls above set it wherever the Windows calls would set
// theirs (a path that does not fit, a name that is not there, a folder that cannot be listed,
// a file that cannot be opened, read or written).

namespace platform {

DWORD GetLastError();
void SetLastError(DWORD code);
// The system's text for code, in the ANSI code page, without a line end: FormatMessageA on
// Windows, strerror on POSIX.
std::string ErrorText(DWORD code);
// Whether code says that the named entry, or a folder on its way, does not exist.
bool IsNotFoundError(DWORD code);
// Whether code, the error of a call by path (no handle of the caller's), says that a folder on
// the way changed during the call: under Wine "the handle is invalid" (a folder exchanged with a
// link while the call ran). Never on POSIX, where such a call meets the other folder.
bool IsFolderChangedDuringCallError(DWORD code);
// Whether code says that the volume has no room left (POSIX ENOSPC, Windows a disk full).
bool IsNoSpaceError(DWORD code);
// Whether the ANSI calls take path: it fits a 260-byte buffer with its terminator. When it
// does not, the last error says so, as a refused call would.
bool PathFits(const std::string& path);
// How many files this process may hold open at once: the soft limit of descriptors on POSIX;
// Windows sets none that a job comes near (the largest size_t).
std::size_t OpenFilesAllowed();
// How many processors this process may run on: those of its affinity mask (taskset, a job
// object, a container's CPU set), not all the machine has. At least 1.
std::size_t ProcessorsAllowed();

}  // namespace platform
