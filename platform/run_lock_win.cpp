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

// The mutex's name: the folder's volume serial number and file index, so that every path to
// the folder (another spelling, a link to it) names one lock. Empty when the folder has none.
std::string LockName(const std::string& folder)
{
    const EntryIdentity identity = IdentityOf(folder, true);
    if (!identity.known) return {};
    char name[96];
    std::snprintf(name, sizeof name, "Global\\TESSALY.folder.%llx.%llx", identity.volume, identity.index);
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
