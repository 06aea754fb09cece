// The models job over the current driver packages of tests/data/current: each package's before/
// rewritten with the data files of program/ must give its expected/ byte for byte (the same
// packages are proven on the INF parser's reading in tests/infparse, under Wine).
#include "rewriter/job/RewriteFolder.h"
#include "rewriter/tables/RewriteStages.h"
#include "tests/support/Process.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace current_packages_test {
namespace {

std::string CurrentPath(const std::string& relative)
{
    return testfiles::Join(testfiles::HostPath(TESSALY_SOURCE_DIR), "tests/data/current/" + relative);
}

// What the job's report must say of one file.
struct FileFigures {
    const char* name;
    std::size_t insertions;     // sections that took the lines of a data file
    std::size_t linesInserted;
    std::array<bool, kStageCount> stagesDone;  // mfg.dat, mode, CRS.dat, Strings.dat
};

struct CurrentPackage {
    const char* folder;  // below tests/data/current
    std::vector<FileFigures> files;
};

void PrintTo(const CurrentPackage& p, std::ostream* os) { *os << p.folder; }

// mfg.dat has 3 lines, CRS.dat 2, Strings.dat 3.
const CurrentPackage kCurrentPackages[] = {
    // Three models sections present (one split, one holding only a comment), the switches,
    // [Strings]; the mode list widened.
    {"desktop", {{"nv_dispi.inf", 5, 3 * 3 + 2 + 3, {true, true, true, true}}}},
    // Three models sections, headers in other case; no switches section; LF only.
    {"notebook", {{"nvami.inf", 4, 3 * 3 + 3, {true, false, false, true}}}},
    // UTF-16 LE: three models sections (one empty), the switches, [Strings].
    {"workstation", {{"nvwsi.inf", 5, 3 * 3 + 2 + 3, {true, false, true, true}}}},
    // Two of the four models sections named are present; one of the two named by the audio file.
    {"hybrid",
     {{"nv_hybrid.inf", 4, 2 * 3 + 3 + 2, {true, false, true, true}},
      {"nvhdmi.inf", 2, 3 + 3, {true, false, false, true}}}},
};

class CurrentPackagesByteForByte : public ::testing::TestWithParam<CurrentPackage> {};

TEST_P(CurrentPackagesByteForByte, MatchTheExpectedFiles)
{
    const CurrentPackage& p = GetParam();
    const std::string folder = p.folder;
    const testfiles::DataFiles data = testfiles::ReadDataFiles(CurrentPath("program"));
    ASSERT_TRUE(data.mfg && data.crs && data.strings) << "a data file of program/ is missing";
    const testfiles::ProgramFolder program(data);
    std::vector<std::string> names;
    for (const auto& file : p.files) names.push_back(file.name);
    ASSERT_EQ(testfiles::ListDir(CurrentPath(folder + "/before")), names);
    ASSERT_EQ(testfiles::ListDir(CurrentPath(folder + "/expected")), names);

    testfiles::TempDir package;
    for (const auto& name : names) {
        const auto bytes = testfiles::ReadFile(CurrentPath(folder + "/before/" + name));
        ASSERT_TRUE(bytes) << name;
        testfiles::WriteFile(package / name, *bytes);
    }
    JobOptions options;
    options.rule = RuleOption::Models;
    const JobReport report = RunRewriteJob(package.Path(), options);
    EXPECT_EQ(report.result, JobResult::Completed);
    EXPECT_EQ(testfiles::ListDir(package.Path()), names) << "no temporary file stays behind";
    for (const auto& name : names) {
        const auto expected = testfiles::ReadFile(CurrentPath(folder + "/expected/" + name));
        ASSERT_TRUE(expected) << name;
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, package / name, *expected);
    }

    ASSERT_EQ(report.files.size(), p.files.size());
    for (const FileFigures& figures : p.files) {
        SCOPED_TRACE(figures.name);
        const FileReport* file = nullptr;
        for (const auto& f : report.files)
            if (f.foundPath == package / figures.name) file = &f;
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->fate, FileFate::Rewritten);
        EXPECT_TRUE(file->hasManufacturer);
        EXPECT_EQ(file->rule, RuleKind::Models);
        EXPECT_EQ(file->insertions, figures.insertions);
        EXPECT_EQ(file->linesInserted, figures.linesInserted);
        EXPECT_EQ(file->stagesDone, figures.stagesDone);
    }

    // A second run finds every file rewritten and leaves it as it is.
    const JobReport again = RunRewriteJob(package.Path(), options);
    EXPECT_EQ(again.result, JobResult::Completed);
    for (const auto& file : again.files) EXPECT_EQ(file.fate, FileFate::AlreadyRewritten) << file.path;
    for (const auto& name : names) {
        const auto expected = testfiles::ReadFile(CurrentPath(folder + "/expected/" + name));
        ASSERT_TRUE(expected) << name;
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, package / name, *expected);
    }
}

INSTANTIATE_TEST_SUITE_P(ModelsJob, CurrentPackagesByteForByte, ::testing::ValuesIn(kCurrentPackages),
                         [](const auto& info) { return std::string(info.param.folder); });

}  // namespace
}  // namespace current_packages_test
