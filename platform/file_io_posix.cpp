// The file I/O on POSIX, with the Windows file system's behaviour over the case-insensitive
// name lookup: MoveFileA never overwrites, a folder is no file, and a path of 260 bytes or more
// is refused. Every operation asks the fault-injection seam first.
#include "name_lookup_posix.h"

#include "platform.h"
#include "platform_internal.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A rename that fails, rather than replaces, when the target appeared meanwhile.
bool RenameNoReplace(const std::string& from, const std::string& to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

bool DeleteFileA(const char* path)
{
    const std::string text = path;
    if (FaultInjected(FileOp::Delete, text) || PathTooLong(text)) return false;
    const auto real = ResolveExisting(text);
    if (!real) return false;
    struct stat st;
    if (::lstat(real->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::unlink(real->c_str()) == 0;
}

bool MoveFileA(const char* existing, const char* newName)
{
    const std::string from = existing;
    const std::string to = newName;
    if (FaultInjected(FileOp::Move, to) || PathTooLong(from) || PathTooLong(to)) return false;
    const auto realFrom = ResolveExisting(from);
    if (!realFrom) return false;
    bool targetExists = false;
    const auto realTo = ResolveTarget(to, &targetExists);
    if (!realTo) return false;
    if (targetExists) {
        // Never overwrites; only the same entry may be renamed to another case of its name.
        if (*realTo != *realFrom) return false;
        const std::string spelled = Join(SplitLast(*realFrom).first, SplitLast(to).second);
        return spelled == *realFrom || ::rename(realFrom->c_str(), spelled.c_str()) == 0;
    }
    return RenameNoReplace(*realFrom, *realTo);
}

PutInPlaceResult PutInPlace(const std::string& temporary, const std::string& path)
{
    if (FaultInjected(FileOp::Move, path) || PathTooLong(temporary) || PathTooLong(path))
        return PutInPlaceResult::NothingChanged;
    const auto realTemporary = ResolveExisting(temporary);
    const auto original = ResolveExisting(path);
    if (!realTemporary || !original) return PutInPlaceResult::NothingChanged;
    struct stat st;
    if (::lstat(original->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return PutInPlaceResult::NothingChanged;
    // First over the original under its own spelling, in one step: there is never a moment
    // without the file, nor two of them.
    if (::rename(realTemporary->c_str(), original->c_str()) != 0) return PutInPlaceResult::NothingChanged;
    // Then the name as path spells it, in the original's folder. Should this not happen, the
    // complete rewrite keeps the original's spelling, and the next run skips it.
    const std::string target = Join(SplitLast(*original).first, SplitLast(path).second);
    if (target == *original) return PutInPlaceResult::Done;
    if (FaultInjected(FileOp::Move, path) || !RenameNoReplace(*original, target)) return PutInPlaceResult::NameKept;
    return PutInPlaceResult::Done;
}

// ---- File ---------------------------------------------------------------------------

const File::Handle File::kClosed = -1;

File::~File()
{
    if (IsOpen()) ::close(m_handle);
}

File::File(File&& other) noexcept : m_handle(other.m_handle), m_path(std::move(other.m_path))
{
    other.m_handle = kClosed;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (IsOpen()) ::close(m_handle);
        m_handle = other.m_handle;
        m_path = std::move(other.m_path);
        other.m_handle = kClosed;
    }
    return *this;
}

bool File::OpenRead(const std::string& path)
{
    if (IsOpen() || FaultInjected(FileOp::OpenRead, path) || PathTooLong(path)) return false;
    const auto real = ResolveExisting(path);
    if (!real) {
        // Not there, unless a folder on the way could not be searched.
        if (errno != EACCES) errno = ENOENT;
        return false;
    }
    // Without O_NONBLOCK, opening a named pipe would wait for a writer that never comes.
    const int fd = ::open(real->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    // Only regular files: a folder (which a C stream would open here) or a pipe is refused.
    const bool stated = ::fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        int error = errno;
        if (stated && S_ISDIR(st.st_mode)) error = EISDIR;
        else if (stated && !S_ISREG(st.st_mode)) error = EINVAL;
        ::close(fd);
        errno = error;
        return false;
    }
    m_handle = fd;
    m_path = path;
    return true;
}

bool File::Create(const std::string& path)
{
    if (IsOpen() || FaultInjected(FileOp::Create, path) || PathTooLong(path)) return false;
    bool existed = false;
    const auto real = ResolveTarget(path, &existed);
    if (!real) return false;
    const int fd = ::open(real->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    m_handle = fd;
    m_path = path;
    return true;
}

std::ptrdiff_t File::Read(void* buffer, std::size_t size)
{
    if (!IsOpen() || FaultInjected(FileOp::Read, m_path)) return -1;
    for (;;) {
        const auto n = ::read(m_handle, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool File::Write(const void* data, std::size_t size)
{
    if (!IsOpen() || FaultInjected(FileOp::Write, m_path)) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const auto n = ::write(m_handle, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

long long File::Size() const
{
    struct stat st;
    return IsOpen() && ::fstat(m_handle, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool File::Rewind()
{
    return IsOpen() && ::lseek(m_handle, 0, SEEK_SET) == 0;
}

bool File::Flush()
{
    if (!IsOpen() || FaultInjected(FileOp::Flush, m_path)) return false;
    return ::fsync(m_handle) == 0;
}

bool File::Close()
{
    if (!IsOpen()) return false;
    const int fd = m_handle;
    m_handle = kClosed;
    const bool injected = FaultInjected(FileOp::Close, m_path);
    const bool closed = ::close(fd) == 0;
    return closed && !injected;
}

}  // namespace platform
