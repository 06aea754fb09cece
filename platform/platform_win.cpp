// The kernel calls of the core on Windows: the real ones. The file I/O is in file_io_win.cpp.
#include "platform.h"
#include "platform_internal.h"
#include "ExistingPath.h"

#include <windows.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <memory>
#include <vector>

namespace platform {

namespace {

// text in the ANSI code page, without any stand-in for a character the code page lacks and
// without a "best fit" (a look-alike: u for ü); false when that is not text[0, size) exactly.
bool SpellInCodePage(const wchar_t* text, int size, std::string& out)
{
    out.clear();
    if (size == 0) return true;
    // The code page UTF-8 takes neither the flag nor the question (the way back tells).
    const bool utf = ::GetACP() == CP_UTF8;
    BOOL usedDefault = FALSE;
    const int needed = ::WideCharToMultiByte(CP_ACP, utf ? 0 : WC_NO_BEST_FIT_CHARS, text, size, nullptr, 0, nullptr,
                                             utf ? nullptr : &usedDefault);
    if (needed <= 0) return false;
    out.resize(static_cast<std::size_t>(needed));
    if (::WideCharToMultiByte(CP_ACP, utf ? 0 : WC_NO_BEST_FIT_CHARS, text, size, &out[0], needed, nullptr,
                              utf ? nullptr : &usedDefault) != needed ||
        usedDefault)
        return false;
    // And back, to the same characters.
    wchar_t back[2 * kMaxPath];
    const int n = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, out.data(), needed, back, 2 * kMaxPath);
    return n == size && std::wmemcmp(back, text, static_cast<std::size_t>(size)) == 0;
}

// A name the code page cannot spell, readable: each character it has as its bytes, each one it
// lacks as <U+XXXX>.
std::string ShownName(const wchar_t* name)
{
    std::string shown, spelled;
    for (std::size_t i = 0; name[i] != L'\0';) {
        const bool pair = name[i] >= 0xD800 && name[i] <= 0xDBFF && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF;
        const int units = pair ? 2 : 1;
        if (SpellInCodePage(name + i, units, spelled)) {
            shown += spelled;
        } else {
            const unsigned long codePoint =
                pair ? 0x10000ul + ((name[i] - 0xD800ul) << 10) + (name[i + 1] - 0xDC00ul) : name[i];
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "<U+%04lX>", codePoint);
            shown += escaped;
        }
        i += static_cast<std::size_t>(units);
    }
    return shown;
}

void CopyFindData(const WIN32_FIND_DATAW& from, FindData* to)
{
    to->dwFileAttributes = from.dwFileAttributes;
    std::string name;
    to->nameSpelled = SpellInCodePage(from.cFileName, static_cast<int>(std::wcslen(from.cFileName)), name);
    if (!to->nameSpelled) name = ShownName(from.cFileName);
    std::snprintf(to->cFileName, sizeof to->cFileName, "%s", name.c_str());
}

// A pattern or path of the ANSI code page in UTF-16, as the system's own ANSI calls convert it.
std::wstring Widened(const char* text)
{
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return wide;
}

}  // namespace

bool IsPathSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool SystemIsDBCSLeadByte(unsigned char c)
{
    return ::IsDBCSLeadByte(c) != FALSE;
}

std::size_t AnsiToUtf16(const char* text, std::size_t size, bool final, std::u16string& out)
{
    // Character by character, so that one that does not convert costs only itself.
    std::size_t i = 0;
    while (i < size) {
        const bool lead = IsDBCSLeadByte(static_cast<unsigned char>(text[i]));
        if (lead && i + 1 == size && !final) break;  // its second byte comes with the next piece
        const int length = lead && i + 1 < size ? 2 : 1;
        wchar_t wide[2];
        const int n = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text + i, length, wide, 2);
        if (n <= 0) {
            // No character of the code page: U+FFFD stands in for it and the text goes on.
            out += u'\uFFFD';
        } else {
            for (int k = 0; k < n; ++k) out += static_cast<char16_t>(wide[k]);
        }
        i += static_cast<std::size_t>(length);
    }
    return i;
}

bool Utf16ToAnsi(const std::u16string& text, std::string& out)
{
    if (text.empty()) return true;
    // UTF-8 as the code page takes neither the flag nor the question; there only a lone
    // surrogate has no form.
    const bool utf = ::GetACP() == CP_UTF8;
    const DWORD flags = utf ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int size = static_cast<int>(text.size());
    BOOL usedDefault = FALSE;
    const int needed = ::WideCharToMultiByte(CP_ACP, flags, wide, size, nullptr, 0, nullptr, utf ? nullptr : &usedDefault);
    if (needed <= 0 || usedDefault) return false;
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    if (::WideCharToMultiByte(CP_ACP, flags, wide, size, &bytes[0], needed, nullptr, utf ? nullptr : &usedDefault) != needed ||
        usedDefault)
        return false;
    // A character the code page lacks may still have come out as a question mark.
    std::u16string back;
    AnsiToUtf16(bytes.data(), bytes.size(), true, back);
    if (back != text) return false;
    out += bytes;
    return true;
}

unsigned AnsiCodePage()
{
    return ::GetACP();
}

const FindHandle INVALID_FIND_HANDLE = INVALID_HANDLE_VALUE;

// The listing goes through the wide calls: the ANSI ones give a name the code page cannot spell
// in a "best fit" look-alike, which may be another entry's name ("über.inf" as "uber.inf").
FindHandle FindFirstFileA(const char* pattern, FindData* data)
{
    if (pattern == nullptr || PathTooLong(pattern)) return INVALID_FIND_HANDLE;
    WIN32_FIND_DATAW found;
    const HANDLE handle = ::FindFirstFileW(Widened(pattern).c_str(), &found);
    if (handle != INVALID_HANDLE_VALUE) CopyFindData(found, data);
    return handle;
}

bool FindNextFileA(FindHandle handle, FindData* data)
{
    WIN32_FIND_DATAW found;
    if (!::FindNextFileW(handle, &found)) return false;
    CopyFindData(found, data);
    return true;
}

bool FindClose(FindHandle handle)
{
    return handle != INVALID_FIND_HANDLE && ::FindClose(handle) != FALSE;
}

std::string GetFullPathNameA(const std::string& path)
{
    const DWORD needed = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::vector<char> buffer(needed + 1);
    const DWORD n = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0 || n >= buffer.size()) return path;
    return std::string(buffer.data(), n);
}

std::string GetRealFolderPath(const std::string& path)
{
    // Windows folds "." and ".." in the text before it follows a junction or a link, so the
    // full path names the folder the system lists.
    return GetFullPathNameA(path);
}

DWORD SystemGetModuleFileNameA(void* module, char* buffer, DWORD size)
{
    return ::GetModuleFileNameA(static_cast<HMODULE>(module), buffer, size);
}

const char* FindByte(const char* p, char c, std::size_t n)
{
    const char* const end = p + n;
#if defined(__SSE2__)
    // 64 bytes without c cost one test; 16 at a time near the end.
    const __m128i pattern = _mm_set1_epi8(c);
    const auto hits = [&](const char* at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), pattern);
    };
    const auto bits = [](__m128i x) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x))); };
    for (; end - p >= 64; p += 64) {
        const __m128i a = hits(p), b = hits(p + 16), d = hits(p + 32), e = hits(p + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(d, e))) == 0) continue;
        return p + __builtin_ctzll(bits(a) | bits(b) << 16 | bits(d) << 32 | bits(e) << 48);
    }
    for (; end - p >= 16; p += 16)
        if (const std::uint64_t found = bits(hits(p))) return p + __builtin_ctzll(found);
#else
    // Without SSE2 (the 32-bit build): 8 bytes at a time in a word; a word of which a byte is
    // zero after the XOR holds c.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
    for (; end - p >= 8; p += 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, p, 8);
        const std::uint64_t x = bytes ^ pattern;
        if (((x - kOnes) & ~x & kHighs) != 0) break;
    }
#endif
    for (; p < end; ++p)
        if (*p == c) return p;
    return nullptr;
}

}  // namespace platform
// ---- Last error -------------------------------------------------------------------------

namespace platform {

const DWORD kErrorPathTooLong = ERROR_FILENAME_EXCED_RANGE;
const DWORD kErrorInsufficientBuffer = ERROR_INSUFFICIENT_BUFFER;
const DWORD kErrorInjectedFault = ERROR_IO_DEVICE;

DWORD GetLastError()
{
    return ::GetLastError();
}

void SetLastError(DWORD code)
{
    ::SetLastError(code);
}

std::string ErrorText(DWORD code)
{
    if (const char* own = OwnErrorText(code)) return own;
    char text[512];
    ::DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                 sizeof text, nullptr);
    if (n == 0) {
        // The layer sets this one itself for a read-only file (PutInPlace); Wine has no text for it.
        if (code == ERROR_FILE_READ_ONLY) return "The specified file is read only.";
        return "error " + std::to_string(code);
    }
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
    return std::string(text, n);
}

bool IsNotFoundError(DWORD code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_NO_MORE_FILES;
}

bool IsFolderChangedDuringCallError(DWORD code)
{
    return code == ERROR_INVALID_HANDLE;
}

bool IsNoSpaceError(DWORD code)
{
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
}

std::size_t OpenFilesAllowed()
{
    return SIZE_MAX;
}

std::size_t ProcessorsAllowed()
{
    // The mask covers the processor group the process runs in, which is all it may use unless
    // it asks for more groups (the job never does).
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        std::size_t allowed = 0;
        for (; process != 0; process &= process - 1) ++allowed;
        return allowed;
    }
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

}  // namespace platform

bool IsFileReached(const std::string& path)
{
    if (path.find_first_of("*?") != std::string::npos || !platform::PathFits(path)) return false;
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
