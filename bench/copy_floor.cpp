// The floor of a durable in-place rewrite: every *.inf file (any case) below each FOLDER is
// copied through user space into a new file beside it, which is flushed to stable storage,
// closed and renamed over the original. No byte is looked at; whatever tessaly-cli spends
// beyond this is the cost of the rewrite itself.
//
//   copy_floor [--no-fsync | --two-pass | --syncfs] FOLDER...
//
// By default one file at a time: copy, fsync, close, rename (the reference). --no-fsync leaves
// out the fsync. The other two first write every temporary file of a FOLDER, then:
//   --two-pass  open each temporary again and fsync it, then rename them all;
//   --syncfs    one syncfs for the file system of FOLDER, rename them all, then fsync each
//               folder that holds one (so that the renames are on disk too).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBufferSize = 128 * 1024;  // as the rewrite reads and writes
enum class Mode { PerFile, NoFsync, TwoPass, Syncfs };
Mode g_mode = Mode::PerFile;
std::unique_ptr<char[]> g_buffer(new char[kBufferSize]);

bool Fail(const std::string& what)
{
    std::fprintf(stderr, "copy_floor: %s: %s\n", what.c_str(), std::strerror(errno));
    return false;
}

bool IsInfName(std::string_view name)
{
    return name.size() >= 4 && strncasecmp(name.data() + name.size() - 4, ".inf", 4) == 0;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string TemporaryOf(const std::string& path)
{
    return path + ".tmp";
}

// Copies the file into its temporary file, flushed to stable storage when fsync is set.
bool WriteTemporary(const std::string& path, bool fsync)
{
    const std::string temporary = TemporaryOf(path);
    const int in = ::open(path.c_str(), O_RDONLY);
    if (in < 0) return Fail("open " + path);
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        ::close(in);
        return Fail("create " + temporary);
    }
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, g_buffer.get(), kBufferSize);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = Fail("read " + path);
        if (n <= 0) break;
        if (!WriteAll(out, g_buffer.get(), static_cast<std::size_t>(n))) {
            ok = Fail("write " + temporary);
            break;
        }
    }
    if (ok && fsync && ::fsync(out) != 0) ok = Fail("fsync " + temporary);
    ::close(in);
    if (::close(out) != 0 && ok) ok = Fail("close " + temporary);
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

bool Rename(const std::string& path)
{
    const std::string temporary = TemporaryOf(path);
    if (::rename(temporary.c_str(), path.c_str()) == 0) return true;
    Fail("rename " + temporary);
    ::unlink(temporary.c_str());
    return false;
}

// Opens a file or folder again only to flush it.
bool FsyncPath(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return Fail("open " + path);
    const bool ok = ::fsync(fd) == 0 || Fail("fsync " + path);
    ::close(fd);
    return ok;
}

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

// The INF files below a folder, in the order the folders list them; PerFile and NoFsync
// rewrite each as it is found.
std::vector<std::string> g_found;

bool Walk(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return Fail("open folder " + folder);
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + std::string(name);
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            ok = Walk(path) && ok;
        } else if (type == DT_REG && IsInfName(name)) {
            if (g_mode == Mode::PerFile || g_mode == Mode::NoFsync) {
                ok = WriteTemporary(path, g_mode == Mode::PerFile) && Rename(path) && ok;
            } else {
                g_found.push_back(path);
            }
        }
    }
    ::closedir(dir);
    return ok;
}

// The two-pass ways: every temporary file first, then one kind of flush for them all.
bool Batch(const std::string& root)
{
    g_found.clear();
    bool ok = Walk(root);
    std::vector<std::string> written;
    for (const auto& path : g_found)
        if (WriteTemporary(path, false)) written.push_back(path);
    ok = ok && written.size() == g_found.size();
    if (g_mode == Mode::TwoPass) {
        for (const auto& path : written) ok = FsyncPath(TemporaryOf(path), O_RDONLY) && ok;
        for (const auto& path : written) ok = Rename(path) && ok;
        return ok;
    }
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::syncfs(fd) != 0) ok = Fail("syncfs " + root);
    if (fd >= 0) ::close(fd);
    std::set<std::string> folders;
    for (const auto& path : written) {
        ok = Rename(path) && ok;
        folders.insert(FolderOf(path));
    }
    for (const auto& folder : folders) ok = FsyncPath(folder, O_RDONLY | O_DIRECTORY) && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    int first = 1;
    const std::string_view option = argc > 1 ? argv[1] : "";
    if (option == "--no-fsync") {
        g_mode = Mode::NoFsync;
    } else if (option == "--two-pass") {
        g_mode = Mode::TwoPass;
    } else if (option == "--syncfs") {
        g_mode = Mode::Syncfs;
    }
    if (g_mode != Mode::PerFile) ++first;
    if (first >= argc || std::string_view(argv[first]).substr(0, 2) == "--") {
        std::fprintf(stderr, "usage: copy_floor [--no-fsync | --two-pass | --syncfs] FOLDER...\n");
        return 2;
    }
    bool ok = true;
    for (int i = first; i < argc; ++i) {
        if (g_mode == Mode::PerFile || g_mode == Mode::NoFsync) {
            ok = Walk(argv[i]) && ok;
        } else {
            ok = Batch(argv[i]) && ok;
        }
    }
    return ok ? 0 : 1;
}
