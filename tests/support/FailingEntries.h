// Entries that stop a job where they stand: one table for the report tests (tests/core) and the
// command-line tests (tests/cli). Each case makes its bad entry in a package that holds a.inf
// and z.inf, where it comes between the two in list order; the job rewrites a.inf, fails at the
// entry and leaves z.inf untouched.
#pragma once

#include "platform/platform.h"
#include "rewriter/report/JobReport.h"
#include "tests/support/TestFiles.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace testfiles {

// The error codes whose texts the failures give.
#ifdef _WIN32
inline constexpr platform::DWORD kAccessDenied = ERROR_ACCESS_DENIED;
inline constexpr platform::DWORD kFolderNotAFile = ERROR_ACCESS_DENIED;  // opening a folder as a file
inline constexpr platform::DWORD kPathTooLong = ERROR_FILENAME_EXCED_RANGE;
#else
inline constexpr platform::DWORD kAccessDenied = EACCES;
inline constexpr platform::DWORD kFolderNotAFile = EISDIR;
inline constexpr platform::DWORD kPathTooLong = ENAMETOOLONG;
#endif

// Folders and files past the 260-byte limit of the ANSI calls, made through calls without that
// limit (the wide calls with the \\?\ prefix on Windows). A folder that is there already is fine.
void MakeLongFolder(const std::string& path);
void WriteLongFile(const std::string& path, const std::string& bytes);
// A name that makes folder + separator + name exactly `length` bytes long.
std::string NameFor(const std::string& folder, std::size_t length, const std::string& suffix = "");
// Takes every permission from the entry. A file's mode is no Windows notion: there it does
// nothing (and under Wine the files are the superuser's on the Unix side, who reads them
// whatever their mode), so a case that needs it goes through on Windows.
void Deny(const std::string& path);

// What a case made.
struct FailingEntryMade {
    std::string failedPath;  // the path the failure names
    std::string entryPath;   // the entry it is reported under: the folder, or the INF file
};

struct FailingEntryCase {
    const char* name;
    bool needsDeniedPermission;  // a mode that must hold against the superuser too
    // Makes the bad entry in package; the program folder holds the data files.
    std::function<FailingEntryMade(const std::string& package, ProgramFolder& program)> make;
    FailedEntry entry;
    platform::DWORD error;
};

inline void PrintTo(const FailingEntryCase& c, std::ostream* os)
{
    *os << c.name;
}

extern const std::vector<FailingEntryCase> kFailingEntries;

}  // namespace testfiles
