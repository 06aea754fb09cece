// tessaly-cli as a user runs it: a copy of the program with its data files beside it.
#include "rewriter/Messages.h"
#include "tests/support/Process.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testfiles::TempDir;

#ifdef _WIN32
const std::string kNewline = "\r\n";  // the console stream is in text mode
const std::string kCompleted(kMsgCompleted);
const std::string kNotFound(kMsgNoInfFound);
const std::string kFailed(kMsgRewriteFailed);
const std::string kProgramName = "tessaly-cli.exe";
#else
const std::string kNewline = "\n";
const std::string kCompleted = "書き換えが完了しました";
const std::string kNotFound = "infファイルが見つかりませんでした";
const std::string kFailed = "infファイルの書き換えに失敗しました";
const std::string kProgramName = "tessaly-cli";
#endif

const std::string kSigLine = "; Rewrite by \"TESSALY\" http://tessaly.example.org/ Version 0.00\r\n";

class Cli : public ::testing::Test {
protected:
    // The program copied into a folder of its own (programFolder, below the test folder) with
    // its three data files.
    void Install(const std::string& programFolder = "program")
    {
        program = root / (programFolder + "/" + kProgramName);
        testfiles::CopyExecutable(testfiles::HostPath(TESSALY_CLI_EXE), program);
        testfiles::WriteFile(root / (programFolder + "/mfg.dat"), "M1\n");
        testfiles::WriteFile(root / (programFolder + "/CRS.dat"), "C1\n");
        testfiles::WriteFile(root / (programFolder + "/Strings.dat"), "S1\n");
    }

    testfiles::ProcessResult Run(const std::vector<std::string>& arguments)
    {
        return testfiles::RunProcess(program, arguments);
    }

    TempDir root;
    std::string program;
};

const std::string kInf = "; x\n[NVIDIA.Mfg]\nHKR,,Modes,,640x480 800x600\n[nv_ClearRegistrySwitches]\n[Strings]\nN=1\n";
const std::string kRewritten = kSigLine +
                               "; x\r\n[NVIDIA.Mfg]\r\nM1\r\nHKR,,Modes,,1400x1050 640x480 800x600\r\n"
                               "[nv_ClearRegistrySwitches]\r\nC1\r\n[Strings]\r\nS1\r\nN=1\r\n";

TEST_F(Cli, UsageErrorsAndHelp)
{
    Install();
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        bool usageOnStdout;
    };
    for (const Case& c : {Case{{}, 2, false}, Case{{"--help"}, 0, true}, Case{{"-h"}, 0, true},
                          Case{{"--bogus", root.Path()}, 2, false}}) {
        const auto result = Run(c.arguments);
        const std::string& usage = c.usageOnStdout ? result.out : result.err;
        EXPECT_EQ(result.exitCode, c.exitCode) << (c.arguments.empty() ? "" : c.arguments[0]);
        EXPECT_NE(usage.find("Usage: tessaly-cli"), std::string::npos) << usage;
    }
}

TEST_F(Cli, RewritesWithTheDataFilesOfItsOwnFolder)
{
    Install();
    testfiles::WriteFile(root / "pkg/Display/OEM.INF", kInf);
    const auto result = Run({root / "pkg"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, kCompleted + kNewline);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(testfiles::ListTree(root / "pkg"), std::vector<std::string>{hostfiles::AfterLowering("Display/OEM.INF")});
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "pkg/Display/oem.inf", kRewritten);

    // The second run changes nothing and succeeds again.
    const auto again = Run({root / "pkg"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, kCompleted + kNewline);
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "pkg/Display/oem.inf", kRewritten);
}

TEST_F(Cli, EachArgumentIsOneJobInOrder)
{
    Install();
    testfiles::WriteFile(root / "file.inf", kInf);
    testfiles::MakeDirs(root / "empty");
    testfiles::WriteFile(root / "good/a.inf", kInf);
    testfiles::WriteFile(root / "bad/a.inf", kInf);
    testfiles::MakeDirs(root / "bad/b.inf");  // a folder named like an INF file cannot be rewritten
    testfiles::WriteFile(root / "good2/c.inf", kInf);
    const auto result = Run({root / "file.inf", root / "missing", root / "empty", root / "good", root / "bad",
                             root / "Pk*", root / "good2"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, kCompleted + kNewline + kCompleted + kNewline);
    EXPECT_EQ(result.err, "tessaly-cli: not an existing folder: " + (root / "file.inf") + kNewline +
                              "tessaly-cli: not an existing folder: " + (root / "missing") + kNewline + kNotFound +
                              kNewline + kFailed + kNewline + "tessaly-cli: not an existing folder: " + (root / "Pk*") +
                              kNewline);
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "file.inf", kInf);
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "good/a.inf", kRewritten);
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "bad/a.inf", kRewritten);
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "good2/c.inf", kRewritten);
}

TEST_F(Cli, TrailingSeparatorIsAccepted)
{
    Install();
    testfiles::WriteFile(root / "pkg/a.inf", kInf);
    const auto result = Run({root / "pkg" + std::string(1, platform::kPathSeparator)});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "pkg/a.inf", kRewritten);
}

// Japanese folder names. Under Windows they are code page 932, where the second byte of 表
// and ソ is a backslash's code: neither the program folder nor the lowered path may be cut there.
#ifdef _WIN32
const std::string kHyou = "\x95\x5C";      // 表
const std::string kSo = "\x83\x5C";        // ソ
const std::string kFullA = "\x82\x60";     // Ａ (second byte is an 'A''s code)
#else
const std::string kHyou = "表";
const std::string kSo = "ソ";
const std::string kFullA = "Ａ";
#endif

TEST_F(Cli, JapaneseFolderNames)
{
    Install(kHyou + "/" + kSo);
    testfiles::WriteFile(root / (kSo + "DRV/" + kHyou + "/" + kFullA + "B.INF"), kInf);
    const auto result = Run({root / (kSo + "DRV")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, kCompleted + kNewline);
    // Only the single-byte letters of the file's name are lowered; the folders keep theirs.
    EXPECT_EQ(testfiles::ListTree(root / (kSo + "DRV")), std::vector<std::string>{hostfiles::AfterLowering(kHyou + "/" + kFullA + "B.INF")});
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / (kSo + "DRV/" + kHyou + "/" + kFullA + "b.inf"), kRewritten);
}

}  // namespace
