// The kernel calls of the core on Windows: the real ones. The file I/O is in file_io_win.cpp.
#include "platform.h"
#include "platform_internal.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace platform {

namespace {

void CopyFindData(const WIN32_FIND_DATAA& from, FindData* to)
{
    to->dwFileAttributes = from.dwFileAttributes;
    std::snprintf(to->cFileName, sizeof to->cFileName, "%s", from.cFileName);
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

const FindHandle INVALID_FIND_HANDLE = INVALID_HANDLE_VALUE;

FindHandle FindFirstFileA(const char* pattern, FindData* data)
{
    if (pattern == nullptr || PathTooLong(pattern)) return INVALID_FIND_HANDLE;
    WIN32_FIND_DATAA found;
    const HANDLE handle = ::FindFirstFileA(pattern, &found);
    if (handle != INVALID_HANDLE_VALUE) CopyFindData(found, data);
    return handle;
}

bool FindNextFileA(FindHandle handle, FindData* data)
{
    WIN32_FIND_DATAA found;
    if (!::FindNextFileA(handle, &found)) return false;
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

}  // namespace platform
// ---- Last error -------------------------------------------------------------------------

namespace platform {

const DWORD kErrorPathTooLong = ERROR_FILENAME_EXCED_RANGE;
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
    char text[512];
    ::DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                 sizeof text, nullptr);
    if (n == 0) return "error " + std::to_string(code);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
    return std::string(text, n);
}

bool IsNotFoundError(DWORD code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_NO_MORE_FILES;
}

std::size_t OpenFilesAllowed()
{
    return SIZE_MAX;
}

}  // namespace platform
