// Another program's change aimed at the last moment before a file's replacement: a probe by hand
// (Linux), not a test. It counts outcomes and prints them; nothing fails on time.
//
//   build/native/bench/last_moment_probe CLI [ROUNDS] [WORK]
//
// Each round makes a fresh package of 40 INF files (f000.inf ... f039.inf, about 20 KB each, one
// batch of the job), runs CLI on it and watches the package folder (inotify IN_MOVED_TO): the
// moment the job's replacement of file t-1 names it, the probe acts on file t, whose replacement
// comes a few system calls later. t is drawn anew each round (1 to 39). The actions, ROUNDS
// (default 50) rounds each: append a line; truncate to 100 bytes; pwrite 4 bytes at offset 2; chmod
// 600; a same-size write at offset 2 that puts the last write time back (as cp -p, rsync -t and
// tar leave a file).
//
// After the run the file must show the change: on the original it was made to (the job then
// fails that file and leaves it as the probe made it) or on the rewrite (the change came after
// the replacement). "lost": the change is not there; "false success": lost, and the job exited 0.
// Both must be 0. The CLI reads its data files from its own folder: it is copied into WORK/prog
// (default /tmp/last-moment-probe) beside them.
//
// PROBE_UID=N (as root) runs the CLI as that user on files the probe's user owns, open to every
// user to write (mode 666, folder 777): a run that may take no lease.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 40;

std::string Name(int n)
{
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.inf", n);
    return name;
}

void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Inf(int n)
{
    std::string text = "; " + Name(n) + "\r\n[Version]\r\nSignature=\"$Windows NT$\"\r\n[NVIDIA.Mfg]\r\nHKR,,Modes,,640x480\r\n";
    for (int i = 0; i < 400; ++i) text += "HKR,,Filler" + std::to_string(i) + ",%REG_SZ%,\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"\r\n";
    return text + "[nv_ClearRegistrySwitches]\r\nHKR,,Old,,\r\n[Strings]\r\nName=\"x\"\r\n";
}

enum class Action { Append, Truncate, Pwrite, Chmod, KeepTime };
const char* const kActionNames[] = {"append", "truncate", "pwrite", "chmod", "mtime-keeping write"};
constexpr char kAppended[] = "; appended by another program\r\n";

// The action on path; false when the system refused it.
bool Act(Action action, const std::string& path)
{
    switch (action) {
    case Action::Append: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        if (fd < 0) return false;
        const bool ok = ::write(fd, kAppended, sizeof kAppended - 1) == static_cast<ssize_t>(sizeof kAppended - 1);
        ::close(fd);
        return ok;
    }
    case Action::Truncate:
        return ::truncate(path.c_str(), 100) == 0;
    case Action::Pwrite:
    case Action::KeepTime: {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0) return false;
        // The times as they were (an opening without truncation changes none).
        struct stat before;
        bool ok = action == Action::Pwrite || ::fstat(fd, &before) == 0;
        ok = ok && ::pwrite(fd, "ZZZZ", 4, 2) == 4;
        if (ok && action == Action::KeepTime) {
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ok = ::futimens(fd, times) == 0;
        }
        ::close(fd);
        return ok;
    }
    case Action::Chmod:
        return ::chmod(path.c_str(), 0600) == 0;
    }
    return false;
}

// Whether the file at path shows the action's change.
bool Shows(Action action, const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    const std::string bytes = Read(path);
    switch (action) {
    case Action::Append:
        return bytes.size() >= sizeof kAppended - 1 && bytes.compare(bytes.size() - (sizeof kAppended - 1), std::string::npos, kAppended) == 0;
    case Action::Truncate:
        return bytes.size() == 100;
    case Action::Pwrite:
    case Action::KeepTime:
        return bytes.compare(2, 4, "ZZZZ") == 0;
    case Action::Chmod:
        return (st.st_mode & 0777) == 0600;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CLI [ROUNDS] [WORK]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
    const fs::path work = argc > 3 ? argv[3] : "/tmp/last-moment-probe";
    fs::remove_all(work);
    fs::create_directories(work / "prog");
    const fs::path cli = work / "prog" / fs::path(argv[1]).filename();
    fs::copy_file(argv[1], cli);
    Write(work / "prog" / "mfg.dat", "HKR,,Models,,\"M1\"\r\n");
    Write(work / "prog" / "CRS.dat", "HKR,,Clear,,\"C1\"\r\n");
    Write(work / "prog" / "Strings.dat", "S1=\"one\"\r\n");
    const char* runAs = std::getenv("PROBE_UID");
    const bool otherUser = runAs != nullptr;
    const long uid = otherUser ? std::atol(runAs) : -1;
    std::mt19937 random(27);
    int totalLost = 0, totalFalse = 0;
    for (int a = 0; a < 5; ++a) {
        const Action action = static_cast<Action>(a);
        int lost = 0, falseSuccess = 0, keptOnOriginal = 0, onRewrite = 0, refused = 0, missed = 0;
        for (int round = 0; round < rounds; ++round) {
            const fs::path pkg = work / "pkg";
            fs::remove_all(pkg);
            fs::create_directories(pkg);
            for (int n = 0; n < kFiles; ++n) {
                Write(pkg / Name(n), Inf(n));
                ::chmod((pkg / Name(n)).c_str(), otherUser ? 0666 : 0644);
            }
            if (otherUser) ::chmod(pkg.c_str(), 0777);
            const int target = 1 + static_cast<int>(random() % (kFiles - 1));
            const std::string trigger = Name(target - 1);
            const std::string path = pkg / Name(target);
            const int watch = ::inotify_init1(IN_CLOEXEC);
            ::inotify_add_watch(watch, pkg.c_str(), IN_MOVED_TO);
            const std::string pkgText = pkg.string();
            char* args[] = {const_cast<char*>(cli.c_str()), const_cast<char*>(pkgText.c_str()), nullptr};
            const std::string errors = (work / "last.err").string();
            pid_t pid = ::fork();
            if (pid == 0) {
                const int out = ::open("/dev/null", O_WRONLY), err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
                ::dup2(out, 1);
                ::dup2(err, 2);
                if (otherUser && (::setgid(static_cast<gid_t>(uid)) != 0 || ::setuid(static_cast<uid_t>(uid)) != 0)) ::_exit(126);
                ::execve(cli.c_str(), args, environ);
                ::_exit(127);
            }
            if (pid < 0) {
                std::perror("fork");
                return 1;
            }
            // The events until the trigger's name is moved into place (or the run ends).
            bool acted = false, taken = false;
            alignas(struct inotify_event) char buffer[64 * 1024];
            while (!acted) {
                const ssize_t n = ::read(watch, buffer, sizeof buffer);
                if (n <= 0) break;
                for (char* p = buffer; p < buffer + n;) {
                    const auto* event = reinterpret_cast<const struct inotify_event*>(p);
                    if (!acted && event->len > 0 && trigger == event->name) {
                        taken = Act(action, path);
                        acted = true;
                    }
                    p += sizeof(struct inotify_event) + event->len;
                }
                int status = 0;
                if (!acted && ::waitpid(pid, &status, WNOHANG) == pid) {
                    pid = 0;
                    break;
                }
            }
            ::close(watch);
            int status = 0;
            if (pid != 0) ::waitpid(pid, &status, 0);
            const bool exit0 = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (!acted) {
                ++missed;
                continue;
            }
            if (!taken) {
                ++refused;
                continue;
            }
            if (!Shows(action, path)) {
                if (std::getenv("PROBE_VERBOSE")) {
                    struct stat st = {};
                    ::stat(path.c_str(), &st);
                    std::fprintf(stderr, "lost: %s target %d exit %d mode %o size %lld starts %.12s | %s\n", kActionNames[a], target,
                                 WIFEXITED(status) ? WEXITSTATUS(status) : -1, st.st_mode & 0777, static_cast<long long>(st.st_size),
                                 Read(path).c_str(), Read(work / "last.err").c_str());
                }
                ++lost;
                if (exit0) ++falseSuccess;
            } else {
                // The rewrite is the longer (a signature line, lines inserted); cut to 100 bytes,
                // it begins with the signature.
                const std::string now = Read(path);
                const bool rewrite = action == Action::Truncate ? now.rfind("; Rewrite", 0) == 0
                                                                : now.size() > Inf(target).size() + sizeof kAppended;
                ++(rewrite ? onRewrite : keptOnOriginal);
            }
        }
        std::printf("%-20s rounds %d: lost %d, false successes %d; kept on the original (file failed) %d, on the rewrite "
                    "(after its replacement) %d, refused %d, missed %d\n",
                    kActionNames[a], rounds, lost, falseSuccess, keptOnOriginal, onRewrite, refused, missed);
        totalLost += lost;
        totalFalse += falseSuccess;
    }
    std::printf("total: lost %d, false successes %d\n", totalLost, totalFalse);
    return 0;
}
