// What a kill left of each INF file of the package, told from the files of its folder: one
// classifier for the POSIX and the Windows crash test.
//
// Sound states: the original bytes or the complete rewrite, under the file's own name or its
// lower-cased name (one of the two, never both, never none), with any temporary files of the
// job beside it that hold a beginning of the rewrite, possibly all of it. Then the two instants
// of a replacement that the tests look for: the INF file gone with its complete rewrite only in
// a temporary file, and (where a folder holds two spellings of one name) the rewrite under the
// lower-case name beside its upper-case original; and on POSIX, where the replacement exchanges
// the two names and then removes the original, the complete rewrite with its original's bytes
// in the temporary file beside it. Anything else is broken.
#pragma once

#include "tests/crash/CrashPackage.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace crash {

// The names the job gives the temporary file of an INF file NAME (case aside): NAME.tmp, and
// while that is taken NAME.1.tmp, NAME.2.tmp and so on up to NAME.99.tmp.
struct TemporaryNames {
    const char* suffix;
    unsigned firstNumber;
    unsigned lastNumber;
};
inline constexpr TemporaryNames kTemporaryNames{".tmp", 1, 99};

// Whether entry is one of the temporary names of the INF file infName.
bool IsTemporaryOf(const std::string& entry, const std::string& infName);

enum class State { Original, Rewritten, AbsentRewriteInTemporary, RewriteBesideOriginal, RewriteBesideOriginalInTemporary, Broken };
std::string NameOf(State state);

// Whether a folder can hold two names that differ only in case: on POSIX it can.
#ifdef _WIN32
inline constexpr bool kTwoSpellingsPossible = false;
#else
inline constexpr bool kTwoSpellingsPossible = true;
#endif

// A folder's files (no subfolders) by their exact names; nullopt for one that cannot be read.
using Folder = std::map<std::string, std::optional<std::string>>;

struct Finding {
    State state = State::Broken;
    unsigned temporaries = 0;  // temporary files beside it, each a beginning of its rewrite
    std::string detail;        // why it is broken, or which temporary holds the rewrite
};

// The state of one INF file in its folder; the entries that belong to it go into accounted.
// twoSpellings: whether the folder could hold both spellings of the name.
Finding Classify(const InfFile& f, const Folder& folder, bool twoSpellings, std::set<std::string>& accounted);
// The files of the folder that belong to no INF file.
std::vector<std::string> Strays(const Folder& folder, const std::set<std::string>& accounted);

// The files of a folder on disk, read by their exact names (past the test support's lookup that
// ignores case where the folder tells case apart).
Folder ReadFolder(const std::string& path);

struct Inspection {
    std::vector<Finding> findings;    // one per INF file, in the package's order
    std::vector<std::string> strays;  // other files, as paths in the package
};
Inspection Inspect(const std::string& root, const std::vector<InfFile>& files);

// A file's path in the package ('/' separators, as InfFile's folder) when root is empty, or
// below root; and a folder of the package below root.
std::string PathOf(const std::string& root, const std::string& folder, const std::string& name);
std::string FolderPath(const std::string& root, const std::string& folder);

}  // namespace crash
