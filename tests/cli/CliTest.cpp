// tessaly-cli as a user runs it: a copy of the program with its data files beside it.
#include "rewriter/report/Messages.h"
#include "platform/platform.h"
#include "tests/cli/Json.h"
#include "tests/support/FailingEntries.h"
#include "tests/support/InfFixtures.h"
#include "tests/support/Permissions.h"
#include "tests/support/Process.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <algorithm>
#include <string>
#include <vector>

namespace cli_test {
namespace {

using testfiles::TempDir;

#ifdef _WIN32
const std::string kNewline = "\r\n";  // the console stream is in text mode
// On Windows the expected texts are the constants of the messages header. The branch for other
// systems spells them out as literals, so a new wording has to be entered there by hand.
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

using testfiles::kAccessDenied;
using testfiles::kFolderNotAFile;
using testfiles::kPathTooLong;
#ifdef _WIN32
// The code a missing path gives on this system. Tests pass it through platform::ErrorText, so the
// expected reason is in the system's own wording and language instead of a fixed text.
constexpr platform::DWORD kNoSuchEntry = ERROR_FILE_NOT_FOUND;
#else
constexpr platform::DWORD kNoSuchEntry = ENOENT;
#endif
using testfiles::kSigLine;

#ifdef _WIN32
// NotAnExistingFolderSaysWhy passes this real root of the machine as an argument, so that test
// relies on the program refusing it before a job starts.
const std::string kRootFolder = "C:\\";
#else
const std::string kRootFolder = "/";
#endif

// Fixture of the tests here. Each test gets a fresh temporary folder for its packages and, once it
// calls Install, a program copy of its own, so a test can take data files away or change them
// without touching another test.
class Cli : public ::testing::Test {
protected:
    // The program copied into a program folder of its own (in subfolder of a temporary folder)
    // with the one-line data files.
    void Install(const std::string& subfolder = "")
    {
        // emplace builds the program folder inside the optional and would first destroy one that
        // is already there. Until this has run the optional is empty, so Run and each use of
        // program need Install before them.
        program.emplace(testfiles::kOneLineData, TESSALY_CLI_EXE, kProgramName, subfolder);
    }

    // Runs the installed copy with the arguments as given and returns its exit code and what it
    // wrote to standard output and standard error. Tests that need another current folder or a
    // broken output call testfiles::RunProcess themselves with options.
    testfiles::ProcessResult Run(const std::vector<std::string>& arguments)
    {
        return testfiles::RunProcess(program->Program(), arguments);
    }

    TempDir root;  // the packages
    // Optional because the program folder needs its constructor arguments, and those are known
    // only when a test calls Install.
    std::optional<testfiles::ProgramFolder> program;
};

// The input most tests share. It is one constant so that a file can be compared with it afterwards
// to prove that nothing was written.
const std::string kInf = testfiles::Inf("x");
// Derived from kInf by the helper, so it follows a change of the input. It must stay below kInf,
// since globals of one source file are initialized in the order they are written.
const std::string kRewritten = testfiles::AfterJob(kInf);

// What a program printed, line by line.
std::vector<std::string> Lines(const std::string& text)
{
    // Splits at kNewline and drops the separators. "a\nb\n" gives {"a", "b"} with no empty entry
    // for the final newline, while "a\n\nb" gives {"a", "", "b"}, so a stray blank line shows up
    // in a comparison.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find(kNewline, start);
        // Text after the last newline is kept as a line of its own, so output that breaks off
        // without a newline is still compared and not lost.
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // Steps over the whole separator, two characters on Windows and one elsewhere. When the
        // text ends in a newline, start becomes text.size() and the loop ends.
        start = end + kNewline.size();
    }
    return lines;
}

// The two summary lines of a job.
std::vector<std::string> Summary(const std::string& folder, const std::string& files, const std::string& received,
                                 const std::string& absent = "none")
{
    // Both lines begin with the folder as it was named. Folder "pkg" and received "mfg.dat
    // inserted into 1" give "pkg: mfg.dat inserted into 1; absent data files: none" as the second
    // line. The completion message is not part of this; callers put it in front.
    return {folder + ": " + files, folder + ": " + received + "; absent data files: " + absent};
}

// A usage error is one line and a pointer to --help on standard error, nothing on standard
// output; the help is on standard output alone.
TEST_F(Cli, UsageErrorsAndHelp)
{
    Install();
    testfiles::WriteFile(root / "pkg/a.inf", kInf);
    const std::string tryHelp = "Try 'tessaly-cli --help' for more information." + kNewline;
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string error;  // the usage error's line; empty: the help
    };
    const Case cases[] = {
        {{}, 2, "tessaly-cli: no folder given"},
        {{"--verbose"}, 2, "tessaly-cli: no folder given"},
        {{"--bogus", root / "pkg"}, 2, "tessaly-cli: unknown option: --bogus"},
        {{"-x", root / "pkg"}, 2, "tessaly-cli: unknown option: -x"},
        {{"-nvq", root / "pkg"}, 2, "tessaly-cli: unknown option: -q (in -nvq)"},
        // A device is a strict PCI id, and the whole instruction.
        {{"--device", "PCI\\VEN_10DE&DEV_11BO", root / "pkg"}, 2,
         "tessaly-cli: --device PCI\\VEN_10DE&DEV_11BO: \"PCI\\VEN_10DE&DEV_11BO\" is no PCI hardware id "
         "(PCI\\VEN_hhhh&DEV_hhhh[&SUBSYS_hhhhhhhh][&REV_hh])"},
        {{"--device=PCI\\VEN_10DE&DEV_1C8D=PCI\\VEN_0000&DEV_1C8D", root / "pkg"}, 2,
         "tessaly-cli: --device PCI\\VEN_10DE&DEV_1C8D=PCI\\VEN_0000&DEV_1C8D: \"PCI\\VEN_0000&DEV_1C8D\" is no PCI "
         "hardware id (PCI\\VEN_hhhh&DEV_hhhh[&SUBSYS_hhhhhhhh][&REV_hh])"},
        {{"--device", "PCI\\VEN_10DE&DEV_1C8D", "--rule", "auto", root / "pkg"}, 2,
         "tessaly-cli: --device cannot go with --rule or --models: the named devices are the whole instruction"},
        {{"--models", "--device", "this", root / "pkg"}, 2,
         "tessaly-cli: --device cannot go with --rule or --models: the named devices are the whole instruction"},
        {{root / "pkg", "--device"}, 2, "tessaly-cli: --device needs a value: ID, ID=LIKE or this"},
        // One device named to be installed two ways: which one the user means is not known.
        {{"--device", "PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA=PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3F9B17AA", "--device",
          "pci\\ven_10de&dev_1c8d&subsys_39d117aa=PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3FA017AA", root / "pkg"},
         2,
         "tessaly-cli: --device PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA=PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3F9B17AA: the same "
         "device as pci\\ven_10de&dev_1c8d&subsys_39d117aa=PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3FA017AA, to be installed another "
         "way: name it once"},
        {{"--device", "PCI\\VEN_10DE&DEV_1C8D", "--device", "PCI\\VEN_10DE&DEV_1C8D=PCI\\VEN_10DE&DEV_1C20", root / "pkg"}, 2,
         "tessaly-cli: --device PCI\\VEN_10DE&DEV_1C8D: the same device as PCI\\VEN_10DE&DEV_1C8D=PCI\\VEN_10DE&DEV_1C20, "
         "to be installed another way: name it once"},
        {{"--device", "this=PCI\\VEN_10DE&DEV_1C8D", "--device", "THIS", root / "pkg"}, 2,
         "tessaly-cli: --device this=PCI\\VEN_10DE&DEV_1C8D: the same device as THIS, to be installed another way: "
         "name it once"},
        {{"--help"}, 0, ""},
        {{"-h"}, 0, ""},
        {{"-nh", root / "pkg"}, 0, ""},
        {{root / "pkg", "--help"}, 0, ""},
    };
    for (const Case& c : cases) {
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
        const auto result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << shown;
        if (c.error.empty()) {
            EXPECT_EQ(result.out.rfind("Usage: tessaly-cli [OPTION]... FOLDER...", 0), 0u) << shown << ": " << result.out;
            EXPECT_EQ(result.err, "") << shown;
        } else {
            EXPECT_EQ(result.err, c.error + kNewline + tryHelp) << shown;
            EXPECT_EQ(result.out, "") << shown;
        }
    }
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "pkg/a.inf", kInf) << "no job ran";
}

// /? asks for the help on Windows only; elsewhere it is a path like any other (here one with a
// wildcard, which names no folder).
TEST_F(Cli, SlashQuestionMark)
{
    Install();
    const auto result = Run({"/?"});
#ifdef _WIN32
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("Usage: tessaly-cli", 0), 0u) << result.out;
    EXPECT_EQ(result.err, "");
#else
    // Exit status 1 and not 2: the argument was taken as a folder and refused, which is no usage
    // error.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "tessaly-cli: not an existing folder: /?: a wildcard names no one folder" + kNewline);
#endif
}

// The version is the one the signature line of a rewritten file carries.
TEST_F(Cli, VersionIsTheSignatureLinesVersion)
{
    Install();
    const std::string tag = " Version ";
    const auto at = testfiles::kSigLine.find(tag);
    // Must stop the test here. With npos the sum at + tag.size() would wrap around to 8 and the
    // piece cut below would be meaningless.
    ASSERT_NE(at, std::string::npos);
    // Takes what stands between the tag and the last two characters, as kSigLine carries its own
    // line end. With a line of 25 characters and the tag of 9 found at 10, the version starts at
    // 19 and is 25 - 10 - 9 - 2 = 4 characters long.
    const std::string version = testfiles::kSigLine.substr(at + tag.size(), testfiles::kSigLine.size() - at - tag.size() - 2);
    // The second set shows that --version wins over another option and over a folder that does not
    // exist: the exit status is still 0 and nothing is said about the folder.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--version"},
                                                      std::vector<std::string>{"-v", "--version", root / "none"}}) {
        const auto result = Run(arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, "tessaly-cli " + version + kNewline);
        EXPECT_EQ(result.err, "");
    }
}

// Two real runs over one package: the first must rewrite the file and lower its name, the second
// must recognise its own result and leave it alone, with exit status 0 both times.
TEST_F(Cli, RewritesWithTheDataFilesOfItsOwnFolder)
{
    Install();
    // The upper-case file name in a mixed-case folder shows that only the file's own name is
    // lowered and that files in subfolders are found.
    testfiles::WriteFile(root / "pkg/Display/OEM.INF", kInf);
    const auto result = Run({root / "pkg"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The completion message, then the job's summary.
    auto expected = Summary(root / "pkg",
                            "1 INF file: 1 rewritten, 0 already rewritten, 0 left as they were, 0 failed, 0 not reached",
                            "mfg.dat inserted into 1, mode 1400x1050 added to 1, CRS.dat inserted into 1, "
                            "Strings.dat inserted into 1");
    // The completion message comes before the summary, so it goes in at the front of the two
    // expected lines.
    expected.insert(expected.begin(), kCompleted);
    EXPECT_EQ(Lines(result.out), expected);
    EXPECT_EQ(result.err, "");
    // The list has exactly one entry, so this also shows that the job left no other file behind in
    // the package.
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
    // Same bytes as after the first run: neither the signature line nor a data-file line was put
    // in a second time.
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
    EXPECT_EQ(result.err, "tessaly-cli: not an existing folder: " + (root / "file.inf") + ": it is a file" + kNewline +
                              "tessaly-cli: not an existing folder: " + (root / "missing") + ": " +
                              platform::ErrorText(kNoSuchEntry) + kNewline + kNotFound + kNewline + kFailed + kNewline +
                              "tessaly-cli: " + (root / "bad/b.inf") + ": " + platform::ErrorText(kFolderNotAFile) +
                              kNewline + "tessaly-cli: not an existing folder: " + (root / "Pk*") +
                              ": a wildcard names no one folder" + kNewline);
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "file.inf", kInf);
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "good/a.inf", kRewritten);
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "bad/a.inf", kRewritten);
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "good2/c.inf", kRewritten);
}

#ifndef _WIN32
// The program in a folder deeper than its name's buffer: the system gives the name cut, and the
// job fails before it writes anything, naming the cut path and why, instead of signing the
// files with nothing inserted (every data file would look absent). On Windows the test could
// not start the program there (the ANSI CreateProcessA refuses the path); the core's test of
// the same failure runs there through the platform seam.
TEST_F(Cli, ProgramInAFolderDeeperThanItsNameBufferFailsTheJob)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(root.Path()) / std::string(100, 'p') / std::string(100, 'q') / std::string(100, 'r');
    fs::create_directories(folder);
    const fs::path program = folder / kProgramName;
    fs::copy_file(testfiles::HostPath(TESSALY_CLI_EXE), program);
    for (const char* name : {"mfg.dat", "CRS.dat", "Strings.dat"}) std::ofstream(folder / name, std::ios::binary) << "X1\r\n";
    testfiles::WriteFile(root / "pkg/a.inf", kInf);

    const auto result = testfiles::RunProcess(program.string(), {root / "pkg"});
    EXPECT_EQ(result.exitCode, 1);
    const std::string cut = program.string().substr(0, platform::kMaxPath - 1);
    const std::string expected = kFailed + kNewline + "tessaly-cli: " + cut +
                                 ": the program's own path is longer than 259 bytes, so the system gives it cut: "
                                 "the program folder, which holds the data files, is not known. Move the program to a "
                                 "shorter path" + kNewline;
    EXPECT_EQ(result.err, expected);
    EXPECT_EQ(Lines(result.out)[0], (root / "pkg") + ": 1 INF file: 0 rewritten, 0 already rewritten, 0 left as they were, 0 failed, 1 not reached");
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "pkg/a.inf", kInf);
    EXPECT_EQ(testfiles::ListDir(root / "pkg"), std::vector<std::string>{"a.inf"});
}
#endif

TEST_F(Cli, TrailingSeparatorIsAccepted)
{
    Install();
    testfiles::WriteFile(root / "pkg/a.inf", kInf);
    // The / of TempDir binds tighter than +, so the path is built first and the separator is
    // appended to it. The separator is a single char, hence the string of length 1.
    const auto result = Run({root / "pkg" + std::string(1, platform::kPathSeparator)});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "pkg/a.inf", kRewritten);
}

// Every spelling of an existing folder names it, and its paths read below the folder as it
// was named (without the separators after it).
TEST_F(Cli, AnySpellingOfAnExistingFolder)
{
    Install();
    const std::string pkg = root / "pkg";
    testfiles::WriteFile(testfiles::Join(pkg, "A.INF"), kInf);
    testfiles::MakeDirs(testfiles::Join(pkg, "sub"));
    struct Case {
        std::string folder;    // the current folder of the run
        std::string argument;  // '/' is the separator
        std::string shown;     // the folder in the report
    };
    const Case cases[] = {
        {pkg, ".", "."},
        {pkg, "./", "."},
        {pkg, ".//", "."},
        {pkg, "./.", "./."},
        {testfiles::Join(pkg, "sub"), "..", ".."},
        {testfiles::Join(pkg, "sub"), "../", ".."},
        {testfiles::Join(pkg, "sub"), "../../pkg", "../../pkg"},
        {root.Path(), "pkg//", "pkg"},
        {root.Path(), "pkg/.", "pkg/."},
        {root.Path(), "pkg/./", "pkg/."},
        {root.Path(), "pkg/sub/..", "pkg/sub/.."},
        {root.Path(), "./pkg", "./pkg"},
    };
    for (const Case& c : cases) {
        const std::string argument = testfiles::Join("", c.argument);
        const std::string shown = testfiles::Join("", c.shown);
        testfiles::ProcessOptions options;
        options.folder = c.folder;
        const auto result = testfiles::RunProcess(program->Program(), {"-nv", argument}, options);
        EXPECT_EQ(result.exitCode, 0) << argument << ": " << result.err;
        EXPECT_EQ(Lines(result.out),
                  (std::vector<std::string>{
                      testfiles::Join(shown, "A.INF") +
                          ": would be rewritten by the classic rule, would receive mfg.dat, mode 1400x1050, CRS.dat, Strings.dat",
                      shown + ": 1 INF file: 1 would be rewritten, 0 already rewritten, 0 left as they were, 0 failed, 0 not reached",
                      shown + ": mfg.dat would be inserted into 1, mode 1400x1050 would be added to 1, CRS.dat would be "
                              "inserted into 1, Strings.dat would be inserted into 1; absent data files: none",
                      shown + ": dry run: nothing was written"}))
            << argument;
    }
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, testfiles::Join(pkg, "A.INF"), kInf) << "dry runs only";
}

// An argument that is no folder is named with the reason, and no job runs for it.
TEST_F(Cli, NotAnExistingFolderSaysWhy)
{
    Install();
    testfiles::WriteFile(root / "file.inf", kInf);
    testfiles::WriteFile(root / "locked/pkg/a.inf", kInf);
    struct Case {
        std::string argument;
        std::string reason;
    };
    // A separator after a file's name does not turn it into a folder, so the reason stays the
    // same. The long name alone has kMaxPath characters, so together with root in front the path
    // is over the limit wherever the temporary folder lies.
    std::vector<Case> cases = {
        {root / "missing", platform::ErrorText(kNoSuchEntry)},
        {root / "file.inf", "it is a file"},
        {root / "file.inf" + std::string(1, platform::kPathSeparator), "it is a file"},
        {root / "*", "a wildcard names no one folder"},
        {kRootFolder, "a root is not taken, as a dropped drive is not"},
        {root / std::string(platform::kMaxPath, 'x'), platform::ErrorText(kPathTooLong)},
    };
#ifndef _WIN32
    // A folder on the way that may not be searched.
    ::chmod((root / "locked").c_str(), 0);
    // The folder exists, but its parent has mode 0 and cannot be entered. The reason must be the
    // denied access and not a missing entry.
    cases.push_back({root / "locked/pkg", platform::ErrorText(kAccessDenied)});
#endif
    testfiles::ScopedPermissionsHold permissions;
    for (const Case& c : cases) {
        // Where the mode bits do not hold, as for a superuser, the denied folder would be an
        // ordinary package and the job would run. Only that case is passed over; the others do not
        // depend on permissions.
        if (c.reason == platform::ErrorText(kAccessDenied) && !permissions.Holds()) continue;
        const auto result = Run({c.argument});
        EXPECT_EQ(result.exitCode, 1) << c.argument;
        EXPECT_EQ(result.out, "") << c.argument;
        // The argument is repeated exactly as given, with its trailing separator or wildcard, so
        // the user can find it on the command line.
        EXPECT_EQ(result.err, "tessaly-cli: not an existing folder: " + c.argument + ": " + c.reason + kNewline);
    }
#ifndef _WIN32
    ::chmod((root / "locked").c_str(), 0755);
#endif
    // Read only after the mode is back at 0755. With mode 0 on "locked", neither this check nor
    // the removal of the temporary folder could get inside.
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "locked/pkg/a.inf", kInf);
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "file.inf", kInf);
}

// Without a line of mfg.dat to insert, the default rule and the models rule write nothing and
// say where mfg.dat was looked for; the classic rule inserts nothing from it, as it always did.
TEST_F(Cli, DataFileRefusedWritesNothing)
{
    Install();
    const struct {
        const char* name;
        std::optional<std::string> mfg;
        std::vector<std::string> options;
        std::string reason;  // empty: the job completes
    } cases[] = {
        {"Absent", std::nullopt, {}, "not found: with no line to insert, nothing was written"},
        {"AbsentModels", std::nullopt, {"--rule", "models"}, "not found: with no line to insert, nothing was written"},
        {"Comments", std::string("; mine\r\n\r\n"), {},
         "holds no line to insert (only comments and blank lines): nothing was written"},
        {"AbsentClassic", std::nullopt, {"--rule", "classic"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        program->SetDataFile("mfg.dat", c.mfg);
        const std::string pkg = root / c.name;
        testfiles::WriteFile(testfiles::Join(pkg, "a.inf"), kInf);
        std::vector<std::string> arguments = c.options;
        arguments.push_back(pkg);
        const auto result = Run(arguments);
        if (c.reason.empty()) {
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_PRED_FORMAT2(testfiles::FileHolds, testfiles::Join(pkg, "a.inf"),
                                testfiles::AfterJob(kInf, {std::nullopt, std::string("C1\n"), std::string("S1\n")}));
            continue;
        }
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(Lines(result.err), (std::vector<std::string>{kFailed, "tessaly-cli: " + (*program / "mfg.dat") + ": " + c.reason}));
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, testfiles::Join(pkg, "a.inf"), kInf);
    }
}

// A data file that is no text is refused before anything is written, with its line; one whose
// unmarked line reads as UTF-8 where the code page is another is warned of on standard error.
TEST_F(Cli, DataFileEncodingsAreTold)
{
    Install();
    const std::string pkg = root / "pkg";
    testfiles::WriteFile(testfiles::Join(pkg, "a.inf"), kInf);
    program->SetDataFile("CRS.dat", std::string("C1\r\nC\0 2\r\n", 10));
    const auto refused = Run({pkg});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(Lines(refused.err),
              (std::vector<std::string>{kFailed, "tessaly-cli: " + (*program / "CRS.dat") +
                                                     ": line 2: no text of its encoding (a NUL byte, or bytes that are no "
                                                     "UTF-8 after a UTF-8 mark): save it as ANSI text, or as UTF-8 or UTF-16 "
                                                     "with a byte-order mark; nothing was written"}));
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, testfiles::Join(pkg, "a.inf"), kInf);
    const auto json = Run({"--json", pkg});
    EXPECT_NE(json.out.find("\"failure\":{\"entry\":\"data_file_refused\",\"path\":"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"line\":2,\"reason\":\"line 2: no text of its encoding"), std::string::npos) << json.out;

    // 表 in UTF-8, without a mark.
    program->SetDataFile("CRS.dat", std::string("C1\r\nC \xE8\xA1\xA8\r\n"));
    const auto warned = Run({pkg});
    EXPECT_EQ(warned.exitCode, 0) << warned.err;
#ifdef _WIN32
    EXPECT_EQ(Lines(warned.err), std::vector<std::string>{"tessaly-cli: warning: " + (*program / "CRS.dat") +
                                                          ": line 2 reads as UTF-8, not as text of the system's code page (" +
                                                          std::to_string(::GetACP()) +
                                                          "): save it as ANSI text, or as UTF-8 with a byte-order mark"});
    const auto warnedJson = Run({"--json", pkg});
    EXPECT_NE(warnedJson.out.find("\"data_file_warnings\":[{\"path\":"), std::string::npos) << warnedJson.out;
    EXPECT_NE(warnedJson.out.find("\"warning\":\"reads_as_utf8\",\"line\":2}]"), std::string::npos) << warnedJson.out;
#else
    EXPECT_EQ(warned.err, "") << "UTF-8 is the code page";
#endif
}

// The demo (demo/, as scripts/run.sh sets it up): its data files fit its package, so that a
// newcomer's first run rewrites it with every line in place and no warning.
TEST_F(Cli, TheDemoRunsWithoutAWarning)
{
    const std::string demo = testfiles::HostPath(TESSALY_SOURCE_DIR "/demo");
    testfiles::DataFiles data;
    for (auto [member, name] : {std::pair{&data.mfg, "mfg.dat"}, {&data.crs, "CRS.dat"}, {&data.strings, "Strings.dat"}})
        *member = testfiles::ReadFile(testfiles::Join(demo, name));
    ASSERT_TRUE(data.mfg && data.crs && data.strings);
    program.emplace(data, TESSALY_CLI_EXE, kProgramName);
    const auto inf = testfiles::ReadFile(testfiles::Join(demo, "display.inf"));
    ASSERT_TRUE(inf);
    testfiles::WriteFile(root / "package/Display/DISPLAY.INF", *inf);
    const auto result = Run({root / "package"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    const std::string folder = root / "package";
    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{kCompleted,
                                        folder + ": 1 INF file: 1 rewritten, 0 already rewritten, 0 left as they were, 0 failed, 0 not reached",
                                        folder + ": mfg.dat inserted into 1, mode 1400x1050 added to 1, CRS.dat inserted into 1, "
                                                 "Strings.dat inserted into 1; absent data files: none"}));
}

// Standard output that cannot be written: the job is done all the same, the failed write is
// told on standard error, and the exit status is a failure's.
TEST_F(Cli, WriteErrorOnStandardOutput)
{
    Install();
    struct Case {
        const char* name;
        testfiles::Output output;
        std::vector<std::string> options;
        std::string reason;  // the C runtime's text for the error the write meets
    };
    const Case cases[] = {
#ifdef _WIN32
        // The C runtime tells a write refused by a handle open only for reading as EBADF.
        {"Closed", testfiles::Output::Closed, {}, std::strerror(EBADF)},
        {"ReadOnly", testfiles::Output::Unwritable, {}, std::strerror(EBADF)},
        {"ReadOnlyJson", testfiles::Output::Unwritable, {"--json"}, std::strerror(EBADF)},
        {"ReadOnlyHelp", testfiles::Output::Unwritable, {"--help"}, std::strerror(EBADF)},
        // A pipe that nobody reads refuses the write with ERROR_NO_DATA, which the C runtime
        // tells as EINVAL.
        {"PipeClosed", testfiles::Output::PipeClosed, {"-v"}, std::strerror(EINVAL)},
#else
        // A reader that went away (tessaly-cli -v a b | head -1): no signal ends the program.
        {"PipeClosed", testfiles::Output::PipeClosed, {"-v"}, std::strerror(EPIPE)},
        {"Closed", testfiles::Output::Closed, {}, std::strerror(EBADF)},
        {"Full", testfiles::Output::Unwritable, {}, std::strerror(ENOSPC)},
        {"FullJson", testfiles::Output::Unwritable, {"--json"}, std::strerror(ENOSPC)},
        {"FullHelp", testfiles::Output::Unwritable, {"--help"}, std::strerror(ENOSPC)},
#endif
    };
    for (const Case& c : cases) {
        // Two jobs: the second one runs after the first one's output was refused.
        const std::string packages[] = {root / c.name, root / (std::string(c.name) + "2")};
        std::vector<std::string> arguments = c.options;
        for (const std::string& pkg : packages) {
            testfiles::WriteFile(testfiles::Join(pkg, "a.inf"), kInf);
            arguments.push_back(pkg);
        }
        testfiles::ProcessOptions options;
        options.output = c.output;
        const auto result = testfiles::RunProcess(program->Program(), arguments, options);
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(result.err, "tessaly-cli: standard output: " + c.reason + kNewline) << c.name;
        const bool jobRan = c.options.empty() || c.options[0] != "--help";
        for (const std::string& pkg : packages)
            EXPECT_PRED_FORMAT2(testfiles::FileHolds, testfiles::Join(pkg, "a.inf"), jobRan ? kRewritten : kInf) << c.name;
    }
}

// Short options may stand together.
TEST_F(Cli, ShortOptionsTogether)
{
    Install();
    testfiles::WriteFile(root / "pkg/a.inf", kInf);
    const auto apart = Run({"-n", "-v", root / "pkg"});
    EXPECT_EQ(apart.exitCode, 0) << apart.err;
    ASSERT_EQ(Lines(apart.out).size(), 4u) << "a verbose dry run: " << apart.out;
    for (const std::string together : {"-nv", "-vn"}) {
        const auto result = Run({together, root / "pkg"});
        EXPECT_EQ(result.exitCode, 0) << together;
        EXPECT_EQ(result.out, apart.out) << together;
        EXPECT_EQ(result.err, apart.err) << together;
    }
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, root / "pkg/a.inf", kInf) << "dry runs only";
}

// [Manufacturer] names NV with the decoration NTamd64.10.0, which leads to the models section
// [NV.NTamd64.10.0]. The lines end in a bare \n on purpose, to show what a rewrite does to line
// ends.
const std::string kCurrentInf = "[Version]\n[Manufacturer]\n%N% = NV, NTamd64.10.0\n[NV.NTamd64.10.0]\nd\n"
                                "[nv_ClearRegistrySwitches]\n[Strings]\nN=1\n";
// The signature comes first, then M1, C1 and S1, the one-line data files, each directly below its
// header: the models section, [nv_ClearRegistrySwitches] and [Strings]. Each \n of the input has
// become \r\n.
const std::string kCurrentByModels = kSigLine + "[Version]\r\n[Manufacturer]\r\n%N% = NV, NTamd64.10.0\r\n"
                                                "[NV.NTamd64.10.0]\r\nM1\r\nd\r\n[nv_ClearRegistrySwitches]\r\nC1\r\n"
                                                "[Strings]\r\nS1\r\nN=1\r\n";

// One run over two kinds of file: current.inf has a [Manufacturer] section, older.inf has none, so
// --models has to choose its way file by file.
TEST_F(Cli, ModelsOptionTakesTheModelsRules)
{
    Install();
    testfiles::WriteFile(root / "pkg/current.inf", kCurrentInf);
    testfiles::WriteFile(root / "pkg/older.inf", kInf);
    // The option may stand after the folders too.
    const auto result = Run({root / "pkg", "--models"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The data files go into both INF files, but the mode is added only to older.inf, so its count
    // is 1 while the others are 2.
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
    // Many file systems treat OEM.INF and oem.inf as the same name, and the second write would
    // then replace the first file. Such a place cannot set up this case, so the test is skipped
    // and not failed.
    if (!hostfiles::Available()) GTEST_SKIP() << "no way to make two names that differ only in case here";
    Install();
    // Two identical packages, one for the text run and one for the JSON run, since the first run
    // leaves its package already rewritten.
    for (const char* folder : {"pkg", "json"}) {
        hostfiles::WriteExactly(root / (std::string(folder) + "/OEM.INF"), kInf);
        hostfiles::WriteExactly(root / (std::string(folder) + "/oem.inf"), kInf);
    }
    const auto result = Run({"--rule", "classic", root / "pkg"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto lines = Lines(result.out);
    // Message, two summary lines and the line about the kept name. This is an ASSERT because
    // lines[3] is read below.
    ASSERT_EQ(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[0], kCompleted);
    EXPECT_EQ(lines[3], (root / "pkg/OEM.INF") +
                            ": rewritten; name kept: the lower-case name belongs to another file, which was not replaced");

    const auto json = Run({"--rule", "classic", "--json", root / "json"});
    EXPECT_EQ(json.exitCode, 0);
    // Compared as raw text up to the closing brace, so it also fixes the order of the members and
    // shows that name_kept is the last one. The rule is named here even though the command line
    // set it.
    EXPECT_NE(json.out.find("\"fate\":\"rewritten\",\"rule\":\"classic\",\"received\":[\"mfg.dat\",\"mode 1400x1050\",\"CRS.dat\","
                            "\"Strings.dat\"],\"absent\":[],\"name_kept\":true}"),
              std::string::npos)
        << json.out;
}

TEST_F(Cli, FilesThatReceivedNoLineAreNamed)
{
    Install();
    // It has no section at all, so neither rule finds a place for a data-file line and the file
    // receives only the signature.
    const std::string bare = "; nothing to insert after\n";
    // One copy of the package for each rule, because the first run rewrites its files and a second
    // run would find nothing to do.
    for (const std::string folder : {"classic", "models"}) {
        testfiles::WriteFile(root / (folder + "/a/Current.inf"), kCurrentInf);
        testfiles::WriteFile(root / (folder + "/b/bare.inf"), bare);
        testfiles::WriteFile(root / (folder + "/c/older.inf"), kInf);
    }
    // After the message and the summary: each file named as the scan found it, below the folder
    // as it was given.
    const auto after = [](const std::string& out) {
        const auto lines = Lines(out);
        // Skips the message and the two summary lines. min keeps the start within the vector: 7
        // lines leave the last 4, and 2 lines leave none where begin() + 3 would be past the end.
        // Its type is spelled out because 3 is an int and size() is not.
        return std::vector<std::string>(lines.begin() + std::min<std::size_t>(3, lines.size()), lines.end());
    };

    const auto classic = Run({"--rule", "classic", root / "classic"});
    EXPECT_EQ(classic.exitCode, 0);
    EXPECT_EQ(classic.err, "");
    // at(0) throws when there is no output, which fails the test cleanly where [0] would be
    // undefined.
    EXPECT_EQ(Lines(classic.out).at(0), kCompleted);
    // By the classic rule Current.inf receives no data-file line either, and since it has a
    // [Manufacturer] section the report adds a hint about the other rules. older.inf received its
    // lines and so is not named.
    EXPECT_EQ(after(classic.out),
              (std::vector<std::string>{
                  (root / "classic") + ": 2 rewritten files received no line of mfg.dat, CRS.dat or Strings.dat:",
                  "  " + (root / "classic/a/Current.inf"), "  " + (root / "classic/b/bare.inf"),
                  (root / "classic") +
                      ": 1 of them has a [Manufacturer] section: with --rule auto or --rule models, mfg.dat goes "
                      "after the models sections it names"}));

    // By the models rule Current.inf has a place for the data files, so only bare.inf is left in
    // the list. It has no [Manufacturer] section, so the hint is gone as well.
    const auto models = Run({"--models", root / "models"});
    EXPECT_EQ(models.exitCode, 0);
    EXPECT_EQ(models.err, "");
    EXPECT_EQ(after(models.out),
              (std::vector<std::string>{
                  (root / "models") + ": 1 rewritten file received no line of mfg.dat, CRS.dat or Strings.dat:",
                  "  " + (root / "models/b/bare.inf")}));

    // Files left as they were (already rewritten) are not named again.
    const auto again = Run({"--rule", "classic", root / "classic"});
    EXPECT_EQ(after(again.out), std::vector<std::string>{});
}

// Japanese folder names. Under Windows they are code page 932, where the second byte of 表
// and ソ is a backslash's code: neither the program folder nor the lowered path may be cut there.
#ifdef _WIN32
const std::string kHyou = "\x95\x5C";      // 表
const std::string kSo = "\x83\x5C";        // ソ
const std::string kFullA = "\x82\x60";     // Ａ (second byte is an 'A''s code)
#else
// In UTF-8 each byte of these characters is 0x80 or above and cannot be mistaken for a separator
// or a letter. The tests still show that the names pass through unchanged.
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

#ifdef _WIN32
// A name that code page 932 cannot spell, beside its look-alike: the look-alike is rewritten
// once (or, listed after it, not reached), the other fails with its reason on standard error
// and in --json, and stays as it was.
TEST_F(Cli, NameTheCodePageCannotSpellFails)
{
    Install();
    const std::string pkg = root / "pkg";
    testfiles::WriteFile(testfiles::Join(pkg, "uber.inf"), kInf);
    const std::filesystem::path other = std::filesystem::path(pkg) / L"\u00FCber.inf";
    std::ofstream(other, std::ios::binary) << kInf;
    const std::string shown = testfiles::Join(pkg, "<U+00FC>ber.inf");
    const std::string reason =
        "its name has a character that the system's code page cannot spell (shown as <U+XXXX>): it cannot be opened by "
        "that name";

    const auto text = Run({pkg});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_EQ(text.err, kFailed + kNewline + "tessaly-cli: " + shown + ": " + reason + kNewline);
    const auto json = Run({"--json", pkg});
    EXPECT_EQ(json.exitCode, 1);
    std::string error;
    const auto value = json::Parse(Lines(json.out).at(0), &error);
    ASSERT_TRUE(value) << error;
    EXPECT_EQ((*value)["rewritten"].number, 0);  // by the first run, if at all
    EXPECT_EQ((*value)["failure"]["path"].text, shown);
    EXPECT_EQ((*value)["failure"]["reason"].text, reason);
    bool flagged = false;
    for (const json::Value& file : (*value)["files"].items)
        flagged = flagged || (file["path"].text == shown && file["fate"].text == "failed" && file["name_not_in_code_page"].boolean);
    EXPECT_TRUE(flagged) << json.out;

    // uber.inf is done when it is listed first; otherwise it is not reached.
    const std::string uber = testfiles::Join(pkg, "uber.inf");
    const bool uberFirst = (*value)["files"].items.size() == 2 && (*value)["files"].items[0]["path"].text == uber;
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, uber, uberFirst ? kRewritten : kInf);
    std::ifstream in(other, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), kInf);
}
#endif

// A folder whose name ends in 表, named with and without separators after it: under Windows
// the character's second byte has a backslash's code, and it is no separator to cut.
TEST_F(Cli, FolderNameEndingInADoubleByteCharacter)
{
    Install();
    const std::string pkg = root / ("DRV" + kHyou);
    testfiles::WriteFile(testfiles::Join(pkg, "A.INF"), kInf);
    const std::string separator(1, platform::kPathSeparator);
    for (const std::string& argument : {pkg, pkg + separator, pkg + separator + separator}) {
        const auto result = Run({"--dry-run", argument});
        EXPECT_EQ(result.exitCode, 0) << argument << ": " << result.err;
        // The job is the folder's, and its paths read below it.
        EXPECT_EQ(Lines(result.out),
                  (std::vector<std::string>{
                      pkg + ": 1 INF file: 1 would be rewritten, 0 already rewritten, 0 left as they were, 0 failed, 0 not reached",
                      pkg + ": mfg.dat would be inserted into 1, mode 1400x1050 would be added to 1, CRS.dat would be "
                            "inserted into 1, Strings.dat would be inserted into 1; absent data files: none",
                      pkg + ": dry run: nothing was written"}))
            << argument;
    }
    const auto verbose = Run({"--verbose", pkg + separator});
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_EQ(Lines(verbose.out).at(1), testfiles::Join(pkg, "A.INF") +
                                            ": rewritten by the classic rule, received mfg.dat, mode 1400x1050, CRS.dat, Strings.dat");
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, testfiles::Join(pkg, "a.inf"), kRewritten);
}

// ---- What a job reports ----------------------------------------------------------------------

const std::string kPlain = testfiles::PlainInf("p");
// The length 8 is needed because the text holds zero bytes: built from the literal alone, the
// string would end after two bytes. FF FE 00 00 is the little-endian UTF-32 mark, and it begins
// with the same two bytes as the UTF-16 one.
const std::string kUtf32 = std::string("\xFF\xFE\0\0;\0\0\0", 8);

// A package with every fate: a.inf gets all but Strings.dat (absent), b.inf is already
// rewritten, Sub/C.INF has no marker, u.inf is UTF-32.
void WriteEveryFate(const std::string& pkg)
{
    // The reports list these files in the order a.inf, b.inf, Sub/C.INF, u.inf, and tests index
    // into that order. Sub/C.INF counts as rewritten although it takes only the signature, hence 2
    // rewritten, 1 already rewritten and 1 left.
    testfiles::WriteFile(testfiles::Join(pkg, "a.inf"), kInf);
    testfiles::WriteFile(testfiles::Join(pkg, "b.inf"), kRewritten);
    testfiles::WriteFile(testfiles::Join(pkg, "Sub/C.INF"), kPlain);
    testfiles::WriteFile(testfiles::Join(pkg, "u.inf"), kUtf32);
}

TEST_F(Cli, VerboseNamesEachFileWithWhatItReceived)
{
    Install();
    // nullopt takes the file away from the program folder. A missing data file is no failure: the
    // exit status stays 0 and the report lists it as absent.
    program->SetDataFile("Strings.dat", std::nullopt);
    const std::string pkg = root / "pkg";
    WriteEveryFate(pkg);
    const auto result = Run({"--rule", "classic", "--verbose", pkg});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto summary = Summary(pkg, "4 INF files: 2 rewritten, 1 already rewritten, 1 left as they were, 0 failed, 0 not reached",
                                 "mfg.dat inserted into 1, mode 1400x1050 added to 1, CRS.dat inserted into 1, "
                                 "Strings.dat inserted into 0",
                                 "Strings.dat");
    // With the rule fixed by an option the file lines say just "rewritten", where runs without one
    // say "rewritten by the classic rule". The absent file is named only for a.inf, and Sub/C.INF
    // appears again at the end as a file that received no data-file line.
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

// One state of package and program folder in which a dry run and a real run are compared.
struct DryRunCase {
    const char* name;
    // The cases use the long and the short spelling in turn, so both are covered.
    const char* option;
    // Gets the program folder as well as the package, since a case may have to damage a data file
    // to make the job fail.
    std::function<void(const std::string& pkg, testfiles::ProgramFolder& program)> make;
    // Expected of both runs: a dry run has to foresee the failure of the real one.
    int exitCode;
};

// GoogleTest finds this function by argument-dependent lookup when it prints a parameter. Without
// it, a failure would show the bytes of the struct.
void PrintTo(const DryRunCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliDryRun : public Cli, public ::testing::WithParamInterface<DryRunCase> {};

// What a real run printed, as a dry run says it: without the completion message, and what was
// done as what would be.
std::string Conditional(std::string out)
{
    const std::string completed = kCompleted + kNewline;
    if (out.compare(0, completed.size(), completed) == 0) out.erase(0, completed.size());
    // In one pass, the first that matches at each place ("already rewritten" stays as it is).
    const std::pair<std::string, std::string> words[] = {
        {" already rewritten, ", " already rewritten, "}, {": rewritten", ": would be rewritten"},
        {", received ", ", would receive "}, {" received no line", " would receive no line"},
        {" rewritten, ", " would be rewritten, "}, {" inserted into ", " would be inserted into "},
        {" added to ", " would be added to "},
    };
    std::string dry;
    for (std::size_t at = 0; at < out.size();) {
        const auto match = std::find_if(std::begin(words), std::end(words),
                                        [&](const auto& word) { return out.compare(at, word.first.size(), word.first) == 0; });
        if (match == std::end(words)) {
            dry += out[at++];
            continue;
        }
        dry += match->second;
        at += match->first.size();
    }
    return dry;
}

TEST_P(CliDryRun, ChangesNothingAndReportsAsTheRealRun)
{
    const auto& c = GetParam();
    Install();
    const std::string pkg = root / "pkg";
    c.make(pkg, *program);
    const auto trees = [&] { return std::make_pair(Tree(root.Path()), Tree(program->Path())); };
    const auto before = trees();

    const auto dry = Run({"--rule", "classic", c.option, "-v", pkg});
    EXPECT_EQ(trees(), before) << "the dry run changed a name or a byte";
    const auto real = Run({"--rule", "classic", "-v", pkg});
    EXPECT_NE(trees(), before) << "the real run changed nothing";

    EXPECT_EQ(dry.exitCode, c.exitCode) << dry.err;
    EXPECT_EQ(dry.exitCode, real.exitCode);
    EXPECT_EQ(dry.err, real.err);
    EXPECT_EQ(dry.out, Conditional(real.out) + pkg + ": dry run: nothing was written" + kNewline);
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
         // The folder m.inf fails between two good files, so the dry run must report one file
         // rewritten and one not reached, just as the real run does.
         testfiles::WriteFile(testfiles::Join(pkg, "a.inf"), kInf);
         testfiles::MakeDirs(testfiles::Join(pkg, "m.inf"));
         testfiles::WriteFile(testfiles::Join(pkg, "z.inf"), kInf);
     },
     1},
    {"FailsAtADataFileThatIsAFolder", "--dry-run",
     [](const std::string& pkg, testfiles::ProgramFolder& program) {
         // a.inf has no place for a data-file line and is done without CRS.dat. m.inf needs it and
         // fails, so the real run has changed something before it stops.
         testfiles::WriteFile(testfiles::Join(pkg, "a.inf"), kPlain);
         testfiles::WriteFile(testfiles::Join(pkg, "m.inf"), kInf);
         // The file has to go first, as a folder cannot be made while a file holds its name.
         program.SetDataFile("CRS.dat", std::nullopt);
         testfiles::MakeDirs(program / "CRS.dat");
     },
     1},
};

// The lambda turns the case's name into the last part of the test's name. GoogleTest accepts only
// letters, digits and underscores there, and the names must differ.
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
    case FailedEntry::FitsNoFile:  // no failing entry of the table
    case FailedEntry::DataFileRefused:
    case FailedEntry::ProgramFile:
    case FailedEntry::Device:
    case FailedEntry::Job:
    case FailedEntry::None:
        break;
    }
    return made.entryPath + ": " + reason;
}

// Joins the program fixture with the shared table of failing entries, so the command line is tried
// against each failure in that table.
class CliFailure : public Cli, public ::testing::WithParamInterface<testfiles::FailingEntryCase> {};

TEST_P(CliFailure, NamesTheEntryAndTheReasonBesideTheMessage)
{
    const auto& c = GetParam();
    Install();
    const std::string pkg = root / "pkg";
    // a.inf and z.inf stand before and after the failing entry in the order of the scan. The first
    // shows that work done before the failure stays, the second that the job stops there.
    testfiles::WriteFile(testfiles::Join(pkg, "a.inf"), kPlain);
    testfiles::WriteFile(testfiles::Join(pkg, "z.inf"), kInf);
    testfiles::FailingEntryMade made;
    // A failed ASSERT inside make would leave only make, not this test. The macro checks for that
    // and stops here before made is used.
    ASSERT_NO_FATAL_FAILURE(made = c.make(pkg, *program));

#ifdef _WIN32
    if (c.needsDeniedPermission) {
        // Stated difference: no read can be denied here (see FailingEntry in tests/core): the job
        // goes through the entry and completes.
        const auto result = Run({"--rule", "classic", pkg});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, testfiles::Join(pkg, "a.inf"), testfiles::AfterJob(kPlain));
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, testfiles::Join(pkg, "z.inf"), kRewritten);
        return;
    }
#endif
    // Declared outside the block so that it outlives the permissions object, which is needed only
    // while the program runs.
    testfiles::ProcessResult result;
    {
        testfiles::ScopedPermissionsHold permissions;
        // Where permissions do not hold, the entry could be read after all and no failure would
        // occur. Only cases that need a denied permission are skipped.
        if (c.needsDeniedPermission && !permissions.Holds()) GTEST_SKIP() << "file permissions cannot be made to hold";
        result = Run({"--rule", "classic", pkg});
    }
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, kFailed + kNewline + "tessaly-cli: " + FailureDetail(c, made) + kNewline);
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, testfiles::Join(pkg, "a.inf"), testfiles::AfterJob(kPlain));
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, testfiles::Join(pkg, "z.inf"), kInf);
    // The summary, then a.inf (no marker) named as a file that received no data-file line.
    const auto lines = Lines(result.out);
    // Two summary lines, the heading of the list and the one file in it. There is no completion
    // message, because the failure message went to standard error.
    ASSERT_EQ(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[3], "  " + testfiles::Join(pkg, "a.inf"));
    // Looks for pieces and not for the whole line. The number of INF files in front of them is
    // left unchecked here.
    EXPECT_NE(lines[0].find(": 1 rewritten, "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(", 1 not reached"), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, CliFailure, ::testing::ValuesIn(testfiles::kFailingEntries),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- --json ---------------------------------------------------------------------------------

#ifdef _WIN32
// A folder named with a double-byte character (code page 932) must come out as UTF-8.
const std::string kOddName = "\x95\x5C" "dir";
// The literal is split before "dir" because d is a hex digit: written together, the escape \xA8
// would take the d in as well.
const std::string kOddNameUtf8 = "\xE8\xA1\xA8" "dir";  // 表dir
#else
// Quotes, backslashes and control characters must be escaped.
const std::string kOddName = "q\"b\\s\tt\x01" "表";
// Here the file name is UTF-8 already, and the reader undoes the escapes, so the same bytes must
// come back.
const std::string kOddNameUtf8 = kOddName;
#endif

// Text of the ANSI code page (the system's reasons) as the JSON reader gives it back: UTF-8.
std::string JsonText(const std::string& ansi)
{
    std::u16string units;
    platform::AnsiToUtf16(ansi.data(), ansi.size(), true, units);
    std::string utf8;
    // Each UTF-16 unit is taken as a whole character. Widening it to char32_t keeps the shifts
    // below unsigned.
    for (const char32_t unit : units) {  // the system's texts hold no surrogate pairs
        if (unit < 0x80) {
            utf8 += static_cast<char>(unit);
        } else if (unit < 0x800) {
            // Two bytes for U+0080 to U+07FF: the upper five bits, then the lower six. U+00E9
            // becomes C3 A9.
            utf8 += static_cast<char>(0xC0 | (unit >> 6));
            utf8 += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            // Three bytes for the rest, with 4, 6 and 6 bits. U+8868 gives 8, 0x21 and 0x28, that
            // is E8 A1 A8, the same bytes as the first character of the Windows kOddNameUtf8.
            utf8 += static_cast<char>(0xE0 | (unit >> 12));
            utf8 += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return utf8;
}

std::vector<std::string> Strings(const json::Value& array)
{
    // Keeps the order of the array, so tests can compare it with a plain list of names. An empty
    // array gives an empty list.
    std::vector<std::string> strings;
    for (const auto& item : array.items) strings.push_back(item.text);
    return strings;
}

// Three arguments for the three results a line can carry: a job that completes, a job that fails
// midway and a path that is no folder.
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

    const auto result = Run({"--rule", "classic", "--json", good, bad, root / "missing"});
    EXPECT_EQ(result.exitCode, 1);
    // The failure messages stay on standard error; standard output holds only the objects.
    EXPECT_EQ(result.err, kFailed + kNewline + "tessaly-cli: " + testfiles::Join(bad, "m.inf") + ": " +
                              platform::ErrorText(kFolderNotAFile) + kNewline +
                              "tessaly-cli: not an existing folder: " + (root / "missing") + ": " +
                              platform::ErrorText(kNoSuchEntry) + kNewline);
    const auto lines = Lines(result.out);
    // One line for each argument, also for the missing folder, for which no job ran. A reader of
    // the output can so match lines to arguments.
    ASSERT_EQ(lines.size(), 3u) << result.out;
    std::vector<json::Value> jobs;
    for (const auto& line : lines) {
        std::string error;
        const auto value = json::Parse(line, &error);
        // Has to stop the test, since the lines below look inside the value and there is none when
        // the line is not valid JSON.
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
    // order holds the member names as they stood in the text, so this fixes their sequence too.
    // Strings.dat is listed although it is absent, with a count of 0.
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
    // A file that took only the signature has an empty list here, not a missing one.
    EXPECT_TRUE(first["files"].items[2]["received"].items.empty());
    EXPECT_EQ(first["files"].items[3]["fate"].text, "left_as_it_was");
    EXPECT_EQ(first["failure"].kind, json::Value::Kind::Null);
    // The member must be there and hold null when a job completes, and not be left out, so readers
    // can rely on finding it.
    ASSERT_TRUE(first.Has("failure"));

    const json::Value& second = jobs[1];
    EXPECT_EQ(second["result"].text, "failed");
    // The three files of this job share out as one each: a.inf rewritten, the folder m.inf failed,
    // z.inf not reached.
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
    // The reason is text of the system in its own encoding, so it is converted before it is
    // compared with what the reader returns.
    EXPECT_EQ(jobs[2]["reason"].text, JsonText(platform::ErrorText(kNoSuchEntry)));
}

#ifndef _WIN32
// Names that hold control characters or bytes that are no UTF-8 (only POSIX file names can):
// the text output shows each such byte as \xHH and never the byte itself; --json gives every
// name back byte for byte, and a name that is a U+FFFD of its own stays one.
const std::string kControlName = "p\x01q\x1B[2J";
// Only the control bytes are replaced. The printable "[2J" after the escape byte stays as it is,
// harmless without that byte.
const std::string kControlShown = "p\\x01q\\x1B[2J";
// A tab, the byte 7F with the pair C2 9B, a byte that is no UTF-8, and the character U+FFFD
// itself. C2 9B is valid UTF-8, but for a control character, so it has to be escaped all the same.
const std::string kRawNames[] = {"a\tb.inf", "c\x7F\xC2\x9B.inf", "\xFF.inf", "\xEF\xBF\xBD.inf"};
// Goes by index with kRawNames. The last name is unchanged because U+FFFD is an ordinary character
// that is really in the name.
const std::string kRawShown[] = {"a\\x09b.inf", "c\\x7F\\xC2\\x9B.inf", "\\xFF.inf", "\xEF\xBF\xBD.inf"};

TEST_F(Cli, ControlCharactersAreEscapedInTheText)
{
    Install();
    const std::string pkg = root / kControlName;
    for (const std::string& name : kRawNames) testfiles::WriteFile(testfiles::Join(pkg, name), kInf);
    testfiles::MakeDirs(testfiles::Join(pkg, "m.inf"));  // fails the job: its line names the folder too
    const auto result = Run({"-nv", pkg, root / "no\nsuch"});
    EXPECT_EQ(result.exitCode, 1);
    for (const std::string* stream : {&result.out, &result.err})
        for (const char c : *stream)
            EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == '\x7F' || c == '\xFF') << int(c);
    const std::string shownPkg = root / kControlShown;
    const auto lines = Lines(result.out);
    ASSERT_GE(lines.size(), 2u) << result.out;
    // The scan's order: the names by their bytes, upper-cased.
    EXPECT_EQ(lines[0], shownPkg + "/" + kRawShown[0] + ": would be rewritten by the classic rule, would receive mfg.dat, mode 1400x1050, CRS.dat, Strings.dat");
    EXPECT_EQ(lines[1], shownPkg + "/" + kRawShown[1] + ": would be rewritten by the classic rule, would receive mfg.dat, mode 1400x1050, CRS.dat, Strings.dat");
    EXPECT_NE(result.out.find(shownPkg + "/m.inf: failed: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(shownPkg + "/" + kRawShown[2] + ": not reached"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(shownPkg + "/" + kRawShown[3] + ": not reached"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(shownPkg + ": 5 INF files: 2 would be rewritten, "), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("tessaly-cli: " + shownPkg + "/m.inf: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("tessaly-cli: not an existing folder: " + (root / "no\\x0Asuch") + ": "), std::string::npos)
        << result.err;
}

TEST_F(Cli, JsonGivesEveryNameBackByteForByte)
{
    Install();
    const std::string pkg = root / kControlName;
    for (const std::string& name : kRawNames) testfiles::WriteFile(testfiles::Join(pkg, name), kInf);
    // A dry run is enough, as only the names matter. The second folder is missing and its name is
    // a single byte that is no UTF-8, so the line for a refused folder is checked too.
    const auto result = Run({"--json", "--dry-run", pkg, root / "\xFE"});
    EXPECT_EQ(result.exitCode, 1);
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    std::string error;
    const auto job = json::Parse(lines[0], &error);
    ASSERT_TRUE(job) << error << ": " << lines[0];
    EXPECT_EQ((*job)["folder"].text, pkg);
    std::vector<std::string> paths;
    for (const auto& file : (*job)["files"].items) paths.push_back(file["path"].text);
    std::vector<std::string> expected;
    for (const std::string& name : kRawNames) expected.push_back(testfiles::Join(pkg, name));
    // Both lists are sorted because kRawNames is not in the order of the scan, which puts the name
    // starting with EF before the one starting with FF.
    std::sort(paths.begin(), paths.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
    // The byte that is no character, and the character U+FFFD itself, are told apart.
    EXPECT_NE(lines[0].find("\\udcff.inf\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\xEF\xBF\xBD.inf\""), std::string::npos) << lines[0];
    const auto missing = json::Parse(lines[1], &error);
    ASSERT_TRUE(missing) << error << ": " << lines[1];
    EXPECT_EQ((*missing)["folder"].text, root / "\xFE");
    EXPECT_NE(lines[1].find("\\udcfe\""), std::string::npos) << lines[1];
}
#endif

// Every option --help names is taken, and every option is named.
TEST_F(Cli, HelpNamesEveryOption)
{
    Install();
    testfiles::WriteFile(root / "pkg/a.inf", kRewritten);
    const auto help = Run({"--help"});
    for (const std::string option : {"--models", "--verbose", "-v", "--dry-run", "-n", "--json", "--help", "-h", "--version", "--"}) {
        const bool named = help.out.find(" " + option + " ") != std::string::npos ||
                           help.out.find(" " + option + ",") != std::string::npos;
        EXPECT_TRUE(named) << option << " is not in --help";
        if (option == "--help" || option == "-h" || option == "--version" || option == "--") continue;
        EXPECT_EQ(Run({option, root / "pkg"}).exitCode, 0) << option;
    }
}

#ifndef _WIN32
// A folder named through a link: the job lists the files of the folder the link leads to, and
// the report shows them below the folder as the user named it.
TEST_F(Cli, PathsBelowAFolderNamedThroughALinkReadAsNamed)
{
    Install();
    testfiles::WriteFile(root / "real/pkg/a.inf", kInf);
    ASSERT_EQ(::symlink((root / "real/pkg").c_str(), (root / "link").c_str()), 0);
    const auto result = Run({"--verbose", root / "link"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto lines = Lines(result.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], (root / "link/a.inf") + ": rewritten by the classic rule, received mfg.dat, mode 1400x1050, CRS.dat, Strings.dat");
    EXPECT_EQ(testfiles::ReadFile(root / "real/pkg/a.inf"), kRewritten);
}
#endif

// By default each file takes the rule that fits it; the report tells which, why a file was left
// as it was, and what an inserted models line will meet when installed.
class CliRules : public Cli {
protected:
    // Runs after the fixture is constructed, so the text constants declared below it are ready to
    // be written to the files.
    void SetUp() override
    {
        Install();
        // Both lines name Section045. The first is in order with the string from Strings.dat; the
        // second uses a string that is defined nowhere and a hardware id without its backslash, so
        // it can be inserted but draws two complaints.
        program->SetDataFile("mfg.dat", "%DEV_1C8D% = Section045, PCI\\VEN_10DE&DEV_1C8D\r\n"
                                        "%NOSTRING% = Section045, PCI VEN_10DE\r\n");
        program->SetDataFile("Strings.dat", "DEV_1C8D = \"Display\"\r\n");
        testfiles::WriteFile(root / "pkg/display.inf", kDisplay);
        testfiles::WriteFile(root / "pkg/audio.inf", kAudio);
        testfiles::WriteFile(root / "pkg/plain.inf", kPlainInf);
    }

    // The file the models rule fits: it has a models section, and its [Section045.NT] counts as
    // the Section045 that mfg.dat names. Its CatalogFile entry ties it to d.cat.
    const std::string kDisplay = "[Version]\r\nCatalogFile=d.cat\r\n[Manufacturer]\r\n%M% = Devices,NTamd64\r\n"
                                 "[Devices.NTamd64]\r\n%D% = Section045, PCI\\VEN_10DE&DEV_1000\r\n"
                                 "[Section045.NT]\r\nx=1\r\n[Strings]\r\nM = \"Maker\"\r\n";
    // It has a models section but no Section045, so an inserted line would point to an install
    // section that is not there.
    const std::string kAudio = "[Manufacturer]\r\n%M% = Audio,NTamd64\r\n[Audio.NTamd64]\r\n%A% = HdAudio, HDAUDIO\\FUNC_01\r\n";
    // There is no [Manufacturer] section here and so no models section to insert after. By default
    // the file is left alone.
    const std::string kPlainInf = "[Version]\r\nClass=USB\r\n";
};

TEST_F(CliRules, DefaultTakesTheRuleThatFitsEachFile)
{
    // With the catalog present, rewriting the display.inf that names it leads to the notice that
    // the package's signature no longer covers that file.
    testfiles::WriteFile(root / "pkg/d.cat", "catalog");
    const std::string pkg = root / "pkg";
    const auto result = Run({"--verbose", pkg});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto lines = Lines(result.out);
    // Looks for a whole line anywhere in the output, so the order and the other lines are left
    // open here.
    const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has(testfiles::Join(pkg, "audio.inf") +
                    ": left as it was: mfg.dat names install sections that it lacks: Section045"))
        << result.out;
    EXPECT_TRUE(has(testfiles::Join(pkg, "display.inf") +
                    ": rewritten by the models rule, received mfg.dat, Strings.dat"))
        << result.out;
    EXPECT_TRUE(has("  mfg.dat line 2 (%NOSTRING% = Section045): string %NOSTRING% is not defined in [Strings]; "
                    "malformed hardware id \"PCI VEN_10DE\""))
        << result.out;
    EXPECT_TRUE(has(testfiles::Join(pkg, "plain.inf") +
                    ": left as it was: no [NVIDIA.Mfg] section, and [Manufacturer] names no models section"))
        << result.out;
    EXPECT_TRUE(has(pkg + ": 1 inserted models line in 1 file does not install cleanly (see --verbose)")) << result.out;
    EXPECT_TRUE(has(pkg + ": the package's signature no longer covers 1 rewritten INF file: " +
                    testfiles::Join(pkg, "display.inf")))
        << result.out;
    // Byte for byte as before: a file that is left as it was does not get the signature line
    // either.
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, testfiles::Join(pkg, "audio.inf"), kAudio);
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, testfiles::Join(pkg, "plain.inf"), kPlainInf);

    // The same in JSON, per file and per models line.
    testfiles::WriteFile(root / "again/display.inf", kDisplay);
    const auto json = Run({"--json", root / "again"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto parsed = json::Parse(Lines(json.out).at(0));
    ASSERT_TRUE(parsed);
    const json::Value& job = *parsed;
    EXPECT_EQ(job["rule"].text, "auto");
    const auto& file = job["files"].items[0];
    EXPECT_EQ(file["rule"].text, "models");
    ASSERT_EQ(file["checks"].items.size(), 2u);
    EXPECT_EQ(file["checks"].items[1]["line"].number, 2);
    EXPECT_FALSE(file["checks"].items[1]["string_defined"].boolean);
    EXPECT_TRUE(file["checks"].items[0]["string_defined"].boolean);
}

TEST_F(CliRules, AModelsLineInstalledOtherwiseThanTheSectionsOwnLinesIsWarnedAbout)
{
    // The newer target's copy of the models section installs its devices from Section101.
    const std::string pkg = root / "pkg";
    testfiles::WriteFile(root / "pkg/display.inf",
                         "[Manufacturer]\r\n%M% = Devices,NTamd64,NTamd64...14310\r\n"
                         "[Devices.NTamd64]\r\n%D% = Section045, PCI\\VEN_10DE&DEV_1000\r\n"
                         "[Devices.NTamd64...14310]\r\n%D% = Section101, PCI\\VEN_10DE&DEV_1000\r\n"
                         "%E% = Section102, PCI\\VEN_10DE&DEV_1001\r\n"
                         "[Section045]\r\n[Section101]\r\n[Strings]\r\nM = \"Maker\"\r\nD = \"x\"\r\nNOSTRING = \"y\"\r\n");
    std::filesystem::remove(std::filesystem::path(root / "pkg/audio.inf"));
    const std::string warning = "Section045 goes into [Devices.NTamd64...14310], whose lines use Section101...: "
                                "name the device with --device instead";
    // A dry run first, in JSON too; the real run last.
    const auto json = Run({"--json", "--dry-run", pkg});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto parsed = json::Parse(Lines(json.out).at(0));
    ASSERT_TRUE(parsed);
    const auto& check = (*parsed)["files"].items[0]["checks"].items[0];
    ASSERT_EQ(check["models_sections_using_others"].items.size(), 1u);
    const auto& foreign = check["models_sections_using_others"].items[0];
    EXPECT_EQ(foreign["models_section"].text, "Devices.NTamd64...14310");
    ASSERT_EQ(foreign["its_install_sections"].items.size(), 1u);
    EXPECT_EQ(foreign["its_install_sections"].items[0].text, "Section101");
    for (const bool dry : {true, false}) {
        std::vector<std::string> args = {"--verbose", pkg};
        if (dry) args.insert(args.begin(), "--dry-run");
        const auto result = Run(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const auto lines = Lines(result.out);
        const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
        EXPECT_TRUE(has("  mfg.dat line 1 (%DEV_1C8D% = Section045): " + warning)) << result.out;
        EXPECT_TRUE(has(pkg + ": 2 inserted models lines in 1 file " + (dry ? "would" : "do") +
                        " not install cleanly (see --verbose)"))
            << result.out;
    }
}

// A device job's report: a dry run in the conditional; in JSON nothing of the data files, which
// the job does not read.
TEST_F(CliRules, ADeviceJobReportsOnlyWhatApplies)
{
    const std::string pkg = root / "pkg";
    testfiles::WriteFile(root / "pkg/laptop.inf", "[Manufacturer]\r\n%M% = Devices,NTamd64\r\n[Devices.NTamd64]\r\n"
                                                  "%D% = Section045, PCI\\VEN_10DE&DEV_2000&SUBSYS_000110DE\r\n"
                                                  "[Section045]\r\n[Strings]\r\nM = \"Maker\"\r\nD = \"Display 2000\"\r\n");
    const std::string device = "PCI\\VEN_10DE&DEV_2000&SUBSYS_00011234";
    const auto dry = Run({"--dry-run", "--verbose", "--device", device, pkg});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    const auto lines = Lines(dry.out);
    const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has(pkg + ": device " + device + ": would be added to 1 INF file")) << dry.out;
    EXPECT_TRUE(has(testfiles::Join(pkg, "laptop.inf") + ": would be rewritten by the device rule, would receive 2 lines for "
                                                          "the named devices"))
        << dry.out;
    EXPECT_TRUE(has("  " + testfiles::Join(pkg, "laptop.inf") + " [devices.ntamd64]: would add %D.00011234% = Section045, " +
                    device + " (its one sibling, line 4: %D% = Section045, PCI\\VEN_10DE&DEV_2000&SUBSYS_000110DE; name "
                    "another as its LIKE to choose otherwise)"))
        << dry.out;
    EXPECT_TRUE(has("  " + testfiles::Join(pkg, "laptop.inf") + " [Strings]: would add D.00011234 = \"Display 2000\" (the "
                                                                 "text of the line it is installed like)"))
        << dry.out;

    const auto json = Run({"--json", "--dry-run", "--device", device, pkg});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto parsed = json::Parse(Lines(json.out).at(0));
    ASSERT_TRUE(parsed);
    const json::Value& job = *parsed;
    for (const char* key : {"received", "absent_data_files", "line_warnings"}) EXPECT_FALSE(job.Has(key)) << key;
    EXPECT_TRUE(job.Has("catalogs_broken"));
    bool rewritten = false;
    for (const auto& file : job["files"].items) {
        if (file["fate"].text != "rewritten") continue;
        rewritten = true;
        EXPECT_EQ(file["rule"].text, "device");
        EXPECT_EQ(file["lines_inserted"].number, 2);
        EXPECT_FALSE(file.Has("received"));
        EXPECT_FALSE(file.Has("absent"));
    }
    EXPECT_TRUE(rewritten);
    // Without devices the data files' figures stay.
    const auto plain = json::Parse(Lines(Run({"--json", "--dry-run", pkg}).out).at(0));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->Has("received"));
    EXPECT_TRUE(plain->Has("line_warnings"));
}

// Siblings that disagree: the refusal names each models section and each candidate on a line of
// its own, on standard error and in the verbose lines; nothing is written.
TEST_F(CliRules, ARefusedDeviceNamesEachCandidateOnALineOfItsOwn)
{
    const std::string pkg = root / "pkg";
    const std::string oem = "[Manufacturer]\r\n%M% = Oem,NTamd64\r\n[Oem.NTamd64]\r\n"
                            "%A% = OemA, PCI\\VEN_10DE&DEV_3000&SUBSYS_00011028\r\n"
                            "%B% = OemB, PCI\\VEN_10DE&DEV_3000&SUBSYS_00021028\r\n"
                            "[OemA]\r\n[OemB]\r\n[Strings]\r\nM = \"Maker\"\r\n";
    testfiles::WriteFile(root / "pkg/oem.inf", oem);
    const std::string device = "PCI\\VEN_10DE&DEV_3000&SUBSYS_00031028";
    const auto result = Run({"--verbose", "--device", device, pkg});
    EXPECT_EQ(result.exitCode, 1);
    const std::string path = testfiles::Join(pkg, "oem.inf");
    const auto err = Lines(result.err);
    EXPECT_EQ(std::vector<std::string>(err.begin() + 1, err.end()),
              (std::vector<std::string>{
                  "tessaly-cli: " + device + ": the lines of its chip name different install sections, name one of them "
                                             "as its LIKE (ID=LIKE):",
                  "  in [oem.ntamd64] of " + path + ":",
                  "    OemA (PCI\\VEN_10DE&DEV_3000&SUBSYS_00011028, line 4)",
                  "    OemB (PCI\\VEN_10DE&DEV_3000&SUBSYS_00021028, line 5)"}))
        << result.err;
    const auto out = Lines(result.out);
    const auto at = std::find(out.begin(), out.end(),
                              "  " + path + " [oem.ntamd64]: refused: the lines of its chip name different install sections; "
                                            "name one as its LIKE (ID=LIKE):");
    ASSERT_NE(at, out.end()) << result.out;
    ASSERT_GE(out.end() - at, 3);
    EXPECT_EQ(at[1], "    line 4: %A% = OemA, PCI\\VEN_10DE&DEV_3000&SUBSYS_00011028");
    EXPECT_EQ(at[2], "    line 5: %B% = OemB, PCI\\VEN_10DE&DEV_3000&SUBSYS_00021028");
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, path, oem);
}

TEST_F(CliRules, MfgDatThatNoFileFitsFailsBeforeWriting)
{
    // No file of the package has Section099. mfg.dat then fits nowhere, and the whole job fails
    // where a single misfit would only leave that file out.
    program->SetDataFile("mfg.dat", "%D% = Section099, PCI\\VEN_10DE&DEV_1C8D\r\n");
    const auto before = testfiles::Tree(root / "pkg");
    const std::string pkg = root / "pkg";
    const auto result = Run({pkg});
    EXPECT_EQ(result.exitCode, 1);
    // The failure comes before the first write, so even plain.inf and the names are as they were.
    EXPECT_EQ(testfiles::Tree(root / "pkg"), before);
    // plain.inf is not listed: it has no models section, so it was never a place for mfg.dat. Only
    // the two files that lack the install section are named.
    EXPECT_EQ(Lines(result.err),
              (std::vector<std::string>{kFailed,
                                        "tessaly-cli: " + (*program / "mfg.dat") +
                                            ": no INF file has every install section that it names",
                                        "tessaly-cli: " + testfiles::Join(pkg, "audio.inf") + ": lacks install section Section099",
                                        "tessaly-cli: " + testfiles::Join(pkg, "display.inf") +
                                            ": lacks install section Section099"}));
    // In JSON the entry is mfg.dat, which is no INF file, and the files are not reached.
    const auto json = Run({"--json", pkg});
    const auto parsed = json::Parse(Lines(json.out).at(0));
    ASSERT_TRUE(parsed);
    const json::Value& job = *parsed;
    EXPECT_EQ(job["failed"].number, 0);
    // All three INF files are not reached, and none counts as failed, because the entry at fault
    // is the data file.
    EXPECT_EQ(job["not_reached"].number, 3);
    // The three INF files and mfg.dat itself, which comes first in the list with a fate of its
    // own.
    ASSERT_EQ(job["files"].items.size(), 4u);
    EXPECT_EQ(job["files"].items[0]["fate"].text, "fits_no_file");
    EXPECT_EQ(job["failure"]["entry"].text, "data_file_fits_no_file");
    // One gap each for audio.inf and display.inf, the same two files that standard error names.
    EXPECT_EQ(job["section_gaps"].items.size(), 2u);
}

TEST_F(CliRules, RuleOption)
{
    struct Case {
        std::vector<std::string> options;
        int exitCode;
        // Whether display.inf differs from its input after the run.
        bool displayRewritten;
        // Whether plain.inf differs. This is what tells the rules apart, as no data-file line fits
        // it.
        bool plainSigned;
    };
    // "--rule X" and "--rule=X" are the same, --models equals "--rule models", and no option
    // equals "--rule auto". Classic and models put the signature on plain.inf too, while auto
    // leaves it alone. An unknown or missing rule name is a usage error and writes nothing.
    const Case cases[] = {
        {{"--rule", "classic"}, 0, true, true},
        {{"--rule=classic"}, 0, true, true},
        {{"--rule", "models"}, 0, true, true},
        {{"--models"}, 0, true, true},
        {{"--rule", "auto"}, 0, true, false},
        {{}, 0, true, false},
        {{"--rule", "fast"}, 2, false, false},
        {{"--rule"}, 2, false, false},
    };
    for (const Case& c : cases) {
        // Puts the options of the current case into each failure message, since the checks below
        // do not name them.
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const std::string pkg = root / "copy";
        // Both files are written anew for each case, over what the case before made of them.
        testfiles::WriteFile(testfiles::Join(pkg, "display.inf"), kDisplay);
        testfiles::WriteFile(testfiles::Join(pkg, "plain.inf"), kPlainInf);
        std::vector<std::string> arguments = c.options;
        // No folder for the failing cases: after a bare "--rule" it would be taken as the name of
        // the rule, and the case of the missing name would not be tested.
        if (c.exitCode == 0) arguments.push_back(pkg);
        const auto result = Run(arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        // Compares "has changed" with what the case expects, so a file changed against expectation
        // fails as well as one wrongly left alone.
        EXPECT_EQ(*testfiles::ReadFile(testfiles::Join(pkg, "display.inf")) != kDisplay, c.displayRewritten);
        EXPECT_EQ(*testfiles::ReadFile(testfiles::Join(pkg, "plain.inf")) != kPlainInf, c.plainSigned);
    }
}

}  // namespace
}  // namespace cli_test
