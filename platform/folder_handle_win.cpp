// A held folder on Windows: a handle of the folder opened without FILE_SHARE_DELETE, so that no
// other program can rename it away or remove it while the job works in it, and each file the
// job opens, creates or replaces in it checked by the final path of the file's handle against
// the folder's before anything is written or replaced.
#include "FolderHandle.h"

#include "platform_internal.h"

#include <windows.h>

namespace platform {

namespace {

// What a held folder is opened for: its entries and attributes, nothing it could change.
constexpr ::DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Without FILE_SHARE_DELETE: while it is held, the folder cannot be renamed or removed.
constexpr ::DWORD kFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The final path of h as the system gives it ("\\?\C:\pkg\sub"), empty when it gives none.
std::wstring FinalPathOf(HANDLE h)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const ::DWORD n =
            ::GetFinalPathNameByHandleW(h, path.data(), static_cast<::DWORD>(path.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(n + 1);
    }
}

bool SameFinalPath(const std::wstring& a, const std::wstring& b)
{
    return !a.empty() &&
           ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The folder part of a final path.
std::wstring FolderOfFinalPath(const std::wstring& path)
{
    const auto slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

FolderHandle::~FolderHandle()
{
    if (IsOpen()) ::CloseHandle(m_handle);
}

bool FolderHandle::IsOpen() const
{
    return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr;
}

bool FolderHandle::Open(const std::string& path)
{
    if (IsOpen() || PathTooLong(path)) return false;
    const HANDLE h = ::CreateFileA(path.c_str(), kFolderAccess, kFolderSharing, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    m_handle = h;
    m_finalPath = FinalPathOf(h);
    m_volumeKnown = HandleVolume(h, &m_volume);
    m_path = path;
    return true;
}

bool FolderHandle::OpenIn(const FolderHandle& parent, const std::string& name, const std::string& path)
{
    if (IsOpen() || PathTooLong(path)) return false;
    if (!parent.IsOpen()) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    static_cast<void>(name);  // the path names it: the parent is held, so its path leads to it
    // As itself: a junction or another reparse point put in the folder's place is refused.
    const HANDLE h = ::CreateFileA(path.c_str(), kFolderAccess, kFolderSharing, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILE_BASIC_INFO basic;
    const bool folder = ::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) &&
                        (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    const std::wstring finalPath = FinalPathOf(h);
    // Opened through a link all the same (Wine follows a Unix link even when asked not to), it
    // is found elsewhere than in its parent.
    if (!folder || !SameFinalPath(FolderOfFinalPath(finalPath), parent.m_finalPath)) {
        ::CloseHandle(h);
        ::SetLastError(kErrorFolderMoved);
        return false;
    }
    m_handle = h;
    m_finalPath = finalPath;
    m_volumeKnown = HandleVolume(h, &m_volume);
    m_path = path;
    return true;
}

bool FolderHandle::Holds(void* file, const std::string* name, bool* named) const
{
    if (named) *named = false;
    if (!IsOpen()) return false;
    const std::wstring finalPath = FinalPathOf(static_cast<HANDLE>(file));
    if (!SameFinalPath(FolderOfFinalPath(finalPath), m_finalPath)) return false;
    std::wstring wide;
    if (name && named && WideOfAnsi(*name, &wide)) *named = SameFinalPath(finalPath.substr(finalPath.rfind(L'\\') + 1), wide);
    return true;
}

EntryIdentity FolderHandle::IdentityIn(const std::string& path, bool followLink) const
{
    // The folder cannot be renamed while it is held: its path leads to it.
    return IsOpen() ? IdentityOf(path, followLink) : EntryIdentity();
}

EntryIdentity FolderHandle::HeldEntryIdentity(const std::string& path) const
{
    if (!IsOpen() || PathTooLong(path)) return {};
    const HANDLE h = OpenEntryToLook(path, false);
    if (h == INVALID_HANDLE_VALUE) return {};
    const bool here = Holds(h);
    // Found in this folder, it is on the folder's volume.
    const EntryIdentity identity = !here ? EntryIdentity() : m_volumeKnown ? HandleIdentity(h, m_volume) : HandleIdentity(h);
    const ::DWORD error = here ? ::GetLastError() : kErrorFolderMoved;
    ::CloseHandle(h);
    ::SetLastError(error);
    return identity;
}

bool FolderHandle::Remove(const std::string& path) const
{
    if (FaultInjected(FileOp::Delete, path) || PathTooLong(path)) return false;
    // Only an entry of this very folder.
    return HeldEntryIdentity(path).known && ::DeleteFileA(path.c_str()) != FALSE;
}

bool FolderHandle::Flush() const
{
    // PutInPlace has written each replacement through already (MOVEFILE_WRITE_THROUGH); a
    // folder's own flush would need write access to it.
    return !FaultInjected(FileOp::FlushFolder, m_path) && !PathTooLong(m_path);
}

PutInPlaceResult PutInPlace(const FolderHandle& folder, const std::string& temporary, const std::string& path,
                            const std::string& renamedPath, FileHold& original, const EntryIdentity& read,
                            const EntryIdentity& nameNow)
{
    // The caller found the temporary file in the held folder and the name leading to the file
    // read, right before.
    if (!folder.IsOpen()) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return PutInPlaceResult::NothingChanged;
    }
    return PutInPlaceHeld(temporary, path, renamedPath, original, read, &nameNow);
}

FindHandle FindFirstFileIn(const FolderHandle& folder, const char* pattern, FindData* data)
{
    // The folder cannot be renamed while it is held: its path leads to it.
    if (!folder.IsOpen()) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FIND_HANDLE;
    }
    return FindFirstFileA(pattern, data);
}

}  // namespace platform
