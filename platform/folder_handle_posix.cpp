// A held folder on POSIX: a descriptor of the folder, every operation made relative to it.
#include "FolderHandle.h"

#include "name_lookup_posix.h"
#include "platform_internal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FolderHandle::~FolderHandle()
{
    if (m_fd >= 0) ::close(m_fd);
}

bool FolderHandle::IsOpen() const
{
    return m_fd >= 0;
}

bool FolderHandle::Open(const std::string& path)
{
    if (IsOpen() || PathTooLong(path)) return false;
    m_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) return false;
    m_path = path;
    return true;
}

bool FolderHandle::OpenIn(const FolderHandle& parent, const std::string& name, const std::string& path)
{
    if (IsOpen() || PathTooLong(path)) return false;
    if (!parent.IsOpen()) {
        errno = EBADF;
        return false;
    }
    // O_NOFOLLOW: a link put in the folder's place is refused, not followed.
    m_fd = ::openat(parent.m_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0) {
        // A link there now (ELOOP), or another kind of entry: not the folder that was there.
        if (errno == ELOOP || errno == ENOTDIR) errno = static_cast<int>(kErrorFolderMoved);
        return false;
    }
    m_path = path;
    return true;
}

EntryIdentity FolderHandle::Identity() const
{
    struct stat st;
    if (!IsOpen() || ::fstat(m_fd, &st) != 0) return {};
    return IdentityFromStat(st);
}

EntryIdentity FolderHandle::IdentityIn(const std::string& path, bool followLink) const
{
    struct stat st;
    if (!IsOpen() || ::fstatat(m_fd, SplitLast(path).second.c_str(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return {};
    return IdentityFromStat(st);
}

EntryIdentity FolderHandle::HeldEntryIdentity(const std::string& path) const
{
    // The name is taken in the held folder itself: its entry is this folder's.
    return IdentityIn(path);
}

bool FolderHandle::Remove(const std::string& path) const
{
    if (FaultInjected(FileOp::Delete, path) || PathTooLong(path)) return false;
    if (!IsOpen()) {
        errno = EBADF;
        return false;
    }
    const std::string name = SplitLast(path).second;
    struct stat st;
    if (::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (::unlinkat(m_fd, name.c_str(), 0) != 0) return false;
    NoteName(path, false);
    return true;
}

bool FolderHandle::Flush() const
{
    if (FaultInjected(FileOp::FlushFolder, m_path)) return false;
    if (!IsOpen()) {
        errno = EBADF;
        return false;
    }
    return ::fsync(m_fd) == 0;
}

}  // namespace platform
