#include "tests/support/TestFiles.h"

#include "tests/support/Process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace testfiles {

namespace {

bool MakeDir(const std::string& path)
{
#ifdef _WIN32
    return ::CreateDirectoryA(path.c_str(), nullptr) != FALSE || ::GetLastError() == ERROR_ALREADY_EXISTS;
#else
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
#endif
}

std::string TempRoot()
{
#ifdef _WIN32
    char buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathA(sizeof buffer, buffer);
    std::string root(buffer, n);
    if (!root.empty() && root.back() == '\\') root.pop_back();
    return root;
#else
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
#endif
}

bool IsDirectory(const std::string& path)
{
#ifdef _WIN32
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        line += c;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}


}  // namespace

TempDir::TempDir()
{
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (unsigned attempt = 0;; ++attempt) {
        std::ostringstream name;
#ifdef _WIN32
        name << TempRoot() << "\\tessaly-test-" << ::GetCurrentProcessId() << '-' << stamp << '-' << counter++;
        if (::CreateDirectoryA(name.str().c_str(), nullptr)) {
#else
        name << TempRoot() << "/tessaly-test-" << ::getpid() << '-' << stamp << '-' << counter++;
        if (::mkdir(name.str().c_str(), 0777) == 0) {
#endif
            m_path = name.str();
            return;
        }
        if (attempt > 100) throw std::runtime_error("cannot create a temporary folder");
    }
}

TempDir::~TempDir()
{
    std::error_code ignored;
#ifndef _WIN32
    // A test may have made a folder read-only; give it back so it can be removed.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
#endif
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::operator/(const std::string& relative) const
{
    return Join(m_path, relative);
}

namespace {

// Where path has a separator. On Windows never the second byte of a double-byte character,
// which may have a backslash's code (the second byte of 表 and ソ in code page 932); no byte of
// a character has the code of "/".
std::vector<std::size_t> SeparatorsIn(const std::string& path)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < path.size(); ++i) {
#ifdef _WIN32
        if (platform::IsDBCSLeadByte(static_cast<unsigned char>(path[i]))) {
            ++i;
            continue;
        }
#endif
        if (path[i] == platform::kPathSeparator) at.push_back(i);
    }
    return at;
}

}  // namespace

std::string Join(const std::string& folder, const std::string& relative)
{
    std::string rel = relative;
    std::replace(rel.begin(), rel.end(), '/', platform::kPathSeparator);
    if (folder.empty()) return rel;
    const auto separators = SeparatorsIn(folder);
    if (!separators.empty() && separators.back() == folder.size() - 1) return folder + rel;
    return folder + platform::kPathSeparator + rel;
}

void MakeDirs(const std::string& path)
{
    std::vector<std::size_t> ends = SeparatorsIn(path);
    ends.push_back(path.size());
    for (const std::size_t end : ends) {
        const std::string prefix = path.substr(0, end);
        if (prefix.empty() || (prefix.size() == 2 && prefix[1] == ':')) continue;
        MakeDir(prefix);
    }
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    const auto separators = SeparatorsIn(path);
    if (!separators.empty() && separators.back() > 0) MakeDirs(path.substr(0, separators.back()));
    platform::File file;
    if (!file.Create(path) || !file.Write(bytes.data(), bytes.size()) || !file.Close())
        throw std::runtime_error("cannot write test file " + path);
}

std::optional<std::string> ReadFile(const std::string& path)
{
    platform::File file;
    if (!file.OpenRead(path)) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const auto n = file.Read(buffer, sizeof buffer);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

bool Exists(const std::string& path)
{
#ifdef _WIN32
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
#endif
}

std::vector<std::string> ListDir(const std::string& path)
{
    std::vector<std::string> names;
#ifdef _WIN32
    WIN32_FIND_DATAA data;
    const HANDLE h = ::FindFirstFileA((path + "\\*").c_str(), &data);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = data.cFileName;
            if (name != "." && name != "..") names.push_back(name);
        } while (::FindNextFileA(h, &data));
        ::FindClose(h);
    }
#else
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
#endif
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ListTree(const std::string& path)
{
    std::vector<std::string> files;
    for (const auto& name : ListDir(path)) {
        const std::string full = Join(path, name);
        if (IsDirectory(full)) {
            for (const auto& below : ListTree(full)) files.push_back(name + "/" + below);
        } else {
            files.push_back(name);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

void AddTree(const std::string& root, const std::string& prefix, std::map<std::string, std::string>& tree)
{
    for (const auto& name : ListDir(root)) {
        const std::string path = Join(root, name);
        if (const auto bytes = ReadFile(path)) {
            tree[prefix + name] = *bytes;
        } else {
            tree[prefix + name + "/"] = "";
            AddTree(path, prefix + name + "/", tree);
        }
    }
}

}  // namespace

std::map<std::string, std::string> Tree(const std::string& root)
{
    std::map<std::string, std::string> tree;
    AddTree(root, "", tree);
    return tree;
}

std::vector<std::string> ChangedEntries(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after)
{
    std::vector<std::string> changed;
    for (const auto& [relative, bytes] : before) {
        const auto found = after.find(relative);
        if (found == after.end() || found->second != bytes) changed.push_back(relative);
    }
    for (const auto& entry : after)
        if (!before.count(entry.first)) changed.push_back(entry.first);
    return changed;
}

std::string WithLineEnds(const std::string& crlfText, const std::string& lineEnd)
{
    std::string out;
    for (std::size_t i = 0; i < crlfText.size(); ++i) {
        if (crlfText.compare(i, 2, "\r\n") == 0) {
            out += lineEnd;
            ++i;
        } else {
            out += crlfText[i];
        }
    }
    return out;
}

std::string Visible(const std::string& line)
{
    std::string out;
    for (unsigned char c : line) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F || c >= 0x80) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string DescribeDifference(const std::string& expected, const std::string& actual)
{
    if (expected == actual) return std::string();
    const auto want = SplitLines(expected);
    const auto got = SplitLines(actual);
    std::size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    std::ostringstream out;
    out << "first difference at line " << (i + 1) << " (expected " << expected.size() << " bytes, got "
        << actual.size() << ")\n";
    out << "  expected: " << (i < want.size() ? "\"" + Visible(want[i]) + "\"" : "<end of file>") << "\n";
    out << "  actual:   " << (i < got.size() ? "\"" + Visible(got[i]) + "\"" : "<end of file>") << "\n";
    return out.str();
}

::testing::AssertionResult BytesEqual(const char* expectedExpr, const char* actualExpr, const std::string& expected,
                                      const std::string& actual)
{
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actualExpr << " differs from " << expectedExpr << ": "
                                         << DescribeDifference(expected, actual);
}

::testing::AssertionResult FileHolds(const char* pathExpr, const char*, const std::string& path,
                                     const std::string& expected)
{
    const auto bytes = ReadFile(path);
    if (!bytes) return ::testing::AssertionFailure() << pathExpr << " (" << path << ") cannot be read";
    if (*bytes == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << ": " << DescribeDifference(expected, *bytes);
}

namespace {

// Through the platform layer, as the files were written: code page 932 names work under Wine.
void RemoveFile(const std::string& path)
{
    platform::DeleteFileA(path.c_str());
}

}  // namespace

void WriteDataFiles(const std::string& folder, const DataFiles& data)
{
    const std::optional<std::string>* files[] = {&data.mfg, &data.crs, &data.strings};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string path = Join(folder, kDataFileNames[i]);
        if (*files[i]) {
            WriteFile(path, **files[i]);
        } else {
            RemoveFile(path);
        }
    }
}

DataFiles ReadDataFiles(const std::string& folder)
{
    DataFiles data;
    std::optional<std::string>* files[] = {&data.mfg, &data.crs, &data.strings};
    for (std::size_t i = 0; i < 3; ++i) *files[i] = ReadFile(Join(folder, kDataFileNames[i]));
    return data;
}

ProgramFolder::ProgramFolder(const DataFiles& data) : m_path(m_dir.Path()), m_program(m_dir / "TESSALY.exe")
{
    m_module.emplace(m_program);
    WriteDataFiles(m_path, data);
}

ProgramFolder::ProgramFolder(const DataFiles& data, const std::string& executable, const std::string& fileName,
                             const std::string& subfolder)
    : m_path(subfolder.empty() ? m_dir.Path() : m_dir / subfolder), m_program(Join(m_path, fileName))
{
    MakeDirs(m_path);
    CopyExecutable(HostPath(executable), m_program);
    WriteDataFiles(m_path, data);
}

void ProgramFolder::SetDataFile(const std::string& name, const std::optional<std::string>& bytes)
{
    const std::string path = *this / name;
    if (bytes) {
        WriteFile(path, *bytes);
    } else {
        RemoveFile(path);
    }
}

}  // namespace testfiles
