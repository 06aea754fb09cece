/*
 * Builds packages in which one entry makes a job fail, and lists with each the failure to expect.
 * A case's make function gets the package and the program folder, spoils one entry by its path
 * length, its permissions or its kind, and returns the path the failure names and the entry it is
 * reported under. The helpers above the table do the spoiling; paths too long for the ANSI calls
 * go through the wide ones.
 */
#include "tests/support/FailingEntries.h"

#include "tests/support/InfFixtures.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fstream>
#include <sys/stat.h>
#endif

namespace testfiles {

void MakeLongFolder(const std::string& path)
{
#ifdef _WIN32
    // The prefix also turns off path normalisation, so path must be absolute and use backslashes.
    // Each byte is widened by itself, through unsigned char so that bytes from 0x80 up are not
    // sign-extended.
    std::wstring wide = L"\\\\?\\";
    for (char c : path) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    // ASSERT leaves only this function, which must therefore return void; the case that called it
    // still runs on.
    ASSERT_TRUE(::CreateDirectoryW(wide.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) << path;
#else
    ASSERT_TRUE(::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) << path;
#endif
}

void WriteLongFile(const std::string& path, const std::string& bytes)
{
#ifdef _WIN32
    std::wstring wide = L"\\\\?\\";
    for (char c : path) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(h);
    // A failed or short write shows in the count. It is checked after the handle is closed,
    // because ASSERT returns at once.
    ASSERT_EQ(written, bytes.size());
#else
    std::ofstream(path, std::ios::binary) << bytes;
#endif
}

std::string NameFor(const std::string& folder, std::size_t length, const std::string& suffix)
{
    // The 2 stands for the separator and the leading m. With a folder of 200 bytes, length 260 and
    // ".inf", 260 - 200 - 2 - 4 gives 54 x's, a name of 59 bytes and 200 + 1 + 59 = 260. The
    // length must leave room for all of these, since the subtraction is unsigned.
    return "m" + std::string(length - folder.size() - 2 - suffix.size(), 'x') + suffix;
}

void Deny(const std::string& path)
{
#ifndef _WIN32
    ASSERT_EQ(::chmod(path.c_str(), 0), 0) << path;
#else
    (void)path;
#endif
}

namespace {

// An INF file with every marker: it needs every data file.
FailingEntryMade DataFileCase(const std::string& package, const std::string& dataFile)
{
    const std::string inf = Join(package, "m.inf");
    WriteFile(inf, Inf("m"));
    // The failure names the data file but is reported under the INF file that needed it.
    return {dataFile, inf};
}

}  // namespace

const std::vector<FailingEntryCase> kFailingEntries = {
    {"SubfolderThatCannotBeListed", true,
     [](const std::string& package, ProgramFolder&) {
         const std::string folder = Join(package, "m");
         WriteFile(Join(folder, "b.inf"), Inf("b"));
         // Denied last: with no permissions left, b.inf could not be created inside it.
         Deny(folder);
         return FailingEntryMade{folder, folder};
     },
     FailedEntry::Folder, kAccessDenied},
    // Its pattern would not fit: whatever it holds has a path of 260 bytes or more.
    {"SubfolderPathTooLong", false,
     [](const std::string& package, ProgramFolder&) {
         const std::string folder = Join(package, NameFor(package, 256));
         MakeLongFolder(folder);
         WriteLongFile(Join(folder, "b.inf"), Inf("b"));
         return FailingEntryMade{folder, folder};
     },
     FailedEntry::Folder, kPathTooLong},
    {"InfPathOf260Bytes", false,
     [](const std::string& package, ProgramFolder&) {
         const std::string folder = Join(package, NameFor(package, 200));
         MakeLongFolder(folder);
         const std::string inf = Join(folder, NameFor(folder, 260, ".inf"));
         WriteLongFile(inf, Inf("l"));
         return FailingEntryMade{inf, inf};  // the file is read under the name it was found by
     },
     FailedEntry::InfFile, kPathTooLong},
    // The file itself can be read, its temporary file's path (4 bytes longer) does not fit.
    {"TemporaryPathOf260Bytes", false,
     [](const std::string& package, ProgramFolder&) {
         const std::string folder = Join(package, NameFor(package, 200));
         MakeLongFolder(folder);
         // 257 bytes still fit, but ".tmp" makes 261.
         const std::string inf = Join(folder, NameFor(folder, 257, ".inf"));
         WriteLongFile(inf, Inf("l"));
         return FailingEntryMade{inf + ".tmp", inf};
     },
     FailedEntry::TemporaryFile, kPathTooLong},
    {"DataFileIsAFolder", false,
     [](const std::string& package, ProgramFolder& program) {
         // The data file goes first, to free its name for the folder.
         program.SetDataFile("mfg.dat", std::nullopt);
         MakeDirs(program / "mfg.dat");
         return DataFileCase(package, program / "mfg.dat");
     },
     FailedEntry::DataFile, kFolderNotAFile},
    // Only a file that reaches [nv_ClearRegistrySwitches] needs CRS.dat.
    {"DataFileThatCannotBeRead", true,
     [](const std::string& package, ProgramFolder& program) {
         Deny(program / "CRS.dat");
         return DataFileCase(package, program / "CRS.dat");
     },
     FailedEntry::DataFile, kAccessDenied},
    // The last stage's data file: the file has been written up to [Strings] when it fails.
    {"LastDataFileThatCannotBeRead", true,
     [](const std::string& package, ProgramFolder& program) {
         Deny(program / "Strings.dat");
         return DataFileCase(package, program / "Strings.dat");
     },
     FailedEntry::DataFile, kAccessDenied},
};

}  // namespace testfiles
