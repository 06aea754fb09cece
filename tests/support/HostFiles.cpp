#include "tests/support/HostFiles.h"

#include "tests/support/Process.h"
#include "tests/support/TestFiles.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <thread>
#else
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr unsigned kRenameExchange = 1u << 1;  // RENAME_EXCHANGE of <linux/fs.h>
}
#endif

namespace hostfiles {

bool RunningUnderWine()
{
#ifdef _WIN32
    // Wine's ntdll.dll exports this function; the one in Windows does not.
    return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

bool Available()
{
#ifdef _WIN32
    return RunningUnderWine();
#else
    return true;
#endif
}

std::string AfterLowering(const std::string& relative)
{
    if (RunningUnderWine()) return relative;
    const auto slash = relative.rfind('/');
    // Only '/' separates here. "Sub/ABC.INF" has its slash at 3, so lowering starts at 4 and gives
    // "Sub/abc.inf". Only A to Z change; other bytes stay as they are.
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    std::string lowered = relative;
    for (std::size_t i = nameAt; i < lowered.size(); ++i)
        if (lowered[i] >= 'A' && lowered[i] <= 'Z') lowered[i] = static_cast<char>(lowered[i] - 'A' + 'a');
    return lowered;
}

#ifdef _WIN32

namespace {

// Single quotes for the shell: nothing inside them is special but the quote itself.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    // A quote closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Starts the host's shell on the script at scriptPath (a path of this program's) and does not
// wait for it; throws when it cannot start.
void StartHostShell(const std::string& scriptPath)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (testfiles::StartProcess("Z:\\bin\\sh", "/bin/sh " + HostName(scriptPath), false, nullptr, &startup, &process) != 0)
        throw std::runtime_error("cannot start the host shell");
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
}

// Waits until a host program has made the file at path. Only a guard against one that never
// gets there: throws failure after a minute; nothing is measured.
void WaitUntilMade(const std::string& path, const char* failure, std::chrono::milliseconds step)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!testfiles::Exists(path)) {
        if (std::chrono::steady_clock::now() > until) throw std::runtime_error(failure);
        std::this_thread::sleep_for(step);
    }
}

// Runs a shell script on the host and waits until it has ended; throws when it fails.
void RunShell(const std::string& script)
{
    if (!RunningUnderWine()) throw std::runtime_error("no host shell on Windows");
    const testfiles::TempDir work;
    const std::string status = HostName(work / "status");
    testfiles::WriteFile(work / "run.sh", "(\n" + script + "\n) >/dev/null 2>&1\necho $? > " + Quoted(status + ".part") +
                                              " && mv " + Quoted(status + ".part") + " " + Quoted(status) + "\n");
    StartHostShell(work / "run.sh");
    WaitUntilMade(work / "status", "the host shell did not end", std::chrono::milliseconds(10));
    const auto code = testfiles::ReadFile(work / "status");
    if (!code || *code != "0\n") throw std::runtime_error("host shell script failed: " + script);
}

std::string ParentOf(const std::string& path)
{
    const auto slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string HostName(const std::string& path)
{
    // Only the drive is looked up: Wine would find every other component whatever its case, and
    // a name made here may differ from an existing one only in case.
    using UnixName = char*(CDECL*)(const wchar_t*);
    // An export of Wine's kernel32.dll, null on Windows itself.
    const auto unixName =
        reinterpret_cast<UnixName>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
    // The path must start with a drive and a separator, such as "Z:\"; the three bytes are cut off
    // below.
    if (!unixName || path.size() < 3 || path[1] != ':') throw std::runtime_error("no host name for " + path);
    const wchar_t drive[] = {static_cast<wchar_t>(path[0]), L':', L'\\', 0};
    char* root = unixName(drive);
    if (!root) throw std::runtime_error("no host name for " + path);
    // Wine allocates the name on the process heap, so it is copied here and then freed there.
    std::string host = root;
    ::HeapFree(::GetProcessHeap(), 0, root);
    // If Z: stands for "/", "Z:\tmp\a" becomes "/" + "tmp/a"; a root without a final slash gets
    // one first.
    if (host.empty() || host.back() != '/') host += '/';
    std::string rest = path.substr(3);
    for (char& c : rest)
        if (c == '\\') c = '/';
    return host + rest;
}

void MakeDirsExactly(const std::string& path)
{
    RunShell("mkdir -p " + Quoted(HostName(path)));
}

void WriteExactly(const std::string& path, const std::string& bytes)
{
    // The bytes go through a file of a name of its own, which the shell then moves into place.
    const testfiles::TempDir staging;
    testfiles::WriteFile(staging / "bytes", bytes);
    // With -T the destination is the name itself, not a folder to move the file into.
    RunShell("mkdir -p " + Quoted(HostName(ParentOf(path))) + " && mv -T " + Quoted(HostName(staging / "bytes")) + " " +
             Quoted(HostName(path)));
}

void Symlink(const std::string& target, const std::string& path)
{
    RunShell("ln -s " + Quoted(HostName(target)) + " " + Quoted(HostName(path)));
}

void HardLink(const std::string& existing, const std::string& path)
{
    RunShell("ln -T " + Quoted(HostName(existing)) + " " + Quoted(HostName(path)));
}

void SetMode(const std::string& path, unsigned mode)
{
    char octal[8];
    std::snprintf(octal, sizeof octal, "%o", mode);
    RunShell(std::string("chmod ") + octal + " " + Quoted(HostName(path)));
}

// Whether a host command ran and succeeded (RunShell throws otherwise).
bool ShellSucceeds(const std::string& command)
{
    try {
        RunShell(command);
        return true;
    } catch (const std::exception&) {
        // A script that fails, a shell that cannot start and a wait that runs out all count as
        // false.
        return false;
    }
}

bool MountTmpfs(const std::string& folder)
{
    return ShellSucceeds("mount -t tmpfs -o size=1m tessaly-test " + Quoted(HostName(folder)));
}

bool RemountReadOnly(const std::string& folder)
{
    return ShellSucceeds("mount -o remount,ro " + Quoted(HostName(folder)));
}

void Unmount(const std::string& folder)
{
    // With -l the folder is detached at once, even while something still uses it.
    static_cast<void>(ShellSucceeds("umount -l " + Quoted(HostName(folder))));
}

unsigned ModeOf(const std::string& path)
{
    const testfiles::TempDir work;
    RunShell("stat -c %a " + Quoted(HostName(path)) + " > " + Quoted(HostName(work / "mode")));
    // stat prints octal digits, so "644\n" is read in base 8 as 0644; the conversion stops at the
    // newline.
    return static_cast<unsigned>(std::stoul(testfiles::ReadFile(work / "mode").value_or("0"), nullptr, 8));
}

std::optional<std::string> ReadLink(const std::string& path)
{
    const testfiles::TempDir work;
    RunShell("if [ -L " + Quoted(HostName(path)) + " ]; then readlink " + Quoted(HostName(path)) + " > " +
             Quoted(HostName(work / "target")) + "; fi");
    auto target = testfiles::ReadFile(work / "target");
    if (target && !target->empty() && target->back() == '\n') target->pop_back();
    return target;
}

// Under Wine the loop is a python3 program of the host, started through the host's shell; it
// counts its exchanges into a file once the stop file is there.
struct ExchangeLoop::State {
    testfiles::TempDir work;
    bool stopped = false;
    unsigned long count = 0;
};

ExchangeLoop::ExchangeLoop(const std::string& a, const std::string& b) : m_state(std::make_unique<State>())
{
    if (!RunningUnderWine()) throw std::runtime_error("no host to exchange folders on Windows");
    const testfiles::TempDir& work = m_state->work;
    // renameat2 is system call 316 on x86_64; AT_FDCWD is -100, RENAME_EXCHANGE 2.
    testfiles::WriteFile(work / "loop.py",
                         "import ctypes, os, sys\n"
                         "libc = ctypes.CDLL(None, use_errno=True)\n"
                         "a, b, stop, started, count = (x.encode() for x in sys.argv[1:6])\n"
                         "n = 0\n"
                         "while n == 0 or not os.path.exists(stop):\n"
                         "    for _ in range(200):\n"
                         "        if libc.syscall(ctypes.c_long(316), ctypes.c_int(-100), a, ctypes.c_int(-100), b, ctypes.c_int(2)) == 0:\n"
                         "            n += 1\n"
                         "    if n and not os.path.exists(started): open(started, 'w').close()\n"
                         "open(count + b'.part', 'w').write(str(n))\n"
                         "os.rename(count + b'.part', count)\n");
    const std::string script = "python3 " + Quoted(HostName(work / "loop.py")) + " " + Quoted(HostName(a)) + " " +
                               Quoted(HostName(b)) + " " + Quoted(HostName(work / "stop")) + " " +
                               Quoted(HostName(work / "started")) + " " + Quoted(HostName(work / "count")) +
                               " >/dev/null 2>&1\n";
    testfiles::WriteFile(work / "run.sh", script);
    StartHostShell(work / "run.sh");
    // Under way before the job starts.
    WaitUntilMade(work / "started", "the exchange loop did not start", std::chrono::milliseconds(1));
}

ExchangeLoop::~ExchangeLoop()
{
    try {
        Stop();
    } catch (const std::exception&) {
    }
}

unsigned long ExchangeLoop::Stop()
{
    if (m_state->stopped) return m_state->count;
    m_state->stopped = true;
    const testfiles::TempDir& work = m_state->work;
    testfiles::WriteFile(work / "stop", "");
    WaitUntilMade(work / "count", "the exchange loop did not stop", std::chrono::milliseconds(1));
    m_state->count = std::stoul(testfiles::ReadFile(work / "count").value_or("0"));
    return m_state->count;
}

#else

std::string HostName(const std::string& path)
{
    return path;
}

struct ExchangeLoop::State {
    std::string a, b;
    std::atomic<bool> stop{false};
    std::atomic<unsigned long> count{0};
    std::atomic<bool> ended{false};
    std::thread thread;
    bool stopped = false;
};

ExchangeLoop::ExchangeLoop(const std::string& a, const std::string& b) : m_state(std::make_unique<State>())
{
    State& state = *m_state;
    state.a = a;
    state.b = b;
    state.thread = std::thread([&state] {
        // The system call itself: glibc has no wrapper for renameat2 before 2.28.
        while (state.count.load() == 0 || !state.stop.load()) {
            if (::syscall(SYS_renameat2, AT_FDCWD, state.a.c_str(), AT_FDCWD, state.b.c_str(), kRenameExchange) == 0)
                state.count.fetch_add(1);
            else if (errno != EINTR && errno != EBUSY)
                break;
        }
        state.ended.store(true);
    });
    // Under way before the job starts.
    while (state.count.load() == 0 && !state.ended.load()) std::this_thread::yield();
    if (state.count.load() == 0) {
        Stop();
        throw std::runtime_error("cannot exchange " + a + " and " + b);
    }
}

ExchangeLoop::~ExchangeLoop()
{
    Stop();
}

unsigned long ExchangeLoop::Stop()
{
    if (!m_state->stopped) {
        m_state->stopped = true;
        m_state->stop.store(true);
        m_state->thread.join();
    }
    return m_state->count.load();
}

void MakeDirsExactly(const std::string& path)
{
    // Makes each prefix that ends before a slash, then the whole path: "/a/b" gives "/a" at i = 2
    // and "/a/b" at i = 4. Starting at 1 skips the empty name before a leading slash. Folders
    // already there are accepted.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        if (::mkdir(path.substr(0, i).c_str(), 0777) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot make folder " + path.substr(0, i));
    }
}

void WriteExactly(const std::string& path, const std::string& bytes)
{
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) MakeDirsExactly(path.substr(0, slash));
    // O_NOFOLLOW makes the open fail when the last component is a symbolic link, instead of
    // writing to its target.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + path);
    // A short write counts as failure too. The result is kept so that the descriptor is closed
    // before the throw.
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (!written) throw std::runtime_error("cannot write " + path);
}

void Symlink(const std::string& target, const std::string& path)
{
    if (::symlink(target.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot link " + path);
}

void HardLink(const std::string& existing, const std::string& path)
{
    if (::link(existing.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot link " + path);
}

void SetMode(const std::string& path, unsigned mode)
{
    if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("cannot change the mode of " + path);
}

bool MountTmpfs(const std::string& folder)
{
    return ::mount("tessaly-test", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
}

bool RemountReadOnly(const std::string& folder)
{
    // A remount ignores the source and the file system type, so both may be null.
    return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void Unmount(const std::string& folder)
{
    ::umount2(folder.c_str(), MNT_DETACH);
}

unsigned ModeOf(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
    // Drops the file type bits: 0100644 becomes 0644. stat follows links, so a link gives its
    // target's mode.
    return st.st_mode & 07777;
}

std::optional<std::string> ReadLink(const std::string& path)
{
    std::string target(4096, '\0');
    const auto n = ::readlink(path.c_str(), target.data(), target.size());
    // Covers a path that is no link and also one that does not exist.
    if (n < 0) return std::nullopt;
    // readlink adds no terminator; n is the length of the target, cut at 4096 bytes.
    target.resize(static_cast<std::size_t>(n));
    return target;
}

#endif

}  // namespace hostfiles
