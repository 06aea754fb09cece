// Small fixtures for tests: a temporary folder per test, files written and read as exact bytes
// through the program's own platform layer (so that code page 932 names work under Wine), and
// a readable report of the first line where two files differ.
#pragma once

#include "platform/TestSeams.h"
#include "tests/support/DataFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testfiles {

// The signature line a rewrite begins with, and that of another version: written out here, not
// taken from the code under test.
inline const std::string kSigLine = "; Rewrite by \"TESSALY\" http://tessaly.example.org/ Version 0.00\r\n";
inline const std::string kOldSigLine = "; Rewrite by \"TESSALY\" http://tessaly.example.org/ Version 0.01\r\n";

// A fresh, empty folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path() + separator + relative, with '/' in relative turned into the separator.
    std::string operator/(const std::string& relative) const;

private:
    std::string m_path;
};

// Joins with the platform's separator; '/' inside relative becomes the separator.
std::string Join(const std::string& folder, const std::string& relative);

void WriteFile(const std::string& path, const std::string& bytes);  // creates missing folders
std::optional<std::string> ReadFile(const std::string& path);
bool Exists(const std::string& path);
void MakeDirs(const std::string& path);
// The names in a folder, sorted bytewise, without "." and "..".
std::vector<std::string> ListDir(const std::string& path);
// Every file below path as a path relative to it ('/' separators), sorted.
std::vector<std::string> ListTree(const std::string& path);
// Every entry below root: folders as "name/" (with no bytes), files with their bytes.
std::map<std::string, std::string> Tree(const std::string& root);
// The entries of Tree()s that one has and the other lacks, or has with other bytes: those of
// before in its order, then those only after has.
std::vector<std::string> ChangedEntries(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after);

// The same text with every CR LF written as lineEnd.
std::string WithLineEnds(const std::string& crlfText, const std::string& lineEnd);

// Bytes as readable text: CR and LF as \r and \n, other control bytes and bytes past 7 bits as
// \xNN.
std::string Visible(const std::string& bytes);

// Empty when equal; otherwise where and how the first differing line differs.
std::string DescribeDifference(const std::string& expected, const std::string& actual);

// gtest predicate: EXPECT_PRED_FORMAT2(testfiles::BytesEqual, expected, actual).
::testing::AssertionResult BytesEqual(const char* expectedExpr, const char* actualExpr, const std::string& expected,
                                      const std::string& actual);

// The file's bytes compared with expected; a missing file fails with its path.
::testing::AssertionResult FileHolds(const char* pathExpr, const char* expectedExpr, const std::string& path,
                                     const std::string& expected);

// Writes data's files into folder; a missing one is removed if it is there.
void WriteDataFiles(const std::string& folder, const DataFiles& data);
// The data files that folder holds (nullopt for one that is not there).
DataFiles ReadDataFiles(const std::string& folder);

// The program folder of a test: a temporary folder with the program file and the data files
// beside it. Every test that needs data files sets them up through this.
class ProgramFolder {
public:
    // For the core in this process: while the object lives, the platform seam names TESSALY.exe
    // in the folder as the running program's file.
    explicit ProgramFolder(const DataFiles& data);
    // For a program that runs as a process of its own: a copy of executable (a path of the build
    // machine) named fileName, in subfolder of the temporary folder ('/' separates; empty: the
    // temporary folder itself). That folder is then the program folder.
    ProgramFolder(const DataFiles& data, const std::string& executable, const std::string& fileName,
                  const std::string& subfolder = "");
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::string& Path() const { return m_path; }
    const std::string& Program() const { return m_program; }
    // A file in the program folder.
    std::string operator/(const std::string& name) const { return Join(m_path, name); }
    // Writes (or with nullopt removes) one file beside the program: a data file, or another
    // file the program reads there.
    void SetDataFile(const std::string& name, const std::optional<std::string>& bytes);

private:
    TempDir m_dir;
    std::string m_path;
    std::string m_program;
    std::optional<platform::ScopedModuleFileName> m_module;
};

}  // namespace testfiles
