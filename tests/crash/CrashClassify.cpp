#include "tests/crash/CrashClassify.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#endif

#include <algorithm>

namespace crash {

// Compares in lower case, so the spelling of either name does not matter. Accepts the INF name
// followed directly by the suffix, or with a number between them that lies in the range of
// kTemporaryNames.
bool IsTemporaryOf(const std::string& entry, const std::string& infName)
{
    const std::string name = Lower(entry);
    const std::string stem = Lower(infName);
    const std::string suffix = kTemporaryNames.suffix;
    if (name == stem + suffix) return true;
    // NAME.N.tmp: N written in decimal without leading zeros.
    if (name.size() <= stem.size() + 1 + suffix.size() || !IsPrefix(stem + ".", name)) return false;
    // The length test above leaves at least one character between "NAME." and the suffix, so the
    // two cannot overlap and the subtractions below cannot wrap around.
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    const std::string number = name.substr(stem.size() + 1, name.size() - stem.size() - 1 - suffix.size());
    // Two digits at most, and only digits after the next check, mean that std::stoul can neither
    // throw nor overflow. Refusing a leading zero leaves one spelling per number: "7" but not
    // "07".
    if (number.empty() || number.size() > 2 || number[0] == '0') return false;
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    const unsigned n = static_cast<unsigned>(std::stoul(number));
    return n >= kTemporaryNames.firstNumber && n <= kTemporaryNames.lastNumber;
}

std::string NameOf(State state)
{
    switch (state) {
    case State::Original:
        return "original";
    case State::Rewritten:
        return "complete rewrite";
    case State::AbsentRewriteInTemporary:
        return "absent, its complete rewrite only in a temporary file";
    case State::RewriteBesideOriginal:
        return "rewrite beside its upper-case original";
    case State::RewriteBesideOriginalInTemporary:
        return "rewrite, its original in the temporary file beside it";
    case State::Broken:
        break;
    }
    return "broken";
}

Finding Classify(const InfFile& f, const Folder& folder, bool twoSpellings, std::set<std::string>& accounted)
{
    std::vector<std::string> names;
    std::vector<std::string> foreign;
    std::vector<std::string> originals;  // temporary files that hold the original's bytes
    std::string complete;
    Finding finding;
    for (const auto& [entry, bytes] : folder) {
        if (Lower(entry) == Lower(f.name)) {
            names.push_back(entry);
        } else if (IsTemporaryOf(entry, f.name)) {
            if (bytes && IsPrefix(*bytes, f.rewrite)) {
                ++finding.temporaries;
                if (*bytes == f.rewrite) complete = entry;
            } else if (bytes && *bytes == f.original) {
                originals.push_back(entry);
            } else {
                foreign.push_back(entry);
            }
        } else {
            continue;
        }
        accounted.insert(entry);
    }
    const auto broken = [&](std::string why) {
        finding.state = State::Broken;
        finding.detail = std::move(why);
        return finding;
    };
    if (!foreign.empty()) return broken("temporary file " + foreign[0] + " is no beginning of the rewrite");
    // The original under a temporary name is the instant after the exchange of names, beside
    // the complete rewrite alone.
    if (!originals.empty()) {
        const bool exchanged = originals.size() == 1 && finding.temporaries == 0 && names.size() == 1 &&
                               folder.at(names[0]) == f.rewrite;
        if (!exchanged) return broken("temporary file " + originals[0] + " holds the original");
        finding.state = State::RewriteBesideOriginalInTemporary;
        finding.detail = originals[0];
        return finding;
    }
    if (names.empty()) {
        if (!complete.empty()) {
            finding.state = State::AbsentRewriteInTemporary;
            finding.detail = complete;
            return finding;
        }
        return broken(finding.temporaries ? "missing, beside a partial temporary file" : "missing");
    }
    if (names.size() > 1) {
        // The instant between the rename to the lower-case name and the removal of the original.
        const std::string lower = Lower(f.name);
        const bool pair = twoSpellings && names.size() == 2 && lower != f.name && folder.count(lower) &&
                          folder.count(f.name) && folder.at(lower) == f.rewrite && folder.at(f.name) == f.original;
        if (pair) {
            finding.state = State::RewriteBesideOriginal;
            return finding;
        }
        return broken("two spellings: " + names[0] + ", " + names[1]);
    }
    if (names[0] != f.name && names[0] != Lower(f.name)) return broken("under the name " + names[0]);
    const auto& bytes = folder.at(names[0]);
    if (!bytes) return broken(names[0] + " cannot be read");
    // A file rewritten before the job counts as its complete rewrite.
    if (*bytes == f.rewrite) {
        finding.state = State::Rewritten;
    } else if (*bytes == f.original) {
        finding.state = State::Original;
    } else if (IsPrefix(*bytes, f.rewrite)) {
        return broken("truncated rewrite: " + std::to_string(bytes->size()) + " of " + std::to_string(f.rewrite.size()) +
                      " bytes");
    } else {
        return broken("neither the original nor the rewrite (" + std::to_string(bytes->size()) + " bytes)");
    }
    return finding;
}

// Meaningful only after Classify has run for every INF file of the folder, because each run adds
// to accounted.
std::vector<std::string> Strays(const Folder& folder, const std::set<std::string>& accounted)
{
    std::vector<std::string> strays;
    for (const auto& [entry, bytes] : folder)
        if (!accounted.count(entry)) strays.push_back(entry);
    return strays;
}

#ifdef _WIN32

Folder ReadFolder(const std::string& path)
{
    Folder folder;
    for (const auto& name : testfiles::ListDir(path)) {
        const std::string full = testfiles::Join(path, name);
        const DWORD attributes = ::GetFileAttributesA(full.c_str());
        // Subfolders are left out and so never become strays. An entry whose attributes cannot be
        // had stays in the map.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        folder[name] = testfiles::ReadFile(full);
    }
    return folder;
}

#else

namespace {

// Read with open(2) by the exact name: the test support's lookup ignores case.
std::optional<std::string> ReadExactly(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[1 << 16];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    // The loop also ends on a read error. The bytes read so far are dropped then, or the file
    // would look like a truncated rewrite.
    if (n < 0) return std::nullopt;
    return bytes;
}

}  // namespace

Folder ReadFolder(const std::string& path)
{
    Folder folder;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        const std::string name = entry.path().filename().string();
        struct stat st;
        const std::string full = path + "/" + name;
        // lstat does not follow links, so a link to a directory is kept as an entry while a real
        // directory is skipped.
        if (::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        folder[name] = ReadExactly(full);
    }
    return folder;
}

#endif

// With an empty root the result stays relative, which is how Inspect names strays.
std::string PathOf(const std::string& root, const std::string& folder, const std::string& name)
{
    const std::string relative = folder.empty() ? name : folder + "/" + name;
    return root.empty() ? relative : testfiles::Join(root, relative);
}

std::string FolderPath(const std::string& root, const std::string& folder)
{
    return folder.empty() ? root : testfiles::Join(root, folder);
}

Inspection Inspect(const std::string& root, const std::vector<InfFile>& files)
{
    std::map<std::string, Folder> folders;
    std::map<std::string, std::set<std::string>> accounted;
    Inspection inspection;
    for (const auto& f : files) {
        // Each folder is read once, so all its INF files are judged against the same snapshot.
        if (!folders.count(f.folder)) folders[f.folder] = ReadFolder(FolderPath(root, f.folder));
        inspection.findings.push_back(Classify(f, folders[f.folder], kTwoSpellingsPossible, accounted[f.folder]));
    }
    // Waits until all files are classified; earlier, the entries of an INF file still to come
    // would count as strays. Only folders named by some INF file are searched.
    for (const auto& [folder, entries] : folders)
        for (const auto& stray : Strays(entries, accounted[folder])) inspection.strays.push_back(PathOf("", folder, stray));
    return inspection;
}

}  // namespace crash
