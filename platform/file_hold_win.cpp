// The hold on a file being rewritten, on Windows: a second handle that shares the file for
// reading and deletion only, so that another program's opening of it to write is refused from
// the file's reading to its replacement, and the replacement that looks at the held file once
// more after its step.
#include "platform.h"
#include "platform_internal.h"

#include <windows.h>

namespace platform {

FileHold::FileHold(FileHold&& other) noexcept : m_handle(other.m_handle)
{
    other.m_handle = nullptr;
}

FileHold& FileHold::operator=(FileHold&& other) noexcept
{
    if (this != &other) {
        Release();
        m_handle = other.m_handle;
        other.m_handle = nullptr;
    }
    return *this;
}

bool FileHold::IsHeld() const
{
    return m_handle != nullptr;
}

bool FileHold::OpenedToWrite() const
{
    return false;
}

EntryIdentity FileHold::Identity() const
{
    if (m_handle == nullptr) return {};
    return HandleIdentity(m_handle);
}

void FileHold::Release()
{
    if (m_handle != nullptr) ::CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

FileHold File::Hold() const
{
    FileHold hold;
    if (!IsOpen()) return hold;
    // Another handle on the same file, whatever its name leads to now. Deletion is shared, so
    // that the rewrite can take its place.
    const HANDLE h = ::ReOpenFile(m_handle, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, 0);
    if (h != INVALID_HANDLE_VALUE) hold.m_handle = h;
    return hold;
}

PutInPlaceResult ReplaceHeld(const std::string& temporary, const std::string& original, FileHold& hold,
                            const EntryIdentity& read)
{
    // The name must still lead to the file held: another program may have moved a file over it,
    // which deletion shared with it allows.
    if (hold.IsHeld() && !IdentityOf(original, true).SameEntry(hold.Identity())) return PutInPlaceResult::Changed;
    constexpr ::DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (!::MoveFileExA(temporary.c_str(), original.c_str(), kFlags)) {
        // A file system that replaces no file open elsewhere, even with deletion shared: the hold
        // goes first, for the one step.
        const ::DWORD error = ::GetLastError();
        if (!hold.IsHeld() || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) return PutInPlaceResult::NothingChanged;
        hold.Release();
        if (!::MoveFileExA(temporary.c_str(), original.c_str(), kFlags)) return PutInPlaceResult::NothingChanged;
    }
    // No other program could write to it; its times and attributes it could still set.
    if (hold.IsHeld() && !hold.Identity().SameBytesAndAccess(read)) return PutInPlaceResult::ChangedReplaced;
    return PutInPlaceResult::Done;
}

bool ReplacedKept(const FileHold&)
{
    return false;
}

bool ReplacedUnchanged(const FileHold&, const EntryIdentity&)
{
    return false;
}

bool DropReplaced(FileHold&)
{
    return true;
}

bool TakeBack(FileHold&, const std::string&, const std::string&)
{
    return false;
}

}  // namespace platform
