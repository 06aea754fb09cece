// tessaly-cli as a user runs it: a copy of the program with its data files beside it.
#include "rewriter/Messages.h"
#include "platform/platform.h"
#include "tests/cli/Json.h"
#include "tests/support/FailingEntries.h"
#include "tests/support/InfFixtures.h"
#include "tests/support/Permissions.h"
#include "tests/support/Process.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <algorithm>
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

using testfiles::kFolderNotAFile;
using testfiles::kSigLine;

class Cli : public ::testing::Test {
protected:
    // The program copied into a program folder of its own (in subfolder of a temporary folder)
    // with the one-line data files.
    void Install(const std::string& subfolder = "")
    {
        program.emplace(testfiles::kOneLineData, TESSALY_CLI_EXE, kProgramName, subfolder);
    }

    testfiles::ProcessResult Run(const std::vector<std::string>& arguments)
    {
        return testfiles::RunProcess(program->Program(), arguments);
    }

    TempDir root;  // the packages
    std::optional<testfiles::ProgramFolder> program;
};

const std::string kInf = testfiles::Inf("x");
const std::string kRewritten = testfiles::AfterJob(kInf);

// What a program printed, line by line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find(kNewline, start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + kNewline.size();
    }
    return lines;
}

// The two summary lines of a job.
std::vector<std::string> Summary(const std::string& folder, const std::string& files, const std::string& received,
                                 const std::string& absent = "none")
{
    return {folder + ": " + files, folder + ": " + received + "; absent data files: " + absent};
}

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
    // The completion message, then the job's summary.
    auto expected = Summary(root / "pkg",
                            "1 INF file: 1 rewritten, 0 already rewritten, 0 left as they were, 0 failed, 0 not reached",
                            "mfg.dat inserted into 1, mode 1400x1050 added to 1, CRS.dat inserted into 1, "
                            "Strings.dat inserted into 1");
    expected.insert(expected.begin(), kCompleted);
    EXPECT_EQ(Lines(result.out), expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(testfiles::ListTree(root / "pkg"), std::vector<std::string>{hostfiles::AfterLowering("Display/OEM.INF")});
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "pkg/Display/oem.inf", kRewritten);

    // The second run changes nothing and succeeds again.
    const auto again = Run({root / "pkg"});
    EXPECT_EQ(again.exitCode, 0);
    expected = Summary(root / "pkg",
                       "1 INF file: 0 rewritten, 1 already rewritten, 0 left as they were, 0 failed, 0 not reached",
                       "mfg.dat inserted into 0, mode 1400x1050 added to 0, CRS.dat inserted into 0, "
                       "Strings.dat inserted into 0");
    expected.insert(expected.begin(), kCompleted);
    EXPECT_EQ(Lines(again.out), expected);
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
    // The message lines, among the summaries of the four jobs that ran (each begins with its
    // folder).
    std::vector<std::string> messages;
    std::size_t summaries = 0;
    for (const auto& line : Lines(result.out)) {
        if (line.compare(0, root.Path().size(), root.Path()) == 0) {
            ++summaries;
        } else {
            messages.push_back(line);
        }
    }
    EXPECT_EQ(messages, (std::vector<std::string>{kCompleted, kCompleted}));
    EXPECT_EQ(summaries, 4u * 2u);
    // The failure message is followed by the entry that failed and why.
    EXPECT_EQ(result.err, "tessaly-cli: not an existing folder: " + (root / "file.inf") + kNewline +
                              "tessaly-cli: not an existing folder: " + (root / "missing") + kNewline + kNotFound +
                              kNewline + kFailed + kNewline + "tessaly-cli: " + (root / "bad/b.inf") + ": " +
                              platform::ErrorText(kFolderNotAFile) + kNewline +
                              "tessaly-cli: not an existing folder: " + (root / "Pk*") + kNewline);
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

const std::string kCurrentInf = "[Version]\n[Manufacturer]\n%N% = NV, NTamd64.10.0\n[NV.NTamd64.10.0]\nd\n"
                                "[nv_ClearRegistrySwitches]\n[Strings]\nN=1\n";
const std::string kCurrentByModels = kSigLine + "[Version]\r\n[Manufacturer]\r\n%N% = NV, NTamd64.10.0\r\n"
                                                "[NV.NTamd64.10.0]\r\nM1\r\nd\r\n[nv_ClearRegistrySwitches]\r\nC1\r\n"
                                                "[Strings]\r\nS1\r\nN=1\r\n";

TEST_F(Cli, ModelsOptionTakesTheModelsRules)
{
    Install();
    testfiles::WriteFile(root / "pkg/current.inf", kCurrentInf);
    testfiles::WriteFile(root / "pkg/older.inf", kInf);
    // The option may stand after the folders too.
    const auto result = Run({root / "pkg", "--models"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    auto expected = Summary(root / "pkg",
                            "2 INF files: 2 rewritten, 0 already rewritten, 0 left as they were, 0 failed, 0 not reached",
                            "mfg.dat inserted into 2, mode 1400x1050 added to 1, CRS.dat inserted into 2, "
                            "Strings.dat inserted into 2");
    expected.insert(expected.begin(), kCompleted);
    EXPECT_EQ(Lines(result.out), expected);
    EXPECT_EQ(result.err, "");
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "pkg/current.inf", kCurrentByModels);
    // Without [Manufacturer], the classic rules.
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "pkg/older.inf", kRewritten);
}

// Two files whose names differ only in case: each is rewritten, the upper-case one keeps its
// name (the lower-case name is the other file's), and the report says so.
TEST_F(Cli, CaseTwinsAreBothRewrittenAndTheKeptNameIsReported)
{
    if (!hostfiles::Available()) GTEST_SKIP() << "no way to make two names that differ only in case here";
    Install();
    for (const char* folder : {"pkg", "json"}) {
        hostfiles::WriteExactly(root / (std::string(folder) + "/OEM.INF"), kInf);
        hostfiles::WriteExactly(root / (std::string(folder) + "/oem.inf"), kInf);
    }
    const auto result = Run({root / "pkg"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[0], kCompleted);
    EXPECT_EQ(lines[3], (root / "pkg/OEM.INF") +
                            ": rewritten; name kept: the lower-case name belongs to another file, which was not replaced");

    const auto json = Run({"--json", root / "json"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_NE(json.out.find("\"fate\":\"rewritten\",\"received\":[\"mfg.dat\",\"mode 1400x1050\",\"CRS.dat\","
                            "\"Strings.dat\"],\"absent\":[],\"name_kept\":true}"),
              std::string::npos)
        << json.out;
}

TEST_F(Cli, FilesThatReceivedNoLineAreNamed)
{
    Install();
    const std::string bare = "; nothing to insert after\n";
    for (const std::string folder : {"classic", "models"}) {
        testfiles::WriteFile(root / (folder + "/a/Current.inf"), kCurrentInf);
        testfiles::WriteFile(root / (folder + "/b/bare.inf"), bare);
        testfiles::WriteFile(root / (folder + "/c/older.inf"), kInf);
    }
    // After the message and the summary: each file named as the scan found it, below the folder
    // as it was given.
    const auto after = [](const std::string& out) {
        const auto lines = Lines(out);
        return std::vector<std::string>(lines.begin() + std::min<std::size_t>(3, lines.size()), lines.end());
    };

    const auto classic = Run({root / "classic"});
    EXPECT_EQ(classic.exitCode, 0);
    EXPECT_EQ(classic.err, "");
    EXPECT_EQ(Lines(classic.out).at(0), kCompleted);
    EXPECT_EQ(after(classic.out),
              (std::vector<std::string>{
                  (root / "classic") + ": 2 rewritten files received no line of mfg.dat, CRS.dat or Strings.dat:",
                  "  " + (root / "classic/a/Current.inf"), "  " + (root / "classic/b/bare.inf"),
                  (root / "classic") +
                      ": 1 of them has a [Manufacturer] section: with --models, mfg.dat goes after the models "
                      "sections it names"}));

    const auto models = Run({"--models", root / "models"});
    EXPECT_EQ(models.exitCode, 0);
    EXPECT_EQ(models.err, "");
    EXPECT_EQ(after(models.out),
              (std::vector<std::string>{
                  (root / "models") + ": 1 rewritten file received no line of mfg.dat, CRS.dat or Strings.dat:",
                  "  " + (root / "models/b/bare.inf")}));

    // Files left as they were (already rewritten) are not named again.
    const auto again = Run({root / "classic"});
    EXPECT_EQ(after(again.out), std::vector<std::string>{});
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
    // The folder's name is printed as the file system gave it.
    auto expected = Summary(root / (kSo + "DRV"),
                            "1 INF file: 1 rewritten, 0 already rewritten, 0 left as they were, 0 failed, 0 not reached",
                            "mfg.dat inserted into 1, mode 1400x1050 added to 1, CRS.dat inserted into 1, "
                            "Strings.dat inserted into 1");
    expected.insert(expected.begin(), kCompleted);
    EXPECT_EQ(Lines(result.out), expected);
    // Only the single-byte letters of the file's name are lowered; the folders keep theirs.
    EXPECT_EQ(testfiles::ListTree(root / (kSo + "DRV")), std::vector<std::string>{hostfiles::AfterLowering(kHyou + "/" + kFullA + "B.INF")});
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / (kSo + "DRV/" + kHyou + "/" + kFullA + "b.inf"), kRewritten);
}

// ---- What a job reports ----------------------------------------------------------------------

const std::string kPlain = testfiles::PlainInf("p");
const std::string kUtf32 = std::string("\xFF\xFE\0\0;\0\0\0", 8);

// A package with every fate: a.inf gets all but Strings.dat (absent), b.inf is already
// rewritten, Sub/C.INF has no marker, u.inf is UTF-32.
void WriteEveryFate(const std::string& pkg)
{
    testfiles::WriteFile(testfiles::Join(pkg, "a.inf"), kInf);
    testfiles::WriteFile(testfiles::Join(pkg, "b.inf"), kRewritten);
    testfiles::WriteFile(testfiles::Join(pkg, "Sub/C.INF"), kPlain);
    testfiles::WriteFile(testfiles::Join(pkg, "u.inf"), kUtf32);
}

TEST_F(Cli, VerboseNamesEachFileWithWhatItReceived)
{
    Install();
    program->SetDataFile("Strings.dat", std::nullopt);
    const std::string pkg = root / "pkg";
    WriteEveryFate(pkg);
    const auto result = Run({"--verbose", pkg});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto summary = Summary(pkg, "4 INF files: 2 rewritten, 1 already rewritten, 1 left as they were, 0 failed, 0 not reached",
                                 "mfg.dat inserted into 1, mode 1400x1050 added to 1, CRS.dat inserted into 1, "
                                 "Strings.dat inserted into 0",
                                 "Strings.dat");
    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{kCompleted,
                                        (root / "pkg/a.inf") + ": rewritten, received mfg.dat, mode 1400x1050, CRS.dat "
                                                               "(absent: Strings.dat)",
                                        (root / "pkg/b.inf") + ": already rewritten",
                                        (root / "pkg/Sub/C.INF") + ": rewritten, received nothing but the signature",
                                        (root / "pkg/u.inf") + ": left as it was", summary[0], summary[1],
                                        pkg + ": 1 rewritten file received no line of mfg.dat, CRS.dat or Strings.dat:",
                                        "  " + (root / "pkg/Sub/C.INF")}));
}

using testfiles::Tree;

struct DryRunCase {
    const char* name;
    const char* option;
    std::function<void(const std::string& pkg, testfiles::ProgramFolder& program)> make;
    int exitCode;
};

void PrintTo(const DryRunCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliDryRun : public Cli, public ::testing::WithParamInterface<DryRunCase> {};

TEST_P(CliDryRun, ChangesNothingAndReportsAsTheRealRun)
{
    const auto& c = GetParam();
    Install();
    const std::string pkg = root / "pkg";
    c.make(pkg, *program);
    const auto trees = [&] { return std::make_pair(Tree(root.Path()), Tree(program->Path())); };
    const auto before = trees();

    const auto dry = Run({c.option, "-v", pkg});
    EXPECT_EQ(trees(), before) << "the dry run changed a name or a byte";
    const auto real = Run({"-v", pkg});
    EXPECT_NE(trees(), before) << "the real run changed nothing";

    EXPECT_EQ(dry.exitCode, c.exitCode) << dry.err;
    EXPECT_EQ(dry.exitCode, real.exitCode);
    EXPECT_EQ(dry.err, real.err);
    EXPECT_EQ(dry.out, real.out + pkg + ": dry run: nothing was written" + kNewline);
}

const DryRunCase kDryRunCases[] = {
    {"EveryFate", "--dry-run",
     [](const std::string& pkg, testfiles::ProgramFolder&) {
         WriteEveryFate(pkg);
         // Left as it is by both runs, which say that the temporary file took another name.
         testfiles::WriteFile(testfiles::Join(pkg, "a.inf.tmp"), "stale");
     },
     0},
    {"FailsAtAFolderNamedLikeAnInfFile", "-n",
     [](const std::string& pkg, testfiles::ProgramFolder&) {
         testfiles::WriteFile(testfiles::Join(pkg, "a.inf"), kInf);
         testfiles::MakeDirs(testfiles::Join(pkg, "m.inf"));
         testfiles::WriteFile(testfiles::Join(pkg, "z.inf"), kInf);
     },
     1},
    {"FailsAtADataFileThatIsAFolder", "--dry-run",
     [](const std::string& pkg, testfiles::ProgramFolder& program) {
         testfiles::WriteFile(testfiles::Join(pkg, "a.inf"), kPlain);
         testfiles::WriteFile(testfiles::Join(pkg, "m.inf"), kInf);
         program.SetDataFile("CRS.dat", std::nullopt);
         testfiles::MakeDirs(program / "CRS.dat");
     },
     1},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliDryRun, ::testing::ValuesIn(kDryRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the program prints after "tessaly-cli: " for the failure a case made.
std::string FailureDetail(const testfiles::FailingEntryCase& c, const testfiles::FailingEntryMade& made)
{
    const std::string reason = platform::ErrorText(c.error);
    switch (c.entry) {
    case FailedEntry::Folder:
        return made.entryPath + ": folder cannot be listed: " + reason;
    case FailedEntry::DataFile:
        return made.entryPath + ": data file " + made.failedPath + ": " + reason;
    case FailedEntry::TemporaryFile:
        return made.entryPath + ": temporary file: " + reason;
    case FailedEntry::InfFile:
    case FailedEntry::None:
        break;
    }
    return made.entryPath + ": " + reason;
}

class CliFailure : public Cli, public ::testing::WithParamInterface<testfiles::FailingEntryCase> {};

TEST_P(CliFailure, NamesTheEntryAndTheReasonBesideTheMessage)
{
    const auto& c = GetParam();
    Install();
    const std::string pkg = root / "pkg";
    testfiles::WriteFile(testfiles::Join(pkg, "a.inf"), kPlain);
    testfiles::WriteFile(testfiles::Join(pkg, "z.inf"), kInf);
    testfiles::FailingEntryMade made;
    ASSERT_NO_FATAL_FAILURE(made = c.make(pkg, *program));

#ifdef _WIN32
    if (c.needsDeniedPermission) {
        // Stated difference: no read can be denied here (see FailingEntry in tests/core): the job
        // goes through the entry and completes.
        const auto result = Run({pkg});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, testfiles::Join(pkg, "a.inf"), testfiles::AfterJob(kPlain));
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, testfiles::Join(pkg, "z.inf"), kRewritten);
        return;
    }
#endif
    testfiles::ProcessResult result;
    {
        testfiles::ScopedPermissionsHold permissions;
        if (c.needsDeniedPermission && !permissions.Holds()) GTEST_SKIP() << "file permissions cannot be made to hold";
        result = Run({pkg});
    }
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, kFailed + kNewline + "tessaly-cli: " + FailureDetail(c, made) + kNewline);
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, testfiles::Join(pkg, "a.inf"), testfiles::AfterJob(kPlain));
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, testfiles::Join(pkg, "z.inf"), kInf);
    // The summary, then a.inf (no marker) named as a file that received no data-file line.
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[3], "  " + testfiles::Join(pkg, "a.inf"));
    EXPECT_NE(lines[0].find(": 1 rewritten, "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(", 1 not reached"), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, CliFailure, ::testing::ValuesIn(testfiles::kFailingEntries),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- --json ---------------------------------------------------------------------------------

#ifdef _WIN32
// A folder named with a double-byte character (code page 932) must come out as UTF-8.
const std::string kOddName = "\x95\x5C" "dir";
const std::string kOddNameUtf8 = "\xE8\xA1\xA8" "dir";  // 表dir
#else
// Quotes, backslashes and control characters must be escaped.
const std::string kOddName = "q\"b\\s\tt\x01" "表";
const std::string kOddNameUtf8 = kOddName;
#endif

std::vector<std::string> Strings(const json::Value& array)
{
    std::vector<std::string> strings;
    for (const auto& item : array.items) strings.push_back(item.text);
    return strings;
}

TEST_F(Cli, JsonIsOneObjectPerJobAndNothingElse)
{
    Install();
    program->SetDataFile("Strings.dat", std::nullopt);
    const std::string good = root / kOddName;
    WriteEveryFate(good);
    const std::string bad = root / "bad";
    testfiles::WriteFile(testfiles::Join(bad, "a.inf"), kPlain);
    testfiles::MakeDirs(testfiles::Join(bad, "m.inf"));
    testfiles::WriteFile(testfiles::Join(bad, "z.inf"), kInf);

    const auto result = Run({"--json", good, bad, root / "missing"});
    EXPECT_EQ(result.exitCode, 1);
    // The failure messages stay on standard error; standard output holds only the objects.
    EXPECT_EQ(result.err, kFailed + kNewline + "tessaly-cli: " + testfiles::Join(bad, "m.inf") + ": " +
                              platform::ErrorText(kFolderNotAFile) + kNewline +
                              "tessaly-cli: not an existing folder: " + (root / "missing") + kNewline);
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    std::vector<json::Value> jobs;
    for (const auto& line : lines) {
        std::string error;
        const auto value = json::Parse(line, &error);
        ASSERT_TRUE(value) << error;
        ASSERT_EQ(value->kind, json::Value::Kind::Object);
        jobs.push_back(*value);
    }

    // Paths are UTF-8 text below the folder as named; the whole report is there.
    const std::string goodUtf8 = root.Path() + platform::kPathSeparator + kOddNameUtf8;
    const std::string sep(1, platform::kPathSeparator);
    const json::Value& first = jobs[0];
    EXPECT_EQ(first["folder"].text, goodUtf8);
    EXPECT_EQ(first["result"].text, "completed");
    EXPECT_FALSE(first["dry_run"].boolean);
    EXPECT_EQ(first["inf_files"].number, 4);
    EXPECT_EQ(first["rewritten"].number, 2);
    EXPECT_EQ(first["already_rewritten"].number, 1);
    EXPECT_EQ(first["left_as_they_were"].number, 1);
    EXPECT_EQ(first["failed"].number, 0);
    EXPECT_EQ(first["not_reached"].number, 0);
    EXPECT_EQ(first["received"].order, (std::vector<std::string>{"mfg.dat", "mode 1400x1050", "CRS.dat", "Strings.dat"}));
    EXPECT_EQ(first["received"]["mfg.dat"].number, 1);
    EXPECT_EQ(first["received"]["Strings.dat"].number, 0);
    EXPECT_EQ(Strings(first["absent_data_files"]), std::vector<std::string>{"Strings.dat"});
    ASSERT_EQ(first["files"].items.size(), 4u);
    const json::Value& a = first["files"].items[0];
    EXPECT_EQ(a["path"].text, goodUtf8 + sep + "a.inf");
    EXPECT_EQ(a["fate"].text, "rewritten");
    EXPECT_EQ(Strings(a["received"]), (std::vector<std::string>{"mfg.dat", "mode 1400x1050", "CRS.dat"}));
    EXPECT_EQ(Strings(a["absent"]), std::vector<std::string>{"Strings.dat"});
    EXPECT_EQ(first["files"].items[1]["fate"].text, "already_rewritten");
    EXPECT_EQ(first["files"].items[2]["path"].text, goodUtf8 + sep + "Sub" + sep + "C.INF");
    EXPECT_TRUE(first["files"].items[2]["received"].items.empty());
    EXPECT_EQ(first["files"].items[3]["fate"].text, "left_as_it_was");
    EXPECT_EQ(first["failure"].kind, json::Value::Kind::Null);
    ASSERT_TRUE(first.Has("failure"));

    const json::Value& second = jobs[1];
    EXPECT_EQ(second["result"].text, "failed");
    EXPECT_EQ(second["rewritten"].number, 1);
    EXPECT_EQ(second["failed"].number, 1);
    EXPECT_EQ(second["not_reached"].number, 1);
    ASSERT_EQ(second["files"].items.size(), 3u);
    EXPECT_EQ(second["files"].items[1]["fate"].text, "failed");
    EXPECT_EQ(second["files"].items[2]["fate"].text, "not_reached");
    EXPECT_EQ(second["files"].items[2]["path"].text, testfiles::Join(bad, "z.inf"));
    EXPECT_EQ(second["failure"]["entry"].text, "inf_file");
    EXPECT_EQ(second["failure"]["path"].text, testfiles::Join(bad, "m.inf"));
    EXPECT_FALSE(second["failure"]["reason"].text.empty());

    EXPECT_EQ(jobs[2]["result"].text, "not_a_folder");
}

// Every option --help names is taken, and every option is named.
TEST_F(Cli, HelpNamesEveryOption)
{
    Install();
    testfiles::WriteFile(root / "pkg/a.inf", kRewritten);
    const auto help = Run({"--help"});
    for (const std::string option : {"--verbose", "-v", "--dry-run", "-n", "--json", "--help", "-h", "--"}) {
        const bool named = help.out.find(" " + option + " ") != std::string::npos ||
                           help.out.find(" " + option + ",") != std::string::npos;
        EXPECT_TRUE(named) << option << " is not in --help";
        if (option == "--help" || option == "-h" || option == "--") continue;
        EXPECT_EQ(Run({option, root / "pkg"}).exitCode, 0) << option;
    }
}

}  // namespace
