// The hold on a file being rewritten, on POSIX: a second descriptor that keeps the file in
// being and, on Linux, a read lease on it; the replacement that exchanges the names and keeps the
// file it replaced for a last look, once the batch is replaced; and that look.
//
// A lease is broken by another program's opening of the file to write (or its truncation): the
// system tells the holder with a signal and makes the opener wait until the lease is let go of.
// The handler lets go of it at once and notes the break, so that the other program waits no
// longer than that, writes into the file before it is replaced, and the replacement, seeing the
// note, leaves the file as that program made it.
#include "name_lookup_posix.h"

#include "platform.h"
#include "platform_internal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

#ifdef F_SETLEASE
// The leases by descriptor: 0 none, 1 held, 2 broken. Descriptors beyond the table take none.
constexpr int kLeaseSlots = 4096;
enum : unsigned char { kNoLease = 0, kLeased = 1, kBroken = 2 };
std::atomic<unsigned char> g_leases[kLeaseSlots];

void OnLeaseBreak(int, siginfo_t* info, void*)
{
    const int error = errno;
    const int fd = info->si_fd;
    unsigned char leased = kLeased;
    if (fd >= 0 && fd < kLeaseSlots && g_leases[fd].compare_exchange_strong(leased, kBroken))
        static_cast<void>(::fcntl(fd, F_SETLEASE, F_UNLCK));
    errno = error;
}

// The signal a broken lease sends: a real-time one, queued once per lease (SIGIO, the default,
// would end the process, and two breaks at once would be one signal). Its handler is put in
// once, unless the program has one of its own for it: then no lease is taken.
int LeaseSignal()
{
    static const int signal = [] {
        const int number = SIGRTMIN + 5;
        struct sigaction current;
        if (number > SIGRTMAX || ::sigaction(number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return 0;
        struct sigaction action = {};
        action.sa_sigaction = &OnLeaseBreak;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return ::sigaction(number, &action, nullptr) == 0 ? number : 0;
    }();
    return signal;
}

// A read lease on fd, where the system grants one.
bool TakeLease(int fd)
{
    if (fd >= kLeaseSlots) return false;
    const int signal = LeaseSignal();
    if (signal == 0 || ::fcntl(fd, F_SETSIG, signal) != 0) return false;
    g_leases[fd].store(kLeased);
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return true;
    g_leases[fd].store(kNoLease);
    return false;
}
#endif

}  // namespace

FileHold::FileHold(FileHold&& other) noexcept
    : m_fd(other.m_fd), m_leased(other.m_leased), m_keptIn(other.m_keptIn), m_keptAs(std::move(other.m_keptAs)),
      m_keptPath(std::move(other.m_keptPath)), m_changedAt(other.m_changedAt)
{
    other.m_fd = -1;
    other.m_leased = false;
    other.m_keptIn = -1;
}

FileHold& FileHold::operator=(FileHold&& other) noexcept
{
    if (this != &other) {
        Release();
        m_fd = other.m_fd;
        m_leased = other.m_leased;
        m_keptIn = other.m_keptIn;
        m_keptAs = std::move(other.m_keptAs);
        m_keptPath = std::move(other.m_keptPath);
        m_changedAt = other.m_changedAt;
        other.m_fd = -1;
        other.m_leased = false;
        other.m_keptIn = -1;
    }
    return *this;
}

bool FileHold::IsHeld() const
{
    return m_fd >= 0;
}

bool FileHold::OpenedToWrite() const
{
#ifdef F_SETLEASE
    // The note of the handler, or else the lease taken again: refused while the file is open to
    // write, by an opener that waits for the lease's break (of which the handler has not yet been
    // told) or one that has not yet come to it.
    if (!m_leased) return false;
    const int error = errno;
    const bool opened = g_leases[m_fd].load() != kLeased || ::fcntl(m_fd, F_SETLEASE, F_RDLCK) != 0;
    errno = error;
    return opened;
#else
    return false;
#endif
}

EntryIdentity FileHold::Identity() const
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return {};
    return IdentityFromStat(st);
}

void FileHold::Release()
{
    if (m_fd < 0) return;
    const int error = errno;
#ifdef F_SETLEASE
    // The lease goes with the descriptor, the last of its open file.
    if (m_leased) g_leases[m_fd].store(kNoLease);
#endif
    ::close(m_fd);
    m_fd = -1;
    m_leased = false;
    m_keptIn = -1;
    errno = error;
}

FileHold File::Hold() const
{
    FileHold hold;
    if (!IsOpen()) return hold;
    hold.m_fd = ::fcntl(m_handle, F_DUPFD_CLOEXEC, 0);
#ifdef F_SETLEASE
    const int error = errno;
    // Refused to a process that neither owns the file nor may lease any, or while another has
    // it open to write: the hold then keeps the file without watch.
    if (hold.m_fd >= 0) hold.m_leased = TakeLease(hold.m_fd);
    errno = error;
#endif
    return hold;
}

PutInPlaceResult ReplaceHeld(int dir, const std::string& folder, const std::string& temporaryName, const std::string& name,
                             FileHold& hold, const EntryIdentity& read)
{
#ifdef RENAME_EXCHANGE
    // The names exchanged: the original, under the temporary file's name, is still there to be
    // put back should the last look find it changed (TakeBack).
    if (hold.IsHeld()) {
        // Without a lease a write is seen only by its times, and the exchange sets the change
        // time: the held file's is compared right before it.
        if (!hold.m_leased && !hold.Identity().SameContent(read)) return PutInPlaceResult::Changed;
        if (::renameat2(dir, temporaryName.c_str(), dir, name.c_str(), RENAME_EXCHANGE) == 0) {
            // The file held stays under the temporary file's name for the last look, once the
            // batch is replaced (ReplacedUnchanged): by then a change that found the file by its
            // name before the exchange has come to it. Its change time now, which the exchange
            // may have set: a later change sets it again.
            hold.m_keptIn = dir;
            hold.m_keptAs = temporaryName;
            hold.m_keptPath = Join(folder, temporaryName);
            hold.m_changedAt = hold.Identity().changeTime;
            return PutInPlaceResult::Done;
        }
        // A file system that cannot exchange names takes the rename.
        if (errno != EINVAL && errno != ENOSYS) return PutInPlaceResult::NothingChanged;
    }
#endif
    // A rename cannot be undone: the held file is looked at before it too (a link listed in the
    // file's place leads to it; the rewrite replaces the link).
    if (hold.IsHeld()) {
        struct stat st;
        if (hold.OpenedToWrite() || ::fstatat(dir, name.c_str(), &st, 0) != 0 ||
            !IdentityFromStat(st).SameEntry(hold.Identity()))
            return PutInPlaceResult::Changed;
    }
    if (::renameat(dir, temporaryName.c_str(), dir, name.c_str()) != 0) return PutInPlaceResult::NothingChanged;
    NoteName(Join(folder, temporaryName), false);
    if (hold.IsHeld() && (hold.OpenedToWrite() || !hold.Identity().SameBytesAndAccess(read)))
        return PutInPlaceResult::ChangedReplaced;
    return PutInPlaceResult::Done;
}

bool ReplacedKept(const FileHold& original)
{
    return original.IsHeld() && original.m_keptIn >= 0;
}

bool ReplacedUnchanged(const FileHold& original, const EntryIdentity& read)
{
    if (!ReplacedKept(original)) return false;
    const EntryIdentity now = original.Identity();
    struct stat st;
    return !original.OpenedToWrite() && now.SameBytesAndAccess(read) && now.changeTime == original.m_changedAt &&
           ::fstatat(original.m_keptIn, original.m_keptAs.c_str(), &st, 0) == 0 && IdentityFromStat(st).SameEntry(now);
}

bool DropReplaced(FileHold& original)
{
    if (!ReplacedKept(original)) return true;
    if (::unlinkat(original.m_keptIn, original.m_keptAs.c_str(), 0) != 0) return false;
    NoteName(original.m_keptPath, false);
    original.m_keptIn = -1;
    return true;
}

bool TakeBack(FileHold& original, const std::string& at, const std::string& path)
{
#ifdef RENAME_EXCHANGE
    if (!ReplacedKept(original)) return false;
    const int dir = original.m_keptIn;
    const std::string atName = SplitLast(at).second;
    const std::string name = SplitLast(path).second;
    if (::renameat2(dir, original.m_keptAs.c_str(), dir, atName.c_str(), RENAME_EXCHANGE) != 0) return false;
    original.m_keptIn = -1;
    // Under its own name again (the lowered name was the rewrite's).
    if (atName == name) return true;
    if (::renameat2(dir, atName.c_str(), dir, name.c_str(), RENAME_NOREPLACE) != 0) return false;
    const std::string folder = SplitLast(original.m_keptPath).first;
    NoteName(Join(folder, atName), false);
    NoteName(Join(folder, name), true);
    return true;
#else
    static_cast<void>(original);
    static_cast<void>(at);
    static_cast<void>(path);
    return false;
#endif
}

}  // namespace platform
