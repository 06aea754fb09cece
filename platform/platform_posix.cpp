// The rest of the kernel calls of the core on POSIX: the separator, the code page (file names
// and data files are UTF-8 here), full path names and the program's own file name. The name
// lookup and the folder enumeration are in name_lookup_posix.cpp, the file I/O in
// file_io_posix.cpp.
#include "platform.h"
#include "platform_internal.h"
#include "ExistingPath.h"
#include "name_lookup_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

bool IsPathSeparator(char c)
{
    return c == '/';
}

bool SystemIsDBCSLeadByte(unsigned char)
{
    return false;
}

// File names and data files are UTF-8 here: the conversion decodes UTF-8, strictly (no
// overlong forms, no surrogates, nothing above U+10FFFF), each invalid part becoming U+FFFD.
std::size_t AnsiToUtf16(const char* text, std::size_t size, bool final, std::u16string& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    const auto put = [&](std::uint32_t cp) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    };
    while (i < size) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            put(c);
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t cp = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            put(0xFFFD);
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k < length && i + k < size; ++k) {
            const unsigned char b = p[i + k];
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) break;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (k == length) {
            put(cp);
            i += length;
        } else if (i + k == size && !final) {
            break;  // cut at the end: the rest comes with the next piece
        } else {
            put(0xFFFD);  // the valid start of a sequence counts as one invalid part
            i += k;
        }
    }
    return i;
}

bool Utf16ToAnsi(const std::u16string& text, std::string& out)
{
    std::string encoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            // Only a whole pair is a character.
            if (cp >= 0xDC00 || i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00u);
        }
        if (cp < 0x80) {
            encoded += static_cast<char>(cp);
        } else if (cp < 0x800) {
            encoded += static_cast<char>(0xC0 | (cp >> 6));
            encoded += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            encoded += static_cast<char>(0xE0 | (cp >> 12));
            encoded += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            encoded += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            encoded += static_cast<char>(0xF0 | (cp >> 18));
            encoded += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            encoded += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            encoded += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    out += encoded;
    return true;
}

unsigned AnsiCodePage()
{
    return kUtf8CodePage;
}

std::string GetFullPathNameA(const std::string& path)
{
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        std::vector<char> cwd(4096);
        if (::getcwd(cwd.data(), cwd.size()) == nullptr) return path;
        full = std::string(cwd.data()) + "/" + full;
    }
    // Lexical clean-up: doubled separators count once, "." and ".." are folded.
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= full.size()) {
        const auto next = full.find('/', pos);
        const auto end = next == std::string::npos ? full.size() : next;
        const std::string part = full.substr(pos, end - pos);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    std::string result;
    for (const auto& part : parts) result += "/" + part;
    if (result.empty() || (full.back() == '/' && result != "/")) result += "/";
    return result;
}

std::string GetRealFolderPath(const std::string& path)
{
    // Each component found as the Windows file system would find it, then every link followed.
    const auto found = ResolveExisting(path);
    if (!found) return path;
    std::unique_ptr<char, void (*)(void*)> real(::realpath(found->c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

DWORD SystemGetModuleFileNameA(void*, char* buffer, DWORD size)
{
    if (size == 0) return 0;
    // A link's target as long as the buffer may have been cut: read again into a larger one.
    std::vector<char> name(4096);
    for (;;) {
        const auto n = ::readlink("/proc/self/exe", name.data(), name.size());
        if (n < 0) {
            buffer[0] = '\0';
            return 0;
        }
        if (static_cast<std::size_t>(n) < name.size()) return CopyModuleFileName(std::string(name.data(), n), buffer, size);
        name.resize(name.size() * 2);
    }
}

}  // namespace platform
// ---- Last error -------------------------------------------------------------------------

namespace platform {

const DWORD kErrorPathTooLong = ENAMETOOLONG;
const DWORD kErrorInsufficientBuffer = ERANGE;
const DWORD kErrorInjectedFault = EIO;

DWORD GetLastError()
{
    return static_cast<DWORD>(errno);
}

void SetLastError(DWORD code)
{
    errno = static_cast<int>(code);
}

std::string ErrorText(DWORD code)
{
    if (const char* own = OwnErrorText(code)) return own;
    return std::strerror(static_cast<int>(code));
}

bool IsNotFoundError(DWORD code)
{
    return code == ENOENT || code == ENOTDIR;
}

bool IsFolderChangedDuringCallError(DWORD)
{
    return false;
}

bool IsNoSpaceError(DWORD code)
{
    return code == ENOSPC;
}

std::size_t OpenFilesAllowed()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t ProcessorsAllowed()
{
    // A set sized for the processors configured, so that a machine with more than a
    // cpu_set_t's 1024 is counted as well.
    const long configured = ::sysconf(_SC_NPROCESSORS_CONF);
    const int count = configured > 0 ? static_cast<int>(configured) : CPU_SETSIZE;
    std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(count), [](cpu_set_t* s) { CPU_FREE(s); });
    const std::size_t size = CPU_ALLOC_SIZE(count);
    if (set && ::sched_getaffinity(0, size, set.get()) == 0) {
        const int allowed = CPU_COUNT_S(size, set.get());
        if (allowed > 0) return static_cast<std::size_t>(allowed);
    }
    return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

}  // namespace platform

bool IsFileReached(const std::string& path)
{
    return IsExistingFile(path);
}
