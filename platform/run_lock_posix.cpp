// One run per folder on POSIX: flock on the folder itself, which the kernel drops with the
// last descriptor of the process, killed or not.
#include "platform.h"
#include "platform_internal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

int OpenFolder(const std::string& folder)
{
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

FolderLock::Result FolderLock::Take(const std::string& folder)
{
    Release();
    const int fd = OpenFolder(folder);
    if (fd < 0) return Result::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return error == EWOULDBLOCK ? Result::Held : Result::Failed;
    }
    m_fd = fd;
    return Result::Taken;
}

void FolderLock::Release()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool FolderLock::HeldByAnotherRun(const std::string& folder)
{
    const int error = errno;
    const int fd = OpenFolder(folder);
    bool held = false;
    if (fd >= 0) {
        // A shared lock goes beside other lookers' and is refused only by a run's own.
        held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
    }
    errno = error;
    return held;
}

}  // namespace platform
