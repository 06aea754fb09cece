// The case-insensitive name lookup on POSIX, and the folder enumeration built on it: names
// are found whatever the case of their ASCII letters (an exact match wins), and a folder is
// listed in the order NTFS lists it.
#include "name_lookup_posix.h"

#include "FolderHandle.h"
#include "platform.h"
#include "platform_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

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

std::vector<std::string> ListNames(const std::string& folder, bool* listed = nullptr)
{
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (listed) *listed = dir != nullptr;
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
    return names;
}

std::string UpperAsciiCopy(std::string text)
{
    for (char& c : text) c = UpperAscii(c);
    return text;
}

// The names of the folders looked in while a FolderCache lives, each folder by its device and
// inode (however a path spells it), its names by their upper-cased spelling. A folder whose path
// leads to another folder now is another key, listed anew.
class NameListings {
public:
    void Begin()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_users;
    }
    void End()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_users == 0) m_folders.clear();
    }

    // The entry of folder (as lstat takes it, "." for the current one) that matches name
    // ignoring case, from the listing; nullopt when the layer lists as it did without one.
    std::optional<std::optional<std::string>> Find(const std::string& folder, const std::string& prefix,
                                                   const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_users == 0) return std::nullopt;
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0) return std::optional<std::string>();
        const Key key{st.st_dev, st.st_ino};
        auto it = m_folders.find(key);
        // A folder that cannot be listed is not kept: each look tells why (errno), as without one.
        if (it == m_folders.end()) it = List(key, folder);
        if (it == m_folders.end()) return std::optional<std::string>();
        for (int attempt = 0;; ++attempt) {
            // Each name the listing offers is looked at: one removed since is passed over, and
            // the folder listed again, as the listing is no longer what the folder holds.
            bool stale = false;
            const auto found = it->second.find(UpperAsciiCopy(name));
            if (found != it->second.end()) {
                for (const std::string& candidate : found->second) {
                    if (Exists(prefix + candidate)) return std::optional<std::string>(candidate);
                    stale = true;
                }
            }
            if (!stale || attempt == 1) return std::optional<std::string>();
            it = List(key, folder);
            if (it == m_folders.end()) return std::optional<std::string>();
        }
    }

    void Note(const std::string& folder, const std::string& name, bool present)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_users == 0) return;
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0) return;
        const auto it = m_folders.find(Key{st.st_dev, st.st_ino});
        if (it == m_folders.end()) return;  // listed when first looked in
        auto& variants = it->second[UpperAsciiCopy(name)];
        const auto at = std::find(variants.begin(), variants.end(), name);
        if (present && at == variants.end()) {
            variants.insert(std::upper_bound(variants.begin(), variants.end(), name, NtfsOrder), name);
        } else if (!present && at != variants.end()) {
            variants.erase(at);
        }
    }

private:
    using Key = std::pair<dev_t, ino_t>;
    // Each upper-cased spelling with its case variants in NTFS order (the first one wins).
    using Names = std::unordered_map<std::string, std::vector<std::string>>;

    std::map<Key, Names>::iterator List(const Key& key, const std::string& folder)
    {
        bool listed = false;
        std::vector<std::string> entries = ListNames(folder, &listed);
        if (!listed) {
            m_folders.erase(key);
            return m_folders.end();
        }
        Names names;
        for (auto& entry : entries) names[UpperAsciiCopy(entry)].push_back(std::move(entry));
        for (auto& [upper, variants] : names) std::sort(variants.begin(), variants.end(), NtfsOrder);
        auto& slot = m_folders[key];
        slot = std::move(names);
        return m_folders.find(key);
    }

    std::mutex m_mutex;
    int m_users = 0;
    std::map<Key, Names> m_folders;
};

NameListings& Listings()
{
    static NameListings listings;
    return listings;
}

// The entry of folder whose name equals name ignoring ASCII case; an exact match wins, and
// among several case variants the first in NTFS order is taken.
std::optional<std::string> FindEntryName(const std::string& folder, const std::string& name)
{
    const std::string prefix = folder.empty() ? std::string() : (folder == "/" ? folder : folder + "/");
    if (name == "." || name == ".." || Exists(prefix + name)) return name;
    const std::string listed = folder.empty() ? "." : folder;
    if (auto cached = Listings().Find(listed, prefix, name)) return *cached;
    std::optional<std::string> best;
    for (const auto& candidate : ListNames(listed)) {
        if (EqualIgnoringAsciiCase(candidate, name) && (!best || NtfsOrder(candidate, *best))) best = candidate;
    }
    return best;
}

}  // namespace

FolderCache::FolderCache()
{
    Listings().Begin();
}

FolderCache::~FolderCache()
{
    Listings().End();
}

void NoteName(const std::string& path, bool present)
{
    const auto [folder, name] = SplitLast(path);
    if (name.empty() || name == "." || name == "..") return;
    const int error = errno;  // the caller's call tells why it failed, not this one
    Listings().Note(folder.empty() ? "." : folder, name, present);
    errno = error;
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::pair<std::string, std::string> SplitLast(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(), path};
    std::string folder = path.substr(0, slash);
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (folder.empty()) folder = "/";
    return {folder, path.substr(slash + 1)};
}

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

// ---- Folder enumeration -------------------------------------------------------------

namespace {

constexpr DWORD kFileAttributeNormal = 0x80;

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

// path: a name in the folder of the descriptor dir (AT_FDCWD: a path).
DWORD Attributes(int dir, const std::string& path, unsigned char type)
{
    if (type == DT_DIR) return FILE_ATTRIBUTE_DIRECTORY;
    if (type == DT_REG) return kFileAttributeNormal;
    // A symbolic link is reported as Windows reports one: a reparse point, with the directory
    // attribute when it leads to a folder. Unknown types are looked at.
    struct stat st;
    DWORD attributes = 0;
    if (type == DT_LNK ||
        (type == DT_UNKNOWN && ::fstatat(dir, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (::fstatat(dir, path.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) return attributes | FILE_ATTRIBUTE_DIRECTORY;
    return attributes | kFileAttributeNormal;
}

DWORD Attributes(const std::string& path, unsigned char type)
{
    return Attributes(AT_FDCWD, path, type);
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

// The entries of dir that namePattern matches, in NTFS order, into state; their types looked at
// in folder (a path, with dir AT_FDCWD) or through the descriptor dir (folder empty).
void ListMatching(DIR* listed, const std::string& namePattern, int dir, const std::string& folder, FindState& state)
{
    std::vector<std::pair<std::string, unsigned char>> found;
    while (const dirent* entry = ::readdir(listed)) {
        if (MatchesPattern(namePattern, entry->d_name)) found.emplace_back(entry->d_name, entry->d_type);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return NtfsOrder(a.first, b.first); });
    for (const auto& [name, type] : found) {
        if (name.size() >= kMaxPath) continue;
        state.entries.push_back(MakeFindData(name, Attributes(dir, folder.empty() ? name : Join(folder, name), type)));
    }
}

// The search over what was found: its first entry in data; none found is a name not there.
FindHandle FirstFound(std::unique_ptr<FindState> state, FindData* data)
{
    if (state->entries.empty()) {
        errno = ENOENT;
        return INVALID_FIND_HANDLE;
    }
    *data = state->entries[0];
    state->next = 1;
    return state.release();
}

}  // namespace

const FindHandle INVALID_FIND_HANDLE = nullptr;

FindHandle FindFirstFileA(const char* pattern, FindData* data)
{
    // As on Windows, the last error tells a name that is not there (ENOENT) from a folder
    // that cannot be listed (opendir's errno) or searched on the way (EACCES).
    const auto notFound = [] {
        errno = ENOENT;
        return INVALID_FIND_HANDLE;
    };
    const auto lookupFailed = [] {
        if (errno != EACCES) errno = ENOENT;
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
        if (!f) return lookupFailed();
        realFolder = *f;
    }

    auto state = std::make_unique<FindState>();
    if (namePattern == "." || namePattern == "..") {
        // As on Windows, such a path names the folder it leads to, under that folder's own
        // name (here as the kernel finds it, links followed); a root has no name and no entry.
        std::unique_ptr<char, void (*)(void*)> real(::realpath(Join(realFolder, namePattern).c_str(), nullptr), &std::free);
        if (!real) return lookupFailed();
        const std::string full = real.get();
        if (full == "/") return notFound();
        state->entries.push_back(MakeFindData(SplitLast(full).second, Attributes(full, DT_UNKNOWN)));
    } else if (namePattern.find_first_of("*?") == std::string::npos) {
        const auto name = FindEntryName(realFolder, namePattern);
        if (!name) return lookupFailed();
        const std::string full = Join(realFolder, *name);
        state->entries.push_back(MakeFindData(*name, Attributes(full, DT_UNKNOWN)));
    } else {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(realFolder.c_str()), &::closedir);
        if (!dir) return INVALID_FIND_HANDLE;
        ListMatching(dir.get(), namePattern, AT_FDCWD, realFolder, *state);
    }
    return FirstFound(std::move(state), data);
}

FindHandle FindFirstFileIn(const FolderHandle& folder, const char* pattern, FindData* data)
{
    const std::string text = pattern ? pattern : "";
    if (PathTooLong(text)) return INVALID_FIND_HANDLE;
    const std::string namePattern = SplitLast(text).second;
    if (!folder.IsOpen() || namePattern.empty()) {
        errno = folder.IsOpen() ? ENOENT : EBADF;
        return INVALID_FIND_HANDLE;
    }
    // Listed through a descriptor of its own, from the start: the held folder, wherever it is.
    const int fd = ::openat(folder.m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return INVALID_FIND_HANDLE;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return INVALID_FIND_HANDLE;
    }
    auto state = std::make_unique<FindState>();
    ListMatching(dir.get(), namePattern, folder.m_fd, std::string(), *state);
    return FirstFound(std::move(state), data);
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

}  // namespace platform
