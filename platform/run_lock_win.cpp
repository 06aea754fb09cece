// One run per folder on Windows: a named mutex of the folder's identity, which the system
// destroys with the last handle to it, when its run ends however it ends. No folder can be
// locked as a file can (LockFileEx takes no folder), and a lock file would be written into the
// user's package.
#include "platform.h"
#include "platform_internal.h"

#include <windows.h>

#include <cstdio>

namespace platform {

namespace {

// A hash of the folder's final path (FNV-1a over its UTF-16 text), the volume by its GUID where
// it has one: one folder has one final path, whatever path names it. Wine gives every file system
// of a kind one volume serial number (every tmpfs 0) and an inode number as the file index, so
// that /dev/shm and a tmpfs mounted elsewhere, both the root of theirs, have one serial number
// and one index: the path tells them apart. 0 when the system gives no final path.
unsigned long long FinalPathHash(const std::string& folder)
{
    const HANDLE h = OpenEntryToLook(folder, true);
    if (h == INVALID_HANDLE_VALUE) return 0;
    WCHAR path[1024];
    ::DWORD length = ::GetFinalPathNameByHandleW(h, path, ARRAYSIZE(path), VOLUME_NAME_GUID);
    if (length == 0 || length >= ARRAYSIZE(path)) length = ::GetFinalPathNameByHandleW(h, path, ARRAYSIZE(path), VOLUME_NAME_DOS);
    ::CloseHandle(h);
    if (length == 0 || length >= ARRAYSIZE(path)) return 0;
    unsigned long long hash = 14695981039346656037ULL;
    for (::DWORD i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned long long>(path[i]);
        hash *= 1099511628211ULL;
    }
    return hash;
}

// The mutex's name: the folder's volume serial number and file index, and the hash of its final
// path, so that every path to the folder (another spelling, a link to it) names one lock, and
// no other folder's. Empty when the folder has none.
std::string LockName(const std::string& folder)
{
    const EntryIdentity identity = IdentityOf(folder, true);
    if (!identity.known) return {};
    const ::DWORD error = ::GetLastError();
    const unsigned long long path = FinalPathHash(folder);
    ::SetLastError(error);
    char name[96];
    std::snprintf(name, sizeof name, "Global\\TESSALY.folder.%llx.%llx.%llx", identity.volume, identity.index, path);
    return name;
}

}  // namespace

FolderLock::Result FolderLock::Take(const std::string& folder)
{
    Release();
    const std::string name = LockName(folder);
    if (name.empty()) return Result::Failed;
    const HANDLE h = ::CreateMutexA(nullptr, FALSE, name.c_str());
    if (h == nullptr) {
        // A mutex of that name made by another user is refused to this one: another run's.
        return ::GetLastError() == ERROR_ACCESS_DENIED ? Result::Held : Result::Failed;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(h);
        return Result::Held;
    }
    m_handle = h;
    return Result::Taken;
}

void FolderLock::Release()
{
    if (m_handle != nullptr) ::CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

bool FolderLock::HeldByAnotherRun(const std::string& folder)
{
    const ::DWORD error = ::GetLastError();
    const std::string name = LockName(folder);
    bool held = false;
    if (!name.empty()) {
        const HANDLE h = ::OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
        held = h != nullptr || ::GetLastError() == ERROR_ACCESS_DENIED;
        if (h != nullptr) ::CloseHandle(h);
    }
    ::SetLastError(error);
    return held;
}

}  // namespace platform
