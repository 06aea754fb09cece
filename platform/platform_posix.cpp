// The kernel calls of the core on POSIX, behaving as the Windows file system does for the
// core: names are found whatever the case of their ASCII letters (an exact match wins),
// MoveFileA never overwrites, and a path of 260 bytes or more is refused.
#include "platform.h"
#include "platform_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr DWORD kFileAttributeNormal = 0x80;

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

// The order NTFS reports a folder in: by name with ASCII letters upper-cased.
bool NtfsOrder(const std::string& a, const std::string& b)
{
    const bool aDots = a == "." || a == "..";
    const bool bDots = b == "." || b == "..";
    if (aDots != bDots) return aDots;
    const auto n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(UpperAscii(a[i]));
        const auto y = static_cast<unsigned char>(UpperAscii(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
    return names;
}

// The entry of folder whose name equals name ignoring ASCII case; an exact match wins, and
// among several case variants the first in NTFS order is taken.
std::optional<std::string> FindEntryName(const std::string& folder, const std::string& name)
{
    const std::string prefix = folder.empty() ? std::string() : (folder == "/" ? folder : folder + "/");
    if (name == "." || name == ".." || Exists(prefix + name)) return name;
    std::optional<std::string> best;
    for (const auto& candidate : ListNames(folder.empty() ? "." : folder)) {
        if (EqualIgnoringAsciiCase(candidate, name) && (!best || NtfsOrder(candidate, *best))) best = candidate;
    }
    return best;
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Splits at the last separator: ("a/b", "c") for "a/b/c", ("/", "c") for "/c", ("", "c") for "c".
std::pair<std::string, std::string> SplitLast(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(), path};
    std::string folder = path.substr(0, slash);
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (folder.empty()) folder = "/";
    return {folder, path.substr(slash + 1)};
}

// The real spelling of an existing path, each component looked up ignoring case.
std::optional<std::string> ResolveExisting(const std::string& path)
{
    if (path.empty()) return std::nullopt;
    // Spelled exactly as stored, every component matches exactly, and exact matches win.
    if (Exists(path)) return path;
    std::string resolved = path[0] == '/' ? "/" : "";
    std::size_t pos = 0;
    while (pos <= path.size()) {
        const auto next = path.find('/', pos);
        const auto end = next == std::string::npos ? path.size() : next;
        const std::string component = path.substr(pos, end - pos);
        if (!component.empty()) {
            const auto found = FindEntryName(resolved, component);
            if (!found) return std::nullopt;
            resolved = Join(resolved, *found);
        }
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    return resolved;
}

// The path under which to create or rename to: its folder must exist; an entry that matches
// the last component ignoring case is reused, otherwise the name is taken as given.
std::optional<std::string> ResolveTarget(const std::string& path, bool* existed)
{
    const auto [folder, name] = SplitLast(path);
    if (name.empty()) return std::nullopt;
    std::string realFolder;
    if (!folder.empty()) {
        const auto f = ResolveExisting(folder);
        if (!f) return std::nullopt;
        realFolder = *f;
    }
    const auto found = FindEntryName(realFolder, name);
    *existed = found.has_value();
    return Join(realFolder, found ? *found : name);
}

bool WildcardMatch(const char* pattern, const char* name)
{
    // '*' any run, '?' any one character, letters compared ignoring ASCII case.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?' || (*pattern && UpperAscii(*pattern) == UpperAscii(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

bool MatchesPattern(const std::string& pattern, const std::string& name)
{
    // As on Windows, "*.*" also takes names without a dot.
    if (pattern == "*.*" || pattern == "*") return true;
    return WildcardMatch(pattern.c_str(), name.c_str());
}

DWORD Attributes(const std::string& path, unsigned char type)
{
    if (type == DT_DIR) return FILE_ATTRIBUTE_DIRECTORY;
    if (type == DT_REG) return kFileAttributeNormal;
    // Links (followed, as Windows follows a junction) and unknown types.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return kFileAttributeNormal;
}

// A rename that fails, rather than replaces, when the target appeared meanwhile.
bool RenameNoReplace(const std::string& from, const std::string& to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    return ::rename(from.c_str(), to.c_str()) == 0;
}

struct FindState {
    std::vector<FindData> entries;
    std::size_t next = 0;
};

FindData MakeFindData(const std::string& name, DWORD attributes)
{
    FindData data;
    data.dwFileAttributes = attributes;
    std::snprintf(data.cFileName, sizeof data.cFileName, "%s", name.c_str());
    return data;
}

}  // namespace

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

const FindHandle INVALID_FIND_HANDLE = nullptr;

FindHandle FindFirstFileA(const char* pattern, FindData* data)
{
    // As on Windows, the last error tells a name that is not there (ENOENT) from a folder
    // that cannot be listed (opendir's errno).
    const auto notFound = [] {
        errno = ENOENT;
        return INVALID_FIND_HANDLE;
    };
    const std::string text = pattern ? pattern : "";
    if (text.empty()) return notFound();
    if (PathTooLong(text)) return INVALID_FIND_HANDLE;
    const auto [folder, namePattern] = SplitLast(text);
    if (namePattern.empty()) return notFound();  // "x/" and "/" name no entry
    std::string realFolder = ".";
    if (!folder.empty()) {
        const auto f = ResolveExisting(folder);
        if (!f) return notFound();
        realFolder = *f;
    }

    auto state = std::make_unique<FindState>();
    if (namePattern.find_first_of("*?") == std::string::npos) {
        const auto name = FindEntryName(realFolder, namePattern);
        if (!name) return notFound();
        const std::string full = Join(realFolder, *name);
        struct stat st;
        const bool isDir = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        state->entries.push_back(MakeFindData(*name, isDir ? FILE_ATTRIBUTE_DIRECTORY : kFileAttributeNormal));
    } else {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(realFolder.c_str()), &::closedir);
        if (!dir) return INVALID_FIND_HANDLE;
        std::vector<std::pair<std::string, unsigned char>> found;
        while (const dirent* entry = ::readdir(dir.get())) {
            if (MatchesPattern(namePattern, entry->d_name)) found.emplace_back(entry->d_name, entry->d_type);
        }
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return NtfsOrder(a.first, b.first); });
        for (const auto& [name, type] : found) {
            if (name.size() >= kMaxPath) continue;
            state->entries.push_back(MakeFindData(name, Attributes(Join(realFolder, name), type)));
        }
    }
    if (state->entries.empty()) return notFound();
    *data = state->entries[0];
    state->next = 1;
    return state.release();
}

bool FindNextFileA(FindHandle handle, FindData* data)
{
    auto* state = static_cast<FindState*>(handle);
    if (!state || state->next >= state->entries.size()) return false;
    *data = state->entries[state->next++];
    return true;
}

bool FindClose(FindHandle handle)
{
    if (handle == INVALID_FIND_HANDLE) return false;
    std::unique_ptr<FindState> owned(static_cast<FindState*>(handle));
    return true;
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

DWORD SystemGetModuleFileNameA(void*, char* buffer, DWORD size)
{
    if (size == 0) return 0;
    std::vector<char> name(4096);
    const auto n = ::readlink("/proc/self/exe", name.data(), name.size() - 1);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    const auto copied = std::min<std::size_t>(static_cast<std::size_t>(n), size - 1);
    std::memcpy(buffer, name.data(), copied);
    buffer[copied] = '\0';
    return static_cast<DWORD>(copied);
}

bool DeleteFileA(const char* path)
{
    const std::string text = path;
    if (FaultInjected(FileOp::Delete, text) || PathTooLong(text)) return false;
    const auto real = ResolveExisting(text);
    if (!real) return false;
    struct stat st;
    if (::lstat(real->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::unlink(real->c_str()) == 0;
}

bool MoveFileA(const char* existing, const char* newName)
{
    const std::string from = existing;
    const std::string to = newName;
    if (FaultInjected(FileOp::Move, to) || PathTooLong(from) || PathTooLong(to)) return false;
    const auto realFrom = ResolveExisting(from);
    if (!realFrom) return false;
    bool targetExists = false;
    const auto realTo = ResolveTarget(to, &targetExists);
    if (!realTo) return false;
    if (targetExists) {
        // Never overwrites; only the same entry may be renamed to another case of its name.
        if (*realTo != *realFrom) return false;
        const std::string spelled = Join(SplitLast(*realFrom).first, SplitLast(to).second);
        return spelled == *realFrom || ::rename(realFrom->c_str(), spelled.c_str()) == 0;
    }
    return RenameNoReplace(*realFrom, *realTo);
}

PutInPlaceResult PutInPlace(const std::string& temporary, const std::string& path)
{
    if (FaultInjected(FileOp::Move, path) || PathTooLong(temporary) || PathTooLong(path))
        return PutInPlaceResult::NothingChanged;
    const auto realTemporary = ResolveExisting(temporary);
    const auto original = ResolveExisting(path);
    if (!realTemporary || !original) return PutInPlaceResult::NothingChanged;
    struct stat st;
    if (::lstat(original->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return PutInPlaceResult::NothingChanged;
    // First over the original under its own spelling, in one step: there is never a moment
    // without the file, nor two of them.
    if (::rename(realTemporary->c_str(), original->c_str()) != 0) return PutInPlaceResult::NothingChanged;
    // Then the name as path spells it, in the original's folder. Should this not happen, the
    // complete rewrite keeps the original's spelling, and the next run skips it.
    const std::string target = Join(SplitLast(*original).first, SplitLast(path).second);
    if (target == *original) return PutInPlaceResult::Done;
    if (FaultInjected(FileOp::Move, path) || !RenameNoReplace(*original, target)) return PutInPlaceResult::NameKept;
    return PutInPlaceResult::Done;
}

// ---- File ---------------------------------------------------------------------------

const File::Handle File::kClosed = -1;

File::~File()
{
    if (IsOpen()) ::close(m_handle);
}

File::File(File&& other) noexcept : m_handle(other.m_handle), m_path(std::move(other.m_path))
{
    other.m_handle = kClosed;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (IsOpen()) ::close(m_handle);
        m_handle = other.m_handle;
        m_path = std::move(other.m_path);
        other.m_handle = kClosed;
    }
    return *this;
}

bool File::OpenRead(const std::string& path)
{
    if (IsOpen() || FaultInjected(FileOp::OpenRead, path) || PathTooLong(path)) return false;
    const auto real = ResolveExisting(path);
    if (!real) {
        // Not there, unless a folder on the way could not be searched.
        if (errno != EACCES) errno = ENOENT;
        return false;
    }
    // Without O_NONBLOCK, opening a named pipe would wait for a writer that never comes.
    const int fd = ::open(real->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    // Only regular files: a folder (which a C stream would open here) or a pipe is refused.
    const bool stated = ::fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        int error = errno;
        if (stated && S_ISDIR(st.st_mode)) error = EISDIR;
        else if (stated && !S_ISREG(st.st_mode)) error = EINVAL;
        ::close(fd);
        errno = error;
        return false;
    }
    m_handle = fd;
    m_path = path;
    return true;
}

bool File::Create(const std::string& path)
{
    if (IsOpen() || FaultInjected(FileOp::Create, path) || PathTooLong(path)) return false;
    bool existed = false;
    const auto real = ResolveTarget(path, &existed);
    if (!real) return false;
    const int fd = ::open(real->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    m_handle = fd;
    m_path = path;
    return true;
}

std::ptrdiff_t File::Read(void* buffer, std::size_t size)
{
    if (!IsOpen() || FaultInjected(FileOp::Read, m_path)) return -1;
    for (;;) {
        const auto n = ::read(m_handle, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool File::Write(const void* data, std::size_t size)
{
    if (!IsOpen() || FaultInjected(FileOp::Write, m_path)) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const auto n = ::write(m_handle, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

long long File::Size() const
{
    struct stat st;
    return IsOpen() && ::fstat(m_handle, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool File::Rewind()
{
    return IsOpen() && ::lseek(m_handle, 0, SEEK_SET) == 0;
}

bool File::Flush()
{
    if (!IsOpen() || FaultInjected(FileOp::Flush, m_path)) return false;
    return ::fsync(m_handle) == 0;
}

bool File::Close()
{
    if (!IsOpen()) return false;
    const int fd = m_handle;
    m_handle = kClosed;
    const bool injected = FaultInjected(FileOp::Close, m_path);
    const bool closed = ::close(fd) == 0;
    return closed && !injected;
}

}  // namespace platform

// ---- Last error -------------------------------------------------------------------------

namespace platform {

const DWORD kErrorPathTooLong = ENAMETOOLONG;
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
    return std::strerror(static_cast<int>(code));
}

bool IsNotFoundError(DWORD code)
{
    return code == ENOENT || code == ENOTDIR;
}

}  // namespace platform
