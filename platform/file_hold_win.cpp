// The hold on a file being rewritten, on Windows: a second handle that shares the file for
// reading and deletion only, so that another program's opening of it to write is refused from
// the file's reading to its replacement, and the replacement that looks at the held file once
// more after its step.
#include "platform.h"
#include "platform_internal.h"

#include <windows.h>

#include <mutex>
#include <unordered_set>

namespace platform {

namespace {

// The file that path leads to (a link followed). Looked at as itself first: an entry that is no
// link is the file it leads to, and its volume is its folder's, known once per folder, where
// following it would ask the file's volume anew (under Wine a request to the mount manager).
EntryIdentity NameIdentity(const std::string& path)
{
    const EntryIdentity itself = IdentityOf(path, false);
    return itself.known && itself.isLink ? IdentityOf(path, true) : itself;
}

// The volumes (by serial number) whose file system replaced a held file only once the hold was
// let go of (Wine's does): on those the hold goes first for the step, without a move asked in
// vain before it, which costs as much as one made.
class VolumesReplacingNoHeldFile {
public:
    bool Has(unsigned long long volume)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_volumes.count(volume) != 0;
    }
    void Add(unsigned long long volume)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_volumes.insert(volume);
    }

private:
    std::mutex m_mutex;
    std::unordered_set<unsigned long long> m_volumes;
};

VolumesReplacingNoHeldFile& ReplacingNoHeldFile()
{
    static VolumesReplacingNoHeldFile volumes;
    return volumes;
}

}  // namespace

FileHold::FileHold(FileHold&& other) noexcept
    : m_handle(other.m_handle), m_volume(other.m_volume), m_volumeKnown(other.m_volumeKnown)
{
    other.m_handle = nullptr;
    other.m_volumeKnown = false;
}

FileHold& FileHold::operator=(FileHold&& other) noexcept
{
    if (this != &other) {
        Release();
        m_handle = other.m_handle;
        m_volume = other.m_volume;
        m_volumeKnown = other.m_volumeKnown;
        other.m_handle = nullptr;
        other.m_volumeKnown = false;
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
    // The same file as the one it was taken of, so on that one's volume.
    if (!m_volumeKnown) m_volumeKnown = HandleVolume(m_handle, &m_volume);
    return m_volumeKnown ? HandleIdentity(m_handle, m_volume) : EntryIdentity();
}

void FileHold::Release()
{
    if (m_handle != nullptr) ::CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
    m_volumeKnown = false;
}

FileHold File::Hold() const
{
    FileHold hold;
    if (!IsOpen()) return hold;
    // Another handle on the same file, whatever its name leads to now. Deletion is shared, so
    // that the rewrite can take its place.
    const HANDLE h = ::ReOpenFile(m_handle, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, 0);
    if (h == INVALID_HANDLE_VALUE) return hold;
    hold.m_handle = h;
    hold.m_volumeKnown = Volume(&hold.m_volume);
    return hold;
}

PutInPlaceResult ReplaceHeld(const std::string& temporary, const std::string& original, FileHold& hold,
                            const EntryIdentity& read, const EntryIdentity* nameNow)
{
    // The name must still lead to the file held: another program may have moved a file over it,
    // which deletion shared with it allows. The caller's look, made right before, is not made
    // again (under Wine each opening by path is a dear request).
    if (hold.IsHeld() && !(nameNow ? *nameNow : NameIdentity(original)).SameEntry(hold.Identity()))
        return PutInPlaceResult::Changed;
    constexpr ::DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    // The hold's volume is known now: its identity was just asked.
    const bool volumeKnown = hold.IsHeld() && hold.m_volumeKnown;
    const unsigned long long volume = hold.m_volume;
    if (volumeKnown && ReplacingNoHeldFile().Has(volume)) hold.Release();
    if (!::MoveFileExA(temporary.c_str(), original.c_str(), kFlags)) {
        // A file system that replaces no file open elsewhere, even with deletion shared: the hold
        // goes first, for the one step.
        const ::DWORD error = ::GetLastError();
        if (!hold.IsHeld() || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) return PutInPlaceResult::NothingChanged;
        hold.Release();
        if (!::MoveFileExA(temporary.c_str(), original.c_str(), kFlags)) return PutInPlaceResult::NothingChanged;
        // Refused while held and made once let go of: so for its other files too.
        if (volumeKnown) ReplacingNoHeldFile().Add(volume);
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
