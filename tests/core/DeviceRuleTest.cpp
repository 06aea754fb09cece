// The device rule over whole jobs: the named devices go into every models section of every
// file that lists their chips, each with the install section that section's own lines use;
// a refused device, an unlisted chip, and a device offered already write nothing; a file that
// carries the signature still takes a device it does not offer; the data files are not read.
#include "platform/platform.h"
#include "rewriter/job/RewriteFolder.h"
#include "rewriter/report/JobReport.h"
#include "rewriter/report/ReportText.h"
#include "tests/support/DataFiles.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace device_rule_test {
namespace {

using testfiles::TempDir;

const std::string kSig = "; Rewrite by \"TESSALY\" http://tessaly.example.org/ Version 0.00\r\n";

// Two decorated copies of one models section naming the same devices' install sections
// differently; a chip whose lines name two sections; a chip offered by its generic line.
const std::string kDisplay =
    "[Version]\r\nSignature = \"$Windows NT$\"\r\nClass = Display\r\n"
    "[Manufacturer]\r\n%Mfg% = Acme, NTamd64.10.0, NTamd64.10.0...14310\r\n"
    "[Acme.NTamd64.10.0]\r\n"
    "%ACME_DEV.1C8D.3F9B.17AA% = Section010, PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3F9B17AA\r\n"
    "%ACME_DEV.1C8D.3FA0.17AA% = Section010, PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3FA017AA\r\n"
    "%ACME_DEV.1C20.1234.1028% = Section011, PCI\\VEN_10DE&DEV_1C20&SUBSYS_12341028\r\n"
    "%ACME_DEV.1C20.1235.1028% = Section012, PCI\\VEN_10DE&DEV_1C20&SUBSYS_12351028\r\n"
    "%ACME_DEV.1F91% = Section013, PCI\\VEN_10DE&DEV_1F91\r\n"
    "[Acme.NTamd64.10.0...14310]\r\n"
    "%ACME_DEV.1C8D.3F9B.17AA% = Section110, PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3F9B17AA\r\n"
    "%ACME_DEV.1C8D.3FA0.17AA% = Section110, PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3FA017AA\r\n"
    "%ACME_DEV.1C20.1234.1028% = Section111, PCI\\VEN_10DE&DEV_1C20&SUBSYS_12341028\r\n"
    "%ACME_DEV.1F91% = Section113, PCI\\VEN_10DE&DEV_1F91\r\n"
    "[Section010]\r\n[Section110]\r\n"
    "[Strings]\r\n"
    "Mfg = \"Acme\"\r\n"
    "ACME_DEV.1C8D = \"Acme GX 1050\"\r\n"
    "ACME_DEV.1C8D.3F9B.17AA = \"Acme GX 1050 (L)\"\r\n"
    "ACME_DEV.1C20.1235.1028 = \"Acme GX 1060\"\r\n";

// What kDisplay becomes with PCI\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA.
std::string DisplayWithTheLaptopChip()
{
    std::string text = kDisplay;
    const auto after = [&](const std::string& line, const std::string& added) {
        const std::size_t at = text.find(line);
        text.insert(at + line.size(), added);
    };
    after("[Acme.NTamd64.10.0]\r\n", "%ACME_DEV.1C8D.39D1.17AA% = Section010, PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA\r\n");
    after("[Acme.NTamd64.10.0...14310]\r\n",
          "%ACME_DEV.1C8D.39D1.17AA% = Section110, PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA\r\n");
    after("[Strings]\r\n", "ACME_DEV.1C8D.39D1.17AA = \"Acme GX 1050\"\r\n");
    return kSig + text;
}

const std::string kAudio = "[Version]\r\nClass=MEDIA\r\n[Manufacturer]\r\n%M% = Audio,NTamd64\r\n"
                           "[Audio.NTamd64]\r\n%HDA% = HdAudio, HDAUDIO\\FUNC_01&VEN_10DE&DEV_0080\r\n"
                           "[HdAudio]\r\n[Strings]\r\nM = \"Acme\"\r\nHDA = \"Audio\"\r\n";

class DeviceRule : public ::testing::Test {
protected:
    void SetUp() override
    {
        testfiles::WriteFile(package / "display.inf", kDisplay);
        testfiles::WriteFile(package / "audio.inf", kAudio);
    }
    JobReport Run(std::vector<std::string> devices, bool dryRun = false)
    {
        JobOptions options;
        options.rule = RuleOption::Device;
        options.devices = std::move(devices);
        options.dryRun = dryRun;
        return RunRewriteJob(package.Path(), options);
    }
    std::string Display() const { return testfiles::ReadFile(package / "display.inf").value_or("(absent)"); }
    std::string Audio() const { return testfiles::ReadFile(package / "audio.inf").value_or("(absent)"); }

    // Data files whose lines would go in under any other rule: the device rule reads none.
    testfiles::ProgramFolder program{testfiles::DataFiles{"%X% = Section010, PCI\\VEN_10DE&DEV_1C8D\r\n",
                                                         "HKR,,X,,1\r\n", "X = \"x\"\r\n"}};
    TempDir package;
};

TEST_F(DeviceRule, EachModelsSectionTakesTheInstallSectionItsOwnSiblingsUse)
{
    const JobReport report = Run({"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA"});
    ASSERT_EQ(report.result, JobResult::Completed);
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual, DisplayWithTheLaptopChip(), Display());
    EXPECT_EQ(Audio(), kAudio);
    EXPECT_TRUE(report.absentDataFiles.empty());
    ASSERT_EQ(report.devices.size(), 1u);
    EXPECT_EQ(report.devices[0].verdict, DeviceVerdict::Added);
    EXPECT_EQ(report.devices[0].FilesAdded(), 1u);
    for (const FileReport& file : report.files) {
        if (file.path.find("audio") != std::string::npos) {
            EXPECT_EQ(file.fate, FileFate::LeftAsItWas);
            EXPECT_EQ(file.leftReason, LeftReason::NotForTheDevices);
        } else {
            EXPECT_EQ(file.fate, FileFate::Rewritten);
            EXPECT_EQ(file.rule, RuleKind::Device);
            EXPECT_EQ(file.linesInserted, 3u);
        }
    }

    // Run again: the device is offered now, nothing is added twice.
    const JobReport again = Run({"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA"});
    ASSERT_EQ(again.result, JobResult::Completed);
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual, DisplayWithTheLaptopChip(), Display());
    ASSERT_EQ(again.devices.size(), 1u);
    EXPECT_EQ(again.devices[0].verdict, DeviceVerdict::AlreadyOffered);
}

TEST_F(DeviceRule, ASignedFileStillTakesADeviceItDoesNotOffer)
{
    ASSERT_EQ(Run({"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA"}).result, JobResult::Completed);
    const JobReport report = Run({"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_40001028=PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3FA017AA"});
    ASSERT_EQ(report.result, JobResult::Completed);
    const std::string text = Display();
    EXPECT_EQ(text.rfind(kSig, 0), 0u);
    EXPECT_EQ(text.find(kSig, 1), std::string::npos) << "one signature line";
    EXPECT_NE(text.find("[Acme.NTamd64.10.0...14310]\r\n%ACME_DEV.1C8D.4000.1028% = Section110, "
                        "PCI\\VEN_10DE&DEV_1C8D&SUBSYS_40001028\r\n"),
              std::string::npos)
        << text;
}

// Cases that write nothing at all: each names why in its device's verdict or the failure.
TEST_F(DeviceRule, ARefusedOrUnlistedDeviceWritesNothing)
{
    const struct {
        const char* name;
        std::vector<std::string> devices;
        JobResult result;
        DeviceVerdict verdict;  // of the last device
    } cases[] = {
        {"SiblingsDisagree", {"PCI\\VEN_10DE&DEV_1C20&SUBSYS_99991028"}, JobResult::Failed, DeviceVerdict::Refused},
        // One refused device keeps the other from going in too.
        {"OneOfTwoRefused",
         {"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA", "PCI\\VEN_10DE&DEV_1C20&SUBSYS_99991028"},
         JobResult::Failed,
         DeviceVerdict::Refused},
        {"UnlistedChip", {"PCI\\VEN_10DE&DEV_2484"}, JobResult::Failed, DeviceVerdict::NotListed},
        {"UnlistedLike", {"PCI\\VEN_10DE&DEV_1C20&SUBSYS_99991028=PCI\\VEN_10DE&DEV_2484"}, JobResult::Failed,
         DeviceVerdict::LikeNotListed},
        // Offered by its generic line in each section: the file stays byte for byte.
        {"OfferedByTheGenericLine", {"PCI\\VEN_10DE&DEV_1F91&SUBSYS_00011028"}, JobResult::Completed,
         DeviceVerdict::AlreadyOffered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool dryRun : {false, true}) {
            const JobReport report = Run(c.devices, dryRun);
            EXPECT_EQ(report.result, c.result);
            ASSERT_FALSE(report.devices.empty());
            EXPECT_EQ(report.devices.back().verdict, c.verdict);
            EXPECT_EQ(Display(), kDisplay);
            EXPECT_EQ(Audio(), kAudio);
            if (c.result == JobResult::Failed) {
                const FileReport* failure = FailureOf(report);
                ASSERT_NE(failure, nullptr);
                EXPECT_EQ(failure->failedEntry, FailedEntry::Device);
            }
        }
    }
    // The refusal names the candidates, each section and each candidate on a line of its own.
    const JobReport refused = Run({"PCI\\VEN_10DE&DEV_1C20&SUBSYS_99991028"});
    const FileReport* failure = FailureOf(refused);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->reason, "the lines of its chip name different install sections, name one of them as its LIKE (ID=LIKE):");
    EXPECT_EQ(failure->details, (std::vector<std::string>{"  in [acme.ntamd64.10.0] of " + package / "display.inf" + ":",
                                                         "    Section011 (PCI\\VEN_10DE&DEV_1C20&SUBSYS_12341028, line 9)",
                                                         "    Section012 (PCI\\VEN_10DE&DEV_1C20&SUBSYS_12351028, line 10)"}));
    // The dialog's message gives each on a line of its own too.
    const std::string message = MessageTextOf(refused);
    EXPECT_NE(message.find(failure->reason + "\n  in [acme.ntamd64.10.0] of "), std::string::npos) << message;
    EXPECT_NE(message.find("line 9)\n    Section012"), std::string::npos) << message;
}

// One device named to be installed two ways (TESSALY.ini's [Devices] may hold both): refused,
// naming both, nothing written. The same device named twice the same way is one device.
TEST_F(DeviceRule, OneDeviceNamedTwoWaysIsRefusedNamingBoth)
{
    const std::string laptop = "PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA";
    const JobReport refused = Run({laptop + "=PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3F9B17AA", laptop});
    EXPECT_EQ(refused.result, JobResult::Failed);
    const FileReport* failure = FailureOf(refused);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->failedEntry, FailedEntry::Device);
    EXPECT_EQ(failure->path, laptop + "=PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3F9B17AA");
    EXPECT_EQ(failure->reason, "the same device as " + laptop + ", to be installed another way: name it once");
    EXPECT_EQ(Display(), kDisplay);

    const JobReport once = Run({laptop, "pci\\ven_10de&dev_1c8d&subsys_39d117aa"});
    EXPECT_EQ(once.result, JobResult::Completed);
    EXPECT_EQ(once.devices.size(), 1u);
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual, DisplayWithTheLaptopChip(), Display());
}

TEST_F(DeviceRule, LikeDecidesAloneInEachSection)
{
    const JobReport report = Run({"PCI\\VEN_10DE&DEV_1C20&SUBSYS_99991028=PCI\\VEN_10DE&DEV_1C20&SUBSYS_12351028"});
    ASSERT_EQ(report.result, JobResult::Completed);
    std::string expected = kDisplay;
    const std::string first = "[Acme.NTamd64.10.0]\r\n";
    expected.insert(expected.find(first) + first.size(),
                    "%ACME_DEV.1C20.9999.1028% = Section012, PCI\\VEN_10DE&DEV_1C20&SUBSYS_99991028\r\n");
    // The newer target's section does not list LIKE: it gets nothing.
    expected.insert(expected.find("[Strings]\r\n") + 11, "ACME_DEV.1C20.9999.1028 = \"Acme GX 1060\"\r\n");
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual, kSig + expected, Display());
}

TEST_F(DeviceRule, LineEndsAndTheLastLineAreWrittenAsTheOtherRulesWriteThem)
{
    // LF line ends and no line end on the last line: every line end CR LF, as the models rule
    // writes them.
    std::string lf = kDisplay;
    for (std::size_t at = 0; (at = lf.find("\r\n", at)) != std::string::npos;) lf.erase(at, 1);
    lf.pop_back();
    testfiles::WriteFile(package / "display.inf", lf);
    ASSERT_EQ(Run({"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA"}).result, JobResult::Completed);
    EXPECT_PRED_FORMAT2(testfiles::BytesEqual, DisplayWithTheLaptopChip(), Display());
}


// The write copies the text up to the headers that take lines where the reading before it
// found them; where that reading could not tell them all (more sections before [Manufacturer]
// than it notes), it reads every line. A header on the first line, which the signature line
// goes above, takes its line too. The bytes are the same whichever way.
TEST_F(DeviceRule, TheLinesGoAfterTheSameHeadersWhereverTheReadingFoundThem)
{
    const std::string models = "[Acme.NTamd64.10.0]\r\n";
    std::string early;
    for (int i = 0; i < 300; ++i) early += "[Early" + std::to_string(i) + "]\r\n";
    // The older target's models section moved to the top of a text.
    const auto firstLine = [&](const std::string& text) {
        const std::size_t from = text.find(models), to = text.find("[Acme.NTamd64.10.0...14310]");
        return text.substr(from, to - from) + text.substr(0, from) + text.substr(to);
    };
    const std::string added = DisplayWithTheLaptopChip().substr(kSig.size());
    struct Case {
        const char* name;
        std::string text;
        std::string expected;  // after the signature line
    };
    const Case cases[] = {
        {"HeadersNoted", kDisplay, added},
        {"ModelsHeaderOnTheFirstLine", firstLine(kDisplay), firstLine(added)},
        {"TooManyHeadersBeforeManufacturer", early + kDisplay, early + added},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::WriteFile(package / "display.inf", c.text);
        ASSERT_EQ(Run({"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA"}).result, JobResult::Completed);
        const std::string expected = kSig + c.expected;
        EXPECT_PRED_FORMAT2(testfiles::BytesEqual, expected, Display());
    }
}

}  // namespace
}  // namespace device_rule_test
