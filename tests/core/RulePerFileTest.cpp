// Each file the rule that fits it (RuleOption::Auto): the classic rule for a file with
// [NVIDIA.Mfg], the models rule for a file whose [Manufacturer] names models sections and that
// has every install section mfg.dat names, every other file byte for byte as it was; the job
// in which no file can take mfg.dat's lines fails before writing; the checks of each inserted
// models line, and the catalogs beside a rewritten file.
#include "platform/TestSeams.h"
#include "platform/platform.h"
#include "rewriter/report/JobReport.h"
#include "rewriter/report/Messages.h"
#include "rewriter/report/ReportText.h"
#include "rewriter/job/RewriteFolder.h"
#include "rewriter/tables/RewriteStages.h"
#include "tests/support/ReferenceRewrite.h"
#include "tests/support/SingleFileJob.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rule_per_file_test {
namespace {

using testfiles::TempDir;

// mfg.dat in the line format of a package: a models line per device, naming its install section.
const std::string kMfg = "; added devices\r\n"
                         "%DEV_1C8D% = Section045, PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA\r\n"
                         "\r\n"
                         "%DEV_1C8E% = Section045, PCI\\VEN_10DE&DEV_1C8E\r\n";
const std::string kCrs = "HKR,,Switch,%REG_DWORD%,0\r\n";
const std::string kStrings = "DEV_1C8D = \"Display 1C8D\"\r\nDEV_1C8E = \"Display 1C8E\"\r\n";

// A display INF of the current layout: [Manufacturer] naming decorated models sections, the
// install section in a decorated form only.
std::string Display(const std::string& install = "Section045.NT")
{
    return "[Version]\r\nClass=Display\r\nCatalogFile=disp.cat\r\n"
           "[Manufacturer]\r\n%M% = Devices,NTamd64.10.0\r\n"
           "[Devices.NTamd64.10.0]\r\n%DEV_1000% = Section045, PCI\\VEN_10DE&DEV_1000\r\n"
           "[" + install + "]\r\nAddReg = Modes\r\n"
           "[Modes]\r\nHKR,,Modes,,640x480 800x600\r\n"
           "[nv_ClearRegistrySwitches]\r\n"
           "[Strings]\r\nM = \"Maker\"\r\nDEV_1000 = \"Display 1000\"\r\n";
}

// An HD-audio INF of the same maker: models sections of its own, none of the install sections.
const std::string kAudio = "[Version]\r\nClass=MEDIA\r\n"
                           "[Manufacturer]\r\n%M% = Audio,NTamd64\r\n"
                           "[Audio.NTamd64]\r\n%HDA% = HdAudio, HDAUDIO\\FUNC_01&VEN_10DE\r\n"
                           "[HdAudio]\r\nCopyFiles = x\r\n[Strings]\r\nM = \"Maker\"\r\nHDA = \"Audio\"\r\n";
const std::string kClassic = "; x\r\n[NVIDIA.Mfg]\r\nHKR,,Modes,,640x480 800x600\r\n[nv_ClearRegistrySwitches]\r\n"
                             "[Strings]\r\nN=1\r\n";
const std::string kPlain = "[Version]\r\nClass=USB\r\n[Install]\r\nx=1\r\n";

class RulePerFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        program.SetDataFile("mfg.dat", kMfg);
        program.SetDataFile("CRS.dat", kCrs);
        program.SetDataFile("Strings.dat", kStrings);
    }

    JobReport Run(bool dryRun = false)
    {
        JobOptions options;
        options.rule = RuleOption::Auto;
        options.dryRun = dryRun;
        return RunRewriteJob(package.Path(), options);
    }

    // The report of each file, by file name.
    static std::map<std::string, FileReport> ByName(const JobReport& report)
    {
        std::map<std::string, FileReport> files;
        for (const FileReport& file : report.files) files[file.path.substr(file.path.find_last_of("/\\") + 1)] = file;
        return files;
    }

    testfiles::ProgramFolder program{testfiles::DataFiles{}};
    TempDir package;
};

// A rule that reads the files, given no line of mfg.dat to insert, would sign every file with
// nothing in it, and a second run with the right mfg.dat would pass them all over as rewritten:
// the job fails before it writes, and says where it looked for mfg.dat. The classic rule inserts
// nothing from an absent data file, as it always did; named devices need no mfg.dat.
TEST(RulesThatReadTheFiles, NeedALineToInsert)
{
    struct Case {
        const char* name;
        RuleOption rule;
        std::optional<std::string> mfg;
        bool devicesNamed;
        DataFileProblem problem;  // None: the job completes
    };
    const Case cases[] = {
        {"AutoAbsent", RuleOption::Auto, std::nullopt, false, DataFileProblem::Absent},
        {"AutoEmpty", RuleOption::Auto, std::string(), false, DataFileProblem::NoLineToInsert},
        {"AutoCommentsAndBlanks", RuleOption::Auto, std::string("; devices\r\n\r\n \t\r\n  ; more\n"), false,
         DataFileProblem::NoLineToInsert},
        {"ModelsAbsent", RuleOption::Models, std::nullopt, false, DataFileProblem::Absent},
        {"ModelsComments", RuleOption::Models, std::string(";x"), false, DataFileProblem::NoLineToInsert},
        {"AutoOneLine", RuleOption::Auto, std::string("; devices\r\n  PCI\\VEN_1\r\n"), false, DataFileProblem::None},
        {"AutoAbsentDevicesNamed", RuleOption::Auto, std::nullopt, true, DataFileProblem::None},
        {"ClassicAbsent", RuleOption::Classic, std::nullopt, false, DataFileProblem::None},
        {"ClassicComments", RuleOption::Classic, std::string("; c\r\n"), false, DataFileProblem::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::ProgramFolder program{testfiles::DataFiles{c.mfg, kCrs, kStrings}};
        TempDir package;
        const std::map<std::string, std::string> files = {
            {"classic.inf", kClassic}, {"display.inf", Display()}, {"old.inf", testfiles::kSigLine + kClassic}};
        for (const auto& [name, bytes] : files) testfiles::WriteFile(package / name, bytes);
        JobOptions options;
        options.rule = c.rule;
        options.devicesNamed = c.devicesNamed;
        const JobReport report = RunRewriteJob(package.Path(), options);
        if (c.problem == DataFileProblem::None) {
            EXPECT_EQ(report.result, JobResult::Completed);
            EXPECT_NE(testfiles::ReadFile(package / "classic.inf"), kClassic);
            continue;
        }
        EXPECT_EQ(report.result, JobResult::Failed);
        ASSERT_EQ(report.files.size(), 1u);
        const FileReport& failure = report.files[0];
        EXPECT_EQ(failure.failedEntry, FailedEntry::DataFileRefused);
        EXPECT_EQ(failure.failedPath, program / "mfg.dat");
        EXPECT_EQ(failure.dataFileProblem, c.problem);
        EXPECT_EQ(CountsOf(report).rewritten, 0u);
        for (const auto& [name, bytes] : files) EXPECT_PRED_FORMAT2(testfiles::FileHolds, package / name, bytes);
        EXPECT_EQ(testfiles::ListDir(package.Path()).size(), files.size()) << "no temporary file";
        // The dialog: its failure message, then where mfg.dat was looked for and what to do.
        const std::string_view why = c.problem == DataFileProblem::Absent ? kMsgDataFileAbsent : kMsgNoLineToInsert;
        EXPECT_EQ(MessageTextOf(report),
                  std::string(kMsgRewriteFailed) + "\n" + (program / "mfg.dat") + "\n" + std::string(why));
    }
}

TEST_F(RulePerFile, EachFileTakesTheRuleThatFitsIt)
{
    struct Case {
        const char* name;
        std::string bytes;
        FileFate fate;
        bool models;  // when rewritten
        LeftReason left;
        std::vector<std::string> missing;
    };
    const Case cases[] = {
        {"classic.inf", kClassic, FileFate::Rewritten, false, LeftReason::None, {}},
        {"display.inf", Display(), FileFate::Rewritten, true, LeftReason::None, {}},
        {"undecorated.inf", Display("Section045"), FileFate::Rewritten, true, LeftReason::None, {}},
        {"othercase.inf", Display("SECTION045.nt"), FileFate::Rewritten, true, LeftReason::None, {}},
        {"audio.inf", kAudio, FileFate::LeftAsItWas, false, LeftReason::InstallSectionsMissing, {"Section045"}},
        {"oldrelease.inf", Display("Section044"), FileFate::LeftAsItWas, false, LeftReason::InstallSectionsMissing,
         {"Section045"}},
        // Only a decoration counts: a longer name is another section.
        {"longer.inf", Display("Section0450"), FileFate::LeftAsItWas, false, LeftReason::InstallSectionsMissing,
         {"Section045"}},
        {"plain.inf", kPlain, FileFate::LeftAsItWas, false, LeftReason::NoPlaceForTheLines, {}},
        {"emptymanufacturer.inf", "[Manufacturer]\r\n[Section045]\r\n", FileFate::LeftAsItWas, false,
         LeftReason::NoPlaceForTheLines, {}},
        // The classic marker only as the classic rule's header counts.
        {"classiccomment.inf", "; see [NVIDIA.Mfg]\r\n" + kPlain, FileFate::LeftAsItWas, false,
         LeftReason::NoPlaceForTheLines, {}},
        {"rewritten.inf", testfiles::kSigLine + "x\r\n", FileFate::AlreadyRewritten, false, LeftReason::None, {}},
    };
    for (const Case& c : cases) testfiles::WriteFile(package / c.name, c.bytes);

    const JobReport report = Run();
    ASSERT_EQ(report.result, JobResult::Completed);
    const auto files = ByName(report);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(files.count(c.name), 1u);
        const FileReport& file = files.at(c.name);
        EXPECT_EQ(file.fate, c.fate);
        EXPECT_EQ(file.leftReason, c.left);
        EXPECT_EQ(file.missingSections, c.missing);
        if (c.fate == FileFate::Rewritten) {
            EXPECT_EQ(file.rule == RuleKind::Models, c.models);
        }
        // A file left as it was is not even signed.
        if (c.fate != FileFate::Rewritten) {
            EXPECT_PRED_FORMAT2(testfiles::FileHolds, package / c.name, c.bytes);
        }
    }
    // The classic file exactly as the classic rule writes it.
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, package / "classic.inf",
                        testfiles::ExpectedAfterJob(kClassic, {kMfg, kCrs, kStrings}));
    // The display file: mfg.dat after its models section's header, the mode widened after it.
    const std::string display = *testfiles::ReadFile(package / "display.inf");
    EXPECT_NE(display.find("[Devices.NTamd64.10.0]\r\n" + kMfg + "%DEV_1000%"), std::string::npos) << display;
    EXPECT_NE(display.find("HKR,,Modes,,1400x1050 640x480 800x600"), std::string::npos) << display;
    EXPECT_NE(display.find("[Strings]\r\n" + kStrings + "M = "), std::string::npos) << display;
}

TEST_F(RulePerFile, AFileThatFitsIsRewrittenAndTheOthersAreNot)
{
    testfiles::WriteFile(package / "display.inf", Display());
    testfiles::WriteFile(package / "audio.inf", kAudio);
    const JobReport report = Run();
    EXPECT_EQ(report.result, JobResult::Completed);
    const JobCounts counts = CountsOf(report);
    EXPECT_EQ(counts.rewritten, 1u);
    EXPECT_EQ(counts.leftAsItWas, 1u);
    // A second run changes nothing more.
    const auto tree = testfiles::Tree(package.Path());
    const JobReport again = Run();
    EXPECT_EQ(again.result, JobResult::Completed);
    EXPECT_EQ(testfiles::Tree(package.Path()), tree);
    EXPECT_EQ(CountsOf(again).alreadyRewritten, 1u);
}

TEST_F(RulePerFile, NoFileThatTakesTheLinesFailsBeforeAnythingIsWritten)
{
    program.SetDataFile("mfg.dat", "%DEV_1C8D% = Section099, PCI\\VEN_10DE&DEV_1C8D\r\n");
    testfiles::WriteFile(package / "display.inf", Display());
    testfiles::WriteFile(package / "audio.inf", kAudio);
    testfiles::WriteFile(package / "plain.inf", kPlain);
    testfiles::WriteFile(package / "z/usb.inf", kPlain);
    const auto before = testfiles::Tree(package.Path());
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "real run");
        const JobReport report = Run(dryRun);
        EXPECT_EQ(report.result, JobResult::Failed);
        EXPECT_EQ(testfiles::Tree(package.Path()), before);
        const FileReport* failure = FailureOf(report);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->failedEntry, FailedEntry::FitsNoFile);
        EXPECT_EQ(failure->failedPath, program.Path() + platform::kPathSeparator + "mfg.dat");
        EXPECT_EQ(report.notReached.size(), 4u);
        // The files that could have taken the lines, and what each lacks; the plain one could not.
        std::map<std::string, std::vector<std::string>> gaps;
        for (const SectionGap& gap : report.sectionGaps) {
            std::string relative = gap.path.substr(package.Path().size() + 1);
            std::replace(relative.begin(), relative.end(), '\\', '/');
            gaps[relative] = gap.missing;
        }
        EXPECT_EQ(gaps, (std::map<std::string, std::vector<std::string>>{
                            {"audio.inf", {"Section099"}}, {"display.inf", {"Section099"}}}));
        const JobCounts counts = CountsOf(report);
        EXPECT_EQ(counts.failed, 0u) << "the failed entry is mfg.dat, no INF file";
    }
}

TEST_F(RulePerFile, TheJobGoesOnWhenAFileTakesTheLinesOrHasTakenThem)
{
    struct Case {
        const char* name;
        std::string mfg;
        std::vector<std::pair<std::string, std::string>> files;
        std::size_t rewritten;
    };
    const Case cases[] = {
        // A package rewritten before: the display file already has the lines.
        {"RewrittenBefore", "%D% = Section099, PCI\\VEN_1\r\n",
         {{"a.inf", testfiles::kSigLine + "[Section099]\r\n"}, {"audio.inf", kAudio}}, 0},
        // A classic file takes them, whatever sections it has, as the classic rule always did.
        {"ClassicFile", "%D% = Section099, PCI\\VEN_1\r\n", {{"c.inf", kClassic}, {"audio.inf", kAudio}}, 1},
        // An mfg.dat that names no install section fits every file with models sections.
        {"NoInstallSectionNamed", "; none\r\nPCI\\VEN_10DE&DEV_1C8D\r\n", {{"audio.inf", kAudio}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::ProgramFolder program{testfiles::DataFiles{}};
        program.SetDataFile("mfg.dat", c.mfg);
        TempDir package;
        for (const auto& [name, bytes] : c.files) testfiles::WriteFile(package / name, bytes);
        JobOptions options;
        options.rule = RuleOption::Auto;
        const JobReport report = RunRewriteJob(package.Path(), options);
        EXPECT_EQ(report.result, JobResult::Completed);
        EXPECT_EQ(CountsOf(report).rewritten, c.rewritten);
    }
}

// A models line of mfg.dat goes into every models section; where a section's own lines name
// other install sections (decorated copies of a models section often do), the line installs
// its device otherwise than the package installs its siblings there: a warning that names the
// section and the install sections of its first lines. The lines that name an install section
// are found wherever they stand in the section, quoted or continued too.
TEST_F(RulePerFile, AModelsLineWhoseInstallSectionTheModelsSectionsOwnLinesDoNotNameIsWarnedAbout)
{
    std::string many;
    for (int i = 0; i < 40; ++i) many += "%DEV_2" + std::to_string(100 + i) + "% = Section1" + std::to_string(i % 5) + ", PCI\\VEN_10DE&DEV_2" + std::to_string(100 + i) + "\r\n";
    const auto display = [](const std::string& older, const std::string& newer) {
        return "[Version]\r\nClass=Display\r\n[Manufacturer]\r\n%M% = Devices,NTamd64.10.0,NTamd64.10.0...14310\r\n"
               "[Devices.NTamd64.10.0]\r\n" + older + "[Devices.NTamd64.10.0...14310]\r\n" + newer +
               "[Section045]\r\n[Section101]\r\n[Section10]\r\n[nv_ClearRegistrySwitches]\r\n[Strings]\r\nM = \"Maker\"\r\n";
    };
    const std::string uses045 = "%DEV_1000% = Section045, PCI\\VEN_10DE&DEV_1000\r\n";
    const std::string uses101 = "%DEV_1000% = Section101, PCI\\VEN_10DE&DEV_1000\r\n%DEV_1001% = section101, PCI\\VEN_10DE&DEV_1001\r\n";
    struct Case {
        const char* name;
        RuleOption rule;
        std::string file;
        // For the line of kMfg at line 2: the models sections named, each with its install sections.
        std::vector<std::pair<std::string, std::vector<std::string>>> foreign;
    };
    const Case cases[] = {
        {"BothSectionsUseIt", RuleOption::Auto, display(uses045, uses045), {}},
        {"TheNewerTargetsSectionUsesAnother", RuleOption::Auto, display(uses045, uses101),
         {{"Devices.NTamd64.10.0...14310", {"Section101"}}}},
        {"UnderTheModelsRuleToo", RuleOption::Models, display(uses101, uses045), {{"Devices.NTamd64.10.0", {"Section101"}}}},
        {"ItsFirstLineNamesOneOfSeveral", RuleOption::Auto, display(uses045, many),
         {{"Devices.NTamd64.10.0...14310", {"Section10"}}}},
        {"UsedFarDownTheSection", RuleOption::Auto, display(uses045, many + uses045 + many), {}},
        {"UsedQuotedOrContinued", RuleOption::Auto,
         display(many + "%X% = \"Section045\", PCI\\VEN_1\r\n", many + "%X% = \\\r\n  Section045, PCI\\VEN_1\r\n"), {}},
        {"NamedOnlyInAComment", RuleOption::Auto, display(uses045, uses101 + "; %X% = Section045, PCI\\VEN_1\r\n"),
         {{"Devices.NTamd64.10.0...14310", {"Section101"}}}},
        {"ASectionWithoutLines", RuleOption::Auto, display(uses045, ""), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        testfiles::WriteFile(folder / "display.inf", c.file);
        JobOptions options;
        options.rule = c.rule;
        const JobReport report = RunRewriteJob(folder.Path(), options);
        ASSERT_EQ(report.result, JobResult::Completed);
        ASSERT_EQ(report.files.size(), 1u);
        ASSERT_EQ(report.files[0].rule, RuleKind::Models);
        const std::vector<LineCheck>& checks = report.files[0].lineChecks;
        ASSERT_EQ(checks.size(), 2u);
        for (const LineCheck& check : checks) {
            std::vector<std::pair<std::string, std::vector<std::string>>> foreign;
            for (const auto& section : check.foreignIn) foreign.emplace_back(section.modelsSection, section.itsSections);
            EXPECT_EQ(foreign, c.foreign) << "mfg.dat line " << check.line;
            EXPECT_EQ(check.Clean(), c.foreign.empty());
        }
    }
    // The classic rule puts the lines into its own section: no models section to compare with.
    TempDir classic;
    testfiles::WriteFile(classic / "c.inf", kClassic);
    const JobReport report = RunRewriteJob(classic.Path(), JobOptions{});
    ASSERT_EQ(report.files.size(), 1u);
    for (const LineCheck& check : report.files[0].lineChecks) EXPECT_TRUE(check.foreignIn.empty());
}

TEST_F(RulePerFile, EachInsertedModelsLineIsChecked)
{
    program.SetDataFile("mfg.dat", "%DEV_1C8D% = Section045, PCI\\VEN_10DE&DEV_1C8D\r\n"    // line 1: clean
                                   "%NOSTRING% = Section045, PCI\\VEN_10DE&DEV_2000\r\n"     // 2: no string
                                   "; comment\r\n"
                                   "%DEV_1000% = Section045, PCI VEN_10DE, PCI\\VEN_1, NOSLASH, *PNP0F13\r\n"  // 4
                                   "Plain = Section045, \\VEN_1, PCI\\, *X\r\n");         // 5: ids without parts
    testfiles::WriteFile(package / "display.inf", Display());
    const JobReport report = Run();
    ASSERT_EQ(report.result, JobResult::Completed);
    ASSERT_EQ(report.files.size(), 1u);
    const std::vector<LineCheck>& checks = report.files[0].lineChecks;
    ASSERT_EQ(checks.size(), 4u);
    struct Expected {
        std::size_t line;
        bool stringDefined;
        std::vector<std::string> malformed;
    };
    const Expected expected[] = {
        {1, true, {}},  // defined by Strings.dat
        {2, false, {}},
        {4, true, {"PCI VEN_10DE", "PCI\\VEN_1", "NOSLASH"}},  // defined by the file's own [Strings]
        {5, true, {"\\VEN_1", "PCI\\"}},       // no %key%: no string to look for
    };
    for (std::size_t i = 0; i < checks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(checks[i].line, expected[i].line);
        EXPECT_TRUE(checks[i].sectionPresent);
        EXPECT_EQ(checks[i].stringDefined, expected[i].stringDefined);
        EXPECT_EQ(checks[i].malformedIds, expected[i].malformed);
    }
    const JobCounts counts = CountsOf(report);
    EXPECT_EQ(counts.lineWarnings, 3u);
    EXPECT_EQ(counts.filesWithWarnings, 1u);

    // Without Strings.dat, only the file's own strings count.
    program.SetDataFile("Strings.dat", std::nullopt);
    TempDir other;
    testfiles::WriteFile(other / "display.inf", Display());
    JobOptions options;
    options.rule = RuleOption::Auto;
    const JobReport without = RunRewriteJob(other.Path(), options);
    ASSERT_EQ(without.files.size(), 1u);
    ASSERT_EQ(without.files[0].lineChecks.size(), 4u);
    EXPECT_FALSE(without.files[0].lineChecks[0].stringDefined);
}

TEST_F(RulePerFile, StringsDatKeysCountFromTheFileWhereItsLinesDidNotGoIn)
{
    // The classic rule inserts Strings.dat only after "[Strings]" as written: in this file,
    // whose section is [strings], its lines do not go in, and only the file's own strings
    // define the keys of mfg.dat's lines (Strings.dat defines both).
    const std::string classic = "; x\r\n[NVIDIA.Mfg]\r\n[Section045]\r\n[strings]\r\nDEV_1C8D = \"own\"\r\n";
    testfiles::WriteFile(package / "classic.inf", classic);
    const JobReport report = Run();
    ASSERT_EQ(report.result, JobResult::Completed);
    ASSERT_EQ(report.files.size(), 1u);
    const FileReport& file = report.files[0];
    EXPECT_EQ(file.rule, RuleKind::Classic);
    EXPECT_FALSE(file.stagesDone[StageOfDataFile(kStringsDataFile)]) << "Strings.dat went in";
    ASSERT_EQ(file.lineChecks.size(), 2u);
    EXPECT_TRUE(file.lineChecks[0].stringDefined) << "DEV_1C8D, defined by the file";
    EXPECT_FALSE(file.lineChecks[1].stringDefined) << "DEV_1C8E, defined by Strings.dat only";
}

// The decision reads a file to its end and the rewrite reads it again from its start: a file
// whose end comes with its first bytes is read again from those, not from the disk. Each
// opening of such a file then reads it once: its bytes, and the read that finds its end.
TEST_F(RulePerFile, EachOpeningReadsASmallFileOnce)
{
    testfiles::WriteFile(package / "display.inf", Display());
    testfiles::WriteFile(package / "classic.inf", kClassic);
    // Strings.dat's lines do not go in: the file is read once more for every key.
    testfiles::WriteFile(package / "lower.inf", "; x\r\n[NVIDIA.Mfg]\r\n[Section045]\r\n[strings]\r\nDEV_1C8D = \"own\"\r\n");
    testfiles::WriteFile(package / "plain.inf", kPlain);
    // A file longer than the first read is read from the disk each time.
    const std::string large = Display() + "; " + std::string(64 * 1024, 'p') + "\r\n";
    testfiles::WriteFile(package / "large.inf", large);

    struct Opening {
        std::string path;
        int reads = 0;
    };
    struct Recorder {
        std::vector<Opening> openings;
        static bool Hook(platform::FileOp op, const std::string& path, void* context)
        {
            auto& openings = static_cast<Recorder*>(context)->openings;
            if (op == platform::FileOp::OpenRead) openings.push_back({path, 0});
            if (op == platform::FileOp::Read) {
                for (auto it = openings.rbegin(); it != openings.rend(); ++it) {
                    if (it->path != path) continue;
                    ++it->reads;
                    break;
                }
            }
            return false;
        }
    } recorder;
    platform::SetFaultHook(&Recorder::Hook, &recorder);
    const JobReport report = Run();
    platform::SetFaultHook(nullptr, nullptr);

    ASSERT_EQ(report.result, JobResult::Completed);
    const auto files = ByName(report);
    EXPECT_EQ(files.at("display.inf").rule, RuleKind::Models);
    EXPECT_FALSE(files.at("lower.inf").stagesDone[StageOfDataFile(kStringsDataFile)]);
    EXPECT_EQ(files.at("plain.inf").fate, FileFate::LeftAsItWas);
    EXPECT_EQ(files.at("large.inf").rule, RuleKind::Models);
    std::map<std::string, int> largeReads;
    int smallOpenings = 0;
    for (const Opening& opening : recorder.openings) {
        const std::string name = opening.path.substr(opening.path.find_last_of("/\\") + 1);
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".inf") != 0) continue;  // the data files
        if (name == "large.inf") {
            largeReads[opening.path] += opening.reads;
    
            continue;
        }
        ++smallOpenings;
        EXPECT_EQ(opening.reads, 2) << name;

    }
    EXPECT_GE(smallOpenings, 4) << "every small file is opened at least once";
    // The decision reads it to its end and from its start again, as the rewrite does: more
    // than the two reads of each of its two openings.
    ASSERT_EQ(largeReads.size(), 1u);
    EXPECT_GT(largeReads.begin()->second, 4);
}

TEST_F(RulePerFile, ACatalogBesideARewrittenFileIsNamed)
{
    testfiles::WriteFile(package / "a/display.inf", Display());
    testfiles::WriteFile(package / "a/DISP.CAT", "catalog");
    testfiles::WriteFile(package / "b/display.inf", Display());  // its catalog is not there
    testfiles::WriteFile(package / "c/classic.inf", "[Version]\r\nCatalogFile.NTamd64 = c.cat\r\n" + kClassic);
    testfiles::WriteFile(package / "c/c.cat", "catalog");
    const JobReport report = Run();
    ASSERT_EQ(report.result, JobResult::Completed);
    std::map<std::string, std::vector<std::string>> catalogs;
    for (const FileReport& file : report.files) {
        std::string relative = file.path.substr(package.Path().size() + 1);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        catalogs[relative] = file.catalogs;
    }
    EXPECT_EQ(catalogs, (std::map<std::string, std::vector<std::string>>{
                            {"a/display.inf", {"disp.cat"}}, {"b/display.inf", {}}, {"c/classic.inf", {"c.cat"}}}));
    EXPECT_EQ(CountsOf(report).catalogsBroken, 2u);
}

// A [Manufacturer] that names more models sections than a driver package has fails a file that
// needs the models rule, and never one that takes the classic rule by its [NVIDIA.Mfg].
TEST(RulePerFileManySections, AClassicFileTakesItsRuleWhateverItsManufacturerNames)
{
    std::string manufacturer = "[Manufacturer]\r\n%A% = Alpha";
    for (int i = 0; i < 4096; ++i) manufacturer += ",D" + std::to_string(i);
    manufacturer += "\r\n";
    const std::string classic = "; c\r\n" + manufacturer + "[NVIDIA.Mfg]\r\nHKR,,Modes,,640x480 800x600\r\n";
    const std::string models = "; m\r\n" + manufacturer + "[Alpha]\r\n";
    // An mfg.dat that names no install section, which every file with models sections fits.
    const testfiles::DataFiles data{std::string("; none\r\nPCI\\VEN_10DE&DEV_1C8D\r\n"), std::string("C1\r\n"),
                                    std::string("S1\r\n")};
    // By default a file that no rule fits is left as it was, and the job goes on; the models
    // rule asked for cannot go by the names, and fails.
    struct Case {
        const char* name;
        RuleOption rule;
        const std::string& inf;
        FileFate fate;
    };
    const Case cases[] = {
        {"ClassicFileByDefault", RuleOption::Auto, classic, FileFate::Rewritten},
        {"ClassicFileByTheClassicRule", RuleOption::Classic, classic, FileFate::Rewritten},
        {"ClassicFileByTheModelsRule", RuleOption::Models, classic, FileFate::Failed},
        {"ModelsFileByDefault", RuleOption::Auto, models, FileFate::LeftAsItWas},
        {"ModelsFileByTheModelsRule", RuleOption::Models, models, FileFate::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobOptions options;
        options.rule = c.rule;
        const auto outcome = testfiles::RewriteSingleFile(c.inf, data, options);
        ASSERT_TRUE(outcome.bytes);
        ASSERT_EQ(outcome.report.files.size(), 1u);
        const FileReport& file = outcome.report.files[0];
        EXPECT_EQ(file.fate, c.fate);
        EXPECT_EQ(outcome.report.result, c.fate == FileFate::Failed ? JobResult::Failed : JobResult::Completed);
        switch (c.fate) {
        case FileFate::Rewritten:
            EXPECT_PRED_FORMAT2(testfiles::BytesEqual, testfiles::ExpectedAfterJob(c.inf, data), *outcome.bytes);
            break;
        case FileFate::LeftAsItWas:
            EXPECT_EQ(file.leftReason, LeftReason::TooManyModelsSections);
            EXPECT_PRED_FORMAT2(testfiles::BytesEqual, c.inf, *outcome.bytes);
            break;
        default:
            EXPECT_EQ(file.reason, "names more models sections in [Manufacturer] than a driver package has");
            EXPECT_PRED_FORMAT2(testfiles::BytesEqual, c.inf, *outcome.bytes);
            break;
        }
        EXPECT_EQ(outcome.files, std::vector<std::string>{"x.inf"});
    }
}

// Code page 932 text as UTF-8, converted by the system, apart from the program's own tables.
std::string Cp932ToUtf8(const std::string& cp932)
{
#ifdef _WIN32
    std::wstring wide(cp932.size() + 1, L'\0');
    const int n = ::MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, cp932.data(), static_cast<int>(cp932.size()), &wide[0],
                                        static_cast<int>(wide.size()));
    if (n <= 0) return "(not code page 932)";
    std::string utf8(static_cast<std::size_t>(n) * 4, '\0');
    utf8.resize(static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, &utf8[0], static_cast<int>(utf8.size()), nullptr, nullptr)));
    return utf8;
#else
    const iconv_t cd = ::iconv_open("UTF-8", "CP932");
    std::string in = cp932;
    std::string out(in.size() * 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    const bool ok = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    ::iconv_close(cd);
    if (!ok) return "(not code page 932)";
    out.resize(out.size() - outLeft);
    return out;
#endif
}

// The completion message tells, below its first line, what the command line's summary says:
// the counts, the files left as they were with their reasons (five named, then how many more),
// the absent data files, the inserted lines that will not install cleanly and the signature.
TEST_F(RulePerFile, TheCompletionMessageTellsWhatHappened)
{
    program.SetDataFile("Strings.dat", std::nullopt);  // the models lines' strings stay undefined
    testfiles::WriteFile(package / "display.inf", Display());
    testfiles::WriteFile(package / "disp.cat", "catalog");
    testfiles::WriteFile(package / "classic.inf", kClassic);
    testfiles::WriteFile(package / "old.inf", testfiles::kSigLine + kClassic);
    for (int i = 1; i <= 6; ++i) testfiles::WriteFile(package / ("audio" + std::to_string(i) + ".inf"), kAudio);
    testfiles::WriteFile(package / "wide.inf", std::string("\xFF\xFE\0\0x\0\0\0", 8));
    const JobReport report = Run();
    ASSERT_EQ(report.result, JobResult::Completed);
    std::string expected = "書き換えが完了しました\n"
                           "書き換えた INF ファイル: 2 個、書き換え済みのもの: 1 個\n"
                           "そのままにした INF ファイル: 7 個\n";
    int named = 0;
    for (const FileReport& file : report.files) {
        if (file.fate != FileFate::LeftAsItWas) continue;
        if (named++ == 5) break;
        expected += "  " + PathDisplay(report).Show(file) + ": " +
                    (file.path.find("wide.inf") != std::string::npos ? "INF ファイルとして読めるテキストではありません"
                                                                     : "mfg.dat が挙げるインストールセクションがありません: Section045") +
                    "\n";
    }
    expected += "  ほか 2 個\n"
                "見つからなかったデータファイル（何も挿入していません）: Strings.dat\n"
                // Both rewritten files lack the lines' strings in their [Strings].
                "インストールで問題になる挿入行: 4 行（ファイル 2 個）。詳しくは tessaly-cli --verbose で確かめられます\n"
                "カタログの署名と合わなくなった INF ファイル: 1 個。インストールするには、パッケージに署名し直すか、"
                "ドライバー署名の強制を無効にして Windows を起動してください";
    EXPECT_EQ(Cp932ToUtf8(MessageTextOf(report)), expected);
}

// Below the first line, one line per named device and one per display adapter of this PC passed
// over, with why, as the command line names them (only Windows lists adapters: the job's report
// is given them here).
TEST_F(RulePerFile, TheCompletionMessageNamesTheDevicesAndTheAdaptersPassedOver)
{
    testfiles::WriteFile(package / "display.inf",
                         "[Manufacturer]\r\n%M% = Devices,NTamd64\r\n[Devices.NTamd64]\r\n"
                         "%D% = Section045, PCI\\VEN_10DE&DEV_2000&SUBSYS_000110DE\r\n[Section045]\r\n[Strings]\r\nM = \"x\"\r\n");
    JobOptions options;
    options.rule = RuleOption::Device;
    options.devices = {"PCI\\VEN_10DE&DEV_2000&SUBSYS_00011234"};
    JobReport report = RunRewriteJob(package.Path(), options);
    ASSERT_EQ(report.result, JobResult::Completed);
    report.passedOverAdapters = {{"Wine Adapter", "it reports no valid PCI hardware id (PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_00)",
                                  {"PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_00", "PCI\\VEN_0000&DEV_0000"}},
                                 {"Remote Display", "it reports no hardware id", {}}};
    EXPECT_EQ(Cp932ToUtf8(MessageTextOf(report)),
              "書き換えが完了しました\n"
              "PCI\\VEN_10DE&DEV_2000&SUBSYS_00011234: 1 個の INF ファイルに追加しました\n"
              "Wine Adapter: 有効な PCI ハードウェア ID を報告しないため、対象外にしました "
              "(PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_00, PCI\\VEN_0000&DEV_0000)\n"
              "Remote Display: ハードウェア ID を報告しないため、対象外にしました\n"
              "書き換えた INF ファイル: 1 個");
}

// A second job over a package it rewrote says plainly that nothing changed.
TEST_F(RulePerFile, TheCompletionMessageSaysWhenNothingChanged)
{
    program.SetDataFile("mfg.dat", "HKR,,Added\r\n");  // no models line: nothing to check
    testfiles::WriteFile(package / "a/classic.inf", kClassic);
    testfiles::WriteFile(package / "b/classic.inf", kClassic);
    EXPECT_EQ(Cp932ToUtf8(MessageTextOf(Run())), "書き換えが完了しました\n書き換えた INF ファイル: 2 個");
    EXPECT_EQ(Cp932ToUtf8(MessageTextOf(Run())),
              "書き換えが完了しました\nINF ファイルはどれも書き換え済みのため、何も変更していません: 2 個");
}

}  // namespace
}  // namespace rule_per_file_test

