// The floor of a durable in-place rewrite on Windows, as copy_floor.cpp is on POSIX: every
// *.inf file (any case) below each FOLDER is copied through user space into a new file beside
// it, flushed (FlushFileBuffers), closed and moved over the original with
// MoveFileExA(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), one file at a time. No byte is
// looked at: what tessaly-cli.exe spends beyond this is the cost of the rewrite itself.
//
//   copy_floor.exe FOLDER...
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr DWORD kBufferSize = 128 * 1024;  // as the rewrite reads and writes
std::unique_ptr<char[]> g_buffer(new char[kBufferSize]);

bool Fail(const std::string& what)
{
    std::fprintf(stderr, "copy_floor: %s: error %lu\n", what.c_str(), ::GetLastError());
    return false;
}

bool IsInfName(const char* name)
{
    const std::size_t n = std::strlen(name);
    return n >= 4 && ::lstrcmpiA(name + n - 4, ".inf") == 0;
}

class Handle {
public:
    explicit Handle(HANDLE h) : m_h(h) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool Valid() const { return m_h != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_h; }
    bool Close()
    {
        const bool ok = !Valid() || ::CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_h;
};

bool Rewrite(const std::string& path)
{
    const std::string temporary = path + ".tmp";
    bool ok = true;
    {
        Handle in(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!in.Valid()) return Fail("open " + path);
        Handle out(::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
        if (!out.Valid()) return Fail("create " + temporary);
        for (;;) {
            DWORD n = 0;
            if (!::ReadFile(in.Get(), g_buffer.get(), kBufferSize, &n, nullptr)) {
                ok = Fail("read " + path);
                break;
            }
            if (n == 0) break;
            DWORD written = 0;
            if (!::WriteFile(out.Get(), g_buffer.get(), n, &written, nullptr) || written != n) {
                ok = Fail("write " + temporary);
                break;
            }
        }
        if (ok && !::FlushFileBuffers(out.Get())) ok = Fail("flush " + temporary);
        if (!out.Close() && ok) ok = Fail("close " + temporary);
    }
    if (ok && !::MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        ok = Fail("move " + temporary);
    if (!ok) ::DeleteFileA(temporary.c_str());
    return ok;
}

// Each file as it is found, then the folders below.
bool Walk(const std::string& folder, unsigned* files)
{
    WIN32_FIND_DATAA data;
    const HANDLE find = ::FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return Fail("list " + folder);
    bool ok = true;
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ok = Walk(path, files) && ok;
        } else if (IsInfName(data.cFileName)) {
            ok = Rewrite(path) && ok;
            ++*files;
        }
    } while (ok && ::FindNextFileA(find, &data));
    ::FindClose(find);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: copy_floor FOLDER...\n");
        return 2;
    }
    unsigned files = 0;
    for (int i = 1; i < argc; ++i)
        if (!Walk(argv[i], &files)) return 1;
    return files > 0 ? 0 : 1;
}
