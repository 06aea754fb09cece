// Small fixtures for tests: a temporary folder per test, files written and read as exact bytes
// through the program's own platform layer (so that code page 932 names work under Wine), and
// a readable report of the first line where two files differ.
#pragma once

#include "platform/TestSeams.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace testfiles {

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

// Empty when equal; otherwise where and how the first differing line differs.
std::string DescribeDifference(const std::string& expected, const std::string& actual);

// gtest predicate: EXPECT_PRED_FORMAT2(testfiles::BytesEqual, expected, actual).
::testing::AssertionResult BytesEqual(const char* expectedExpr, const char* actualExpr, const std::string& expected,
                                      const std::string& actual);

// The file's bytes compared with expected; a missing file fails with its path.
::testing::AssertionResult FileHolds(const char* pathExpr, const char* expectedExpr, const std::string& path,
                                     const std::string& expected);

// The program folder for a test: a fake program file inside a temporary folder, named to the
// core through the platform seam, with the three data files beside it.
class ProgramFolder {
public:
    ProgramFolder();
    const std::string& Path() const { return m_dir.Path(); }
    // Writes (or with nullopt removes) one data file.
    void SetDataFile(const std::string& name, const std::optional<std::string>& bytes);

private:
    TempDir m_dir;
    platform::ScopedModuleFileName m_module;
};

}  // namespace testfiles
