// The file I/O on POSIX, with the Windows file system's behaviour over the case-insensitive
// name lookup: a rename never overwrites, a folder is no file, and a path of 260 bytes or more
// is refused. Every operation asks the fault-injection seam first.
#include "name_lookup_posix.h"

#include "FolderHandle.h"
#include "platform.h"
#include "platform_internal.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {

// A new file, readable by the owner alone until it has the original's bits: a private original
// is never readable through its rewrite.
constexpr int kCreateNewFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

enum class Renamed { Yes, NameTaken, Failed };

// After a rename refused because to exists: a file system that ignores case (vfat, a casefold
// folder) may have found from itself under to's spelling, which is then no other entry.
// The extended attributes of an open file (none where the file system has none).
std::vector<std::pair<std::string, std::string>> ExtendedAttributes(int fd)
{
    std::vector<std::pair<std::string, std::string>> attributes;
    const int error = errno;
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size > 0) {
        std::string names(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::flistxattr(fd, names.data(), names.size());
        for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
            const std::string name(names.c_str() + at);
            at += name.size() + 1;
            const ssize_t length = ::fgetxattr(fd, name.c_str(), nullptr, 0);
            if (length < 0) continue;
            std::string value(static_cast<std::size_t>(length), '\0');
            const ssize_t read = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
            if (read < 0) continue;
            value.resize(static_cast<std::size_t>(read));
            attributes.emplace_back(name, std::move(value));
        }
    }
    errno = error;
    return attributes;
}

// from and to are names in the folder of the descriptor dir (AT_FDCWD: paths).
Renamed SameEntryOrTaken(int dir, const std::string& from, const std::string& to)
{
    struct stat a, b;
    if (::fstatat(dir, from.c_str(), &a, AT_SYMLINK_NOFOLLOW) != 0 || ::fstatat(dir, to.c_str(), &b, AT_SYMLINK_NOFOLLOW) != 0)
        return Renamed::Failed;
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return Renamed::NameTaken;
    return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? Renamed::Yes : Renamed::Failed;
}

// A rename that never replaces an entry at to, even one that appears meanwhile.
Renamed RenameNoReplace(int dir, const std::string& from, const std::string& to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return Renamed::Yes;
    if (errno == EEXIST) return SameEntryOrTaken(dir, from, to);
    if (errno != EINVAL && errno != ENOSYS) return Renamed::Failed;
#endif
    // Without renameat2 for this file system: a second link, which fails when to exists, then
    // the old name removed.
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0)
        return ::unlinkat(dir, from.c_str(), 0) == 0 ? Renamed::Yes : Renamed::Failed;
    if (errno == EEXIST) return SameEntryOrTaken(dir, from, to);
    // Nor hard links: a check, then the rename.
    struct stat st;
    if (::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return SameEntryOrTaken(dir, from, to);
    if (errno != ENOENT) return Renamed::Failed;
    return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? Renamed::Yes : Renamed::Failed;
}

// After the temporary file took the file's place: the file's new name, if it has another.
PutInPlaceResult RenameToLowered(int dir, const std::string& folder, const std::string& name, const std::string& renamedPath)
{
    const std::string target = SplitLast(renamedPath).second;
    if (target == name) return PutInPlaceResult::Done;
    if (FaultInjected(FileOp::Move, renamedPath)) return PutInPlaceResult::NameKept;
    switch (RenameNoReplace(dir, dir == AT_FDCWD ? Join(folder, name) : name, dir == AT_FDCWD ? Join(folder, target) : target)) {
    case Renamed::Yes:
        NoteName(Join(folder, name), false);
        NoteName(Join(folder, target), true);
        return PutInPlaceResult::Done;
    case Renamed::NameTaken:
        return PutInPlaceResult::NameTaken;
    case Renamed::Failed:
        break;
    }
    return PutInPlaceResult::NameKept;
}

// path with its folders looked up ignoring case and its own name taken exactly.
std::optional<std::string> FolderResolved(const std::string& path)
{
    const auto [folder, name] = SplitLast(path);
    if (name.empty()) return std::nullopt;
    if (folder.empty()) return name;
    const auto realFolder = ResolveExisting(folder);
    if (!realFolder) return std::nullopt;
    return Join(*realFolder, name);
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
    if (::unlink(real->c_str()) != 0) return false;
    NoteName(*real, false);
    return true;
}

PutInPlaceResult PutInPlace(const std::string& temporary, const std::string& path, const std::string& renamedPath)
{
    if (FaultInjected(FileOp::Move, path) || PathTooLong(temporary) || PathTooLong(path) || PathTooLong(renamedPath))
        return PutInPlaceResult::NothingChanged;
    // The file as spelled (the job's paths are as stored), else its folders looked up ignoring
    // case.
    struct stat st;
    std::optional<std::string> original = path;
    if (::lstat(path.c_str(), &st) != 0) {
        original = FolderResolved(path);
        if (!original || ::lstat(original->c_str(), &st) != 0) return PutInPlaceResult::NothingChanged;
    }
    if (S_ISDIR(st.st_mode)) return PutInPlaceResult::NothingChanged;
    const std::string folder = SplitLast(*original).first;
    // Over the original under its own name, in one step: there is never a moment without the
    // file, nor two of them. A link of that name is replaced; what it pointed to is not touched.
    const std::string realTemporary = Join(folder, SplitLast(temporary).second);
    if (::rename(realTemporary.c_str(), original->c_str()) != 0) return PutInPlaceResult::NothingChanged;
    NoteName(realTemporary, false);
    // Then the new name. Should this not happen, the complete rewrite keeps the original's
    // name, and the next run skips it.
    return RenameToLowered(AT_FDCWD, folder, SplitLast(*original).second, renamedPath);
}

PutInPlaceResult PutInPlace(const FolderHandle& folder, const std::string& temporary, const std::string& path,
                            const std::string& renamedPath, FileHold& original, const EntryIdentity& read,
                            const EntryIdentity& nameNow)
{
    // The names are looked at again in the held folder below, at the price of a call each.
    static_cast<void>(nameNow);
    if (FaultInjected(FileOp::Move, path) || PathTooLong(temporary) || PathTooLong(path) || PathTooLong(renamedPath))
        return PutInPlaceResult::NothingChanged;
    if (!folder.IsOpen()) {
        errno = EBADF;
        return PutInPlaceResult::NothingChanged;
    }
    // Names in the held folder, wherever it is now: the job's names are as stored, exactly.
    const int dir = folder.m_fd;
    const std::string name = SplitLast(path).second;
    const std::string temporaryName = SplitLast(temporary).second;
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return PutInPlaceResult::NothingChanged;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return PutInPlaceResult::NothingChanged;
    }
    // Over the original under its own name, in one step (a link of that name is replaced; what
    // it pointed to is not touched), then the new name.
    const PutInPlaceResult replaced = ReplaceHeld(dir, folder.Path(), temporaryName, name, original, read);
    if (replaced != PutInPlaceResult::Done) return replaced;
    return RenameToLowered(dir, folder.Path(), name, renamedPath);
}

bool FlushFolder(const std::string& folder)
{
    if (FaultInjected(FileOp::FlushFolder, folder) || PathTooLong(folder)) return false;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return flushed;
}

// ---- File ---------------------------------------------------------------------------

const File::Handle File::kClosed = -1;

File::~File()
{
    if (IsOpen()) ::close(m_handle);
}

File::File(File&& other) noexcept
    : m_handle(other.m_handle), m_path(std::move(other.m_path)), m_identity(other.m_identity), m_access(other.m_access)
{
    other.m_handle = kClosed;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (IsOpen()) ::close(m_handle);
        m_handle = other.m_handle;
        m_path = std::move(other.m_path);
        m_identity = other.m_identity;
        m_access = other.m_access;
        other.m_handle = kClosed;
    }
    return *this;
}

bool File::OpenRead(const std::string& path)
{
    if (IsOpen() || FaultInjected(FileOp::OpenRead, path) || PathTooLong(path)) return false;
    // Without O_NONBLOCK, opening a named pipe would wait for a writer that never comes.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    // A path spelled as stored (every path of the job is) opens at once: an exact match wins.
    // Otherwise each component is looked up ignoring case.
    int fd = ::open(path.c_str(), kFlags);
    if (fd < 0) {
        const auto real = ResolveExisting(path);
        if (!real) {
            // Not there, unless a folder on the way could not be searched.
            if (errno != EACCES) errno = ENOENT;
            return false;
        }
        fd = ::open(real->c_str(), kFlags);
    }
    return Adopt(fd, path);
}

bool File::OpenRead(const FolderHandle& folder, const std::string& path, bool)
{
    if (IsOpen() || FaultInjected(FileOp::OpenRead, path) || PathTooLong(path)) return false;
    if (!folder.IsOpen()) {
        errno = EBADF;
        return false;
    }
    // The name exactly as stored, in the held folder (a link of that name is read through).
    return Adopt(::openat(folder.m_fd, SplitLast(path).second.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), path);
}

bool File::OpenedAsItsEntry() const
{
    // A link of the name is read through; the folder is asked whether there is one.
    return false;
}

bool File::Adopt(int fd, const std::string& path)
{
    if (fd < 0) return false;
    struct stat st;
    // Only regular files: a folder (which a C stream would open here) or a pipe is refused.
    const bool stated = ::fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        int error = errno;
        if (stated && S_ISDIR(st.st_mode)) error = EISDIR;
        else if (stated && S_ISFIFO(st.st_mode)) error = static_cast<int>(kErrorIsAFifo);
        else if (stated && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) error = static_cast<int>(kErrorIsADevice);
        else if (stated && !S_ISREG(st.st_mode)) error = EINVAL;
        ::close(fd);
        errno = error;
        return false;
    }
    m_handle = fd;
    m_path = path;
    m_identity = {true, static_cast<unsigned>(st.st_mode), static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid), {}};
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
    if (!existed) NoteName(*real, true);
    m_handle = fd;
    m_path = path;
    m_identity = {};
    m_access = {};
    return true;
}

bool File::CanCreateLike(const std::string& path, const File& like, Identity* original) const
{
    if (IsOpen() || FaultInjected(FileOp::Create, path) || PathTooLong(path) || !like.IsOpen()) return false;
    *original = like.m_identity;
    if (original->known) return true;
    struct stat st;
    if (::fstat(like.m_handle, &st) != 0) return false;
    *original = {true, static_cast<unsigned>(st.st_mode), static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid), {}};
    return true;
}

File::CreateResult File::CreateNew(const std::string& path, const File& like)
{
    Identity original;
    if (!CanCreateLike(path, like, &original)) return CreateResult::Failed;
    // In a folder spelled as stored (the job's are) at once; otherwise the folders are looked up
    // ignoring case. The name itself is taken exactly either way.
    std::string created = path;
    int fd = ::open(path.c_str(), kCreateNewFlags, 0600);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        const auto real = FolderResolved(path);
        if (!real) return CreateResult::Failed;
        created = *real;
        fd = ::open(created.c_str(), kCreateNewFlags, 0600);
    }
    return AdoptNew(fd, created, path, original, like);
}

File::CreateResult File::CreateNew(const FolderHandle& folder, const std::string& path, const File& like)
{
    Identity original;
    if (!CanCreateLike(path, like, &original)) return CreateResult::Failed;
    if (!folder.IsOpen()) {
        errno = EBADF;
        return CreateResult::Failed;
    }
    const int fd = ::openat(folder.m_fd, SplitLast(path).second.c_str(), kCreateNewFlags, 0600);
    return AdoptNew(fd, path, path, original, like);
}

File::CreateResult File::AdoptNew(int fd, const std::string& created, const std::string& path, const Identity& original,
                                  const File& like)
{
    if (fd < 0) return errno == EEXIST ? CreateResult::NameTaken : CreateResult::Failed;
    NoteName(created, true);
    m_handle = fd;
    m_path = path;
    m_identity = {};
    // The original's owner and mode come once the bytes are written: a write by a process
    // without the privilege to keep them clears the set-user-ID and set-group-ID bits. So do its
    // extended attributes, read now, while the original is open.
    m_access = original;
    m_access.attributes = ExtendedAttributes(like.m_handle);
    return CreateResult::Created;
}

void File::GiveAccess()
{
    if (!m_access.known || !IsOpen()) return;
    const int error = errno;
    // The owner first: a change of owner clears the set-user-ID and set-group-ID bits, which the
    // mode then sets again. Either may be refused (another owner needs privileges; a file
    // system may have no modes): the file then stays the process's own, readable by it alone.
    static_cast<void>(::fchown(m_handle, m_access.owner, m_access.group) == 0);
    static_cast<void>(::fchmod(m_handle, m_access.mode & 07777) == 0);
    // Then the extended attributes, as a copy that keeps them does: an access control list
    // among them is the mode's too, which it gives again. Those the process may not set (another
    // program's security label, a trusted one) or the file system does not take are left out.
    for (const auto& [name, value] : m_access.attributes)
        static_cast<void>(::fsetxattr(m_handle, name.c_str(), value.data(), value.size(), 0) == 0);
    m_access = {};
    errno = error;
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

void File::StartFlush()
{
#ifdef __linux__
    // Writeback begins now, while the next files are written; the fsync of Flush then mostly
    // waits for pages already on their way.
    if (IsOpen()) static_cast<void>(::sync_file_range(m_handle, 0, 0, SYNC_FILE_RANGE_WRITE));
#endif
}

bool File::Flush()
{
    if (!IsOpen() || FaultInjected(FileOp::Flush, m_path)) return false;
    // After the last write, so that the mode is whole, and before the fsync that keeps it.
    GiveAccess();
    return ::fsync(m_handle) == 0;
}

bool File::Close()
{
    if (!IsOpen()) return false;
    GiveAccess();
    const int fd = m_handle;
    m_handle = kClosed;
    m_identity = {};
    const bool injected = FaultInjected(FileOp::Close, m_path);
    const bool closed = ::close(fd) == 0;
    return closed && !injected;
}

}  // namespace platform

namespace platform {

EntryIdentity IdentityFromStat(const struct stat& st)
{
    EntryIdentity identity;
    identity.known = true;
    identity.isLink = S_ISLNK(st.st_mode);
    identity.isFolder = S_ISDIR(st.st_mode);
    identity.volume = static_cast<unsigned long long>(st.st_dev);
    identity.index = static_cast<unsigned long long>(st.st_ino);
    identity.size = static_cast<unsigned long long>(st.st_size);
    identity.writeTime = static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ULL +
                         static_cast<unsigned long long>(st.st_mtim.tv_nsec);
    identity.changeTime = static_cast<unsigned long long>(st.st_ctim.tv_sec) * 1000000000ULL +
                          static_cast<unsigned long long>(st.st_ctim.tv_nsec);
    identity.links = static_cast<unsigned long long>(st.st_nlink);
    // The user the program runs as does not change while it runs: asked once.
    static const uid_t user = ::geteuid();
    identity.ownedByUser = st.st_uid == user;
    identity.access = static_cast<unsigned long long>(st.st_mode) | static_cast<unsigned long long>(st.st_uid) << 16 |
                      static_cast<unsigned long long>(st.st_gid) << 40;
    return identity;
}

EntryIdentity IdentityOf(const std::string& path, bool followLink)
{
    struct stat st;
    if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return {};
    return IdentityFromStat(st);
}

EntryIdentity File::OpenIdentity() const
{
    struct stat st;
    if (!IsOpen() || ::fstat(m_handle, &st) != 0) return {};
    return IdentityFromStat(st);
}

}  // namespace platform
