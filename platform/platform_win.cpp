// The kernel calls of the core on Windows: the real ones.
#include "platform.h"
#include "platform_internal.h"

#include <windows.h>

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

DWORD SystemGetModuleFileNameA(void* module, char* buffer, DWORD size)
{
    return ::GetModuleFileNameA(static_cast<HMODULE>(module), buffer, size);
}

bool DeleteFileA(const char* path)
{
    if (FaultInjected(FileOp::Delete, path) || PathTooLong(path)) return false;
    return ::DeleteFileA(path) != FALSE;
}

bool MoveFileA(const char* existing, const char* newName)
{
    if (FaultInjected(FileOp::Move, newName) || PathTooLong(existing) || PathTooLong(newName)) return false;
    return ::MoveFileA(existing, newName) != FALSE;
}

PutInPlaceResult PutInPlace(const std::string& temporary, const std::string& path)
{
    if (!DeleteFileA(path.c_str())) return PutInPlaceResult::NothingChanged;
    return MoveFileA(temporary.c_str(), path.c_str()) ? PutInPlaceResult::Done : PutInPlaceResult::FileRemoved;
}

// ---- File ---------------------------------------------------------------------------

const File::Handle File::kClosed = INVALID_HANDLE_VALUE;

File::~File()
{
    if (IsOpen()) ::CloseHandle(m_handle);
}

File::File(File&& other) noexcept : m_handle(other.m_handle), m_path(std::move(other.m_path))
{
    other.m_handle = kClosed;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (IsOpen()) ::CloseHandle(m_handle);
        m_handle = other.m_handle;
        m_path = std::move(other.m_path);
        other.m_handle = kClosed;
    }
    return *this;
}

bool File::OpenRead(const std::string& path)
{
    if (IsOpen() || FaultInjected(FileOp::OpenRead, path) || PathTooLong(path)) return false;
    // A folder cannot be opened this way (it would need FILE_FLAG_BACKUP_SEMANTICS).
    const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        ::SetLastError(ERROR_NOT_SUPPORTED);  // a device or a pipe: no file to rewrite
        return false;
    }
    m_handle = h;
    m_path = path;
    return true;
}

bool File::Create(const std::string& path)
{
    if (IsOpen() || FaultInjected(FileOp::Create, path) || PathTooLong(path)) return false;
    const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    m_handle = h;
    m_path = path;
    return true;
}

std::ptrdiff_t File::Read(void* buffer, std::size_t size)
{
    if (!IsOpen() || FaultInjected(FileOp::Read, m_path)) return -1;
    ::DWORD n = 0;
    const ::DWORD ask = size > 0x40000000u ? 0x40000000u : static_cast<::DWORD>(size);
    if (!::ReadFile(m_handle, buffer, ask, &n, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(n);
}

bool File::Write(const void* data, std::size_t size)
{
    if (!IsOpen() || FaultInjected(FileOp::Write, m_path)) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ::DWORD ask = size > 0x40000000u ? 0x40000000u : static_cast<::DWORD>(size);
        ::DWORD n = 0;
        if (!::WriteFile(m_handle, p, ask, &n, nullptr) || n == 0) return false;
        p += n;
        size -= n;
    }
    return true;
}

long long File::Size() const
{
    LARGE_INTEGER size;
    return IsOpen() && ::GetFileSizeEx(m_handle, &size) ? static_cast<long long>(size.QuadPart) : -1;
}

bool File::Rewind()
{
    return IsOpen() && ::SetFilePointer(m_handle, 0, nullptr, FILE_BEGIN) == 0;
}

bool File::Flush()
{
    if (!IsOpen() || FaultInjected(FileOp::Flush, m_path)) return false;
    return ::FlushFileBuffers(m_handle) != FALSE;
}

bool File::Close()
{
    if (!IsOpen()) return false;
    const HANDLE h = m_handle;
    m_handle = kClosed;
    const bool injected = FaultInjected(FileOp::Close, m_path);
    const bool closed = ::CloseHandle(h) != FALSE;
    return closed && !injected;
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

}  // namespace platform
