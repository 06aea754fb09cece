// The floor of a durable in-place rewrite: every *.inf file (any case) below each FOLDER is
// copied through user space into a new file beside it, which is flushed to stable storage,
// closed and renamed over the original. No byte is looked at; whatever tessaly-cli spends
// beyond this is the cost of the rewrite itself.
//
//   copy_floor [--no-fsync] FOLDER...
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBufferSize = 128 * 1024;  // as the rewrite reads and writes
bool g_fsync = true;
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

bool CopyInPlace(const std::string& path)
{
    const std::string temporary = path + ".tmp";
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
    if (ok && g_fsync && ::fsync(out) != 0) ok = Fail("fsync " + temporary);
    ::close(in);
    if (::close(out) != 0 && ok) ok = Fail("close " + temporary);
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = Fail("rename " + temporary);
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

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
            ok = CopyInPlace(path) && ok;
        }
    }
    ::closedir(dir);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    int first = 1;
    if (argc > 1 && std::string_view(argv[1]) == "--no-fsync") {
        g_fsync = false;
        ++first;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: copy_floor [--no-fsync] FOLDER...\n");
        return 2;
    }
    bool ok = true;
    for (int i = first; i < argc; ++i) ok = Walk(argv[i]) && ok;
    return ok ? 0 : 1;
}
