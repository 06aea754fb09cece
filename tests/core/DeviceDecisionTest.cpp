#include "rewriter/rules/DeviceDecision.h"
#include "rewriter/rules/DeviceFacts.h"
#include "rewriter/rules/InfFacts.h"
#include "rewriter/rules/NamedDevice.h"
#include "rewriter/text/LineReader.h"
#include "rewriter/text/TextSource.h"
#include "platform/platform.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace device_decision_test {
namespace {

// Two decorated copies of one models section that name the same devices' install sections
// differently; one chip whose lines name two sections; one offered by its generic line; one
// only for the older target.
const char* const kDisplay =
    "[Version]\r\n"
    "Signature = \"$Windows NT$\"\r\n"
    "[Manufacturer]\r\n"
    "%Mfg% = Acme, NTamd64.10.0, NTamd64.10.0...14310\r\n"
    "[Acme.NTamd64.10.0]\r\n"
    "%ACME_DEV.1C8D.3F9B.17AA% = Section010, PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3F9B17AA\r\n"
    "%ACME_DEV.1C8D.3FA0.17AA% = section010, PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3FA017AA\r\n"
    "%ACME_DEV.1C20.1234.1028% = Section011, PCI\\VEN_10DE&DEV_1C20&SUBSYS_12341028\r\n"
    "%ACME_DEV.1C20.1235.1028% = Section012, PCI\\VEN_10DE&DEV_1C20&SUBSYS_12351028\r\n"
    "%ACME_DEV.1F91% = Section013, PCI\\VEN_10DE&DEV_1F91\r\n"
    "%ACME_DEV.1B80.0001.10DE% = Section014, PCI\\VEN_10DE&DEV_1B80&SUBSYS_000110DE\r\n"
    "[Section010]\r\n"
    "%NOT.A.MODELS.LINE% = Section999, PCI\\VEN_10DE&DEV_1C8D&SUBSYS_11111111\r\n"
    "[Acme.NTamd64.10.0...14310]\r\n"
    "%ACME_DEV.1C8D.3F9B.17AA% = Section110, PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3F9B17AA\r\n"
    "%ACME_DEV.1C8D.3FA0.17AA% = Section110, \\\r\n"
    "    PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3FA017AA ; continued\r\n"
    "%ACME_DEV.1C20.1234.1028% = Section111, PCI\\VEN_10DE&DEV_1C20&SUBSYS_12341028\r\n"
    "%ACME_DEV.1F91% = Section113, PCI\\VEN_10DE&DEV_1F91\r\n"
    "[Strings]\r\n"
    "Mfg = \"Acme\"\r\n"
    "ACME_DEV.1C8D = \"Acme GX 1050\"\r\n"
    "ACME_DEV.1C8D.3F9B.17AA = \"Acme GX 1050 (L)\"\r\n"
    "ACME_DEV.1C8D.3FA0.17AA = \"Acme GX 1050 (L)\"\r\n"
    "ACME_DEV.1C20.1234.1028 = \"Acme GX 1060 \"\"D\"\"\"\r\n"
    "ACME_DEV.1C20.1235.1028 = \"Acme GX 1060\"\r\n"
    "ACME_DEV.1F91 = \"Acme GX 1650\"\r\n"
    "ACME_DEV.1B80.0001.10DE = \"Acme GX 1080\"\r\n"
    "ACME_DEV.1B80.0002.10DE = \"Something else\"\r\n"
    "[Strings.0411]\r\n"
    "ACME_DEV.1C8D = \"localized\"\r\n";

class Decide {
public:
    Decide(const std::string& text, const std::vector<NamedDevice>& devices)
    {
        testfiles::WriteFile(m_dir / "t.inf", text);
        EXPECT_TRUE(m_file.OpenRead(m_dir / "t.inf"));
        InfFacts survey;
        EXPECT_EQ(ReadInfFacts(m_lines, true, nullptr, survey), FactsRead::Done);
        EXPECT_TRUE(ReadDeviceFacts(m_lines, true, survey.manufacturer, devices, facts));
    }
    DeviceFacts facts;

private:
    testfiles::TempDir m_dir;
    platform::File m_file;
    TextSource m_source{m_file, TextEncoding::Ansi};
    LineReader m_lines{m_source};
};

NamedDevice Device(const char* argument)
{
    const DeviceArgument read = ReadDeviceArgument(argument);
    EXPECT_TRUE(read.device) << argument << ": " << read.why;
    return read.device ? *read.device : NamedDevice{};
}

TEST(DeviceFacts, ModelsSectionsAreReadInTheirOrderWithTheLinesOfTheNamedChips)
{
    const Decide read(kDisplay, {Device("PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA")});
    const DeviceFacts& facts = read.facts;
    ASSERT_EQ(facts.sections.size(), 2u);
    EXPECT_EQ(facts.sections[0].name, "acme.ntamd64.10.0");
    EXPECT_EQ(facts.sections[1].name, "acme.ntamd64.10.0...14310");
    // Only the chip's lines are held; the install section's line is no models line.
    ASSERT_EQ(facts.sections[0].entries.size(), 2u);
    EXPECT_EQ(facts.sections[0].entries[1].line, 7u);
    EXPECT_EQ(facts.sections[0].entries[1].key, "%ACME_DEV.1C8D.3FA0.17AA%");
    EXPECT_EQ(facts.sections[0].entries[1].section, "section010");
    ASSERT_EQ(facts.sections[1].entries.size(), 2u);
    // A continued entry is one entry, its comment no part of it.
    EXPECT_EQ(facts.sections[1].entries[1].ids, std::vector<std::string>{"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3FA017AA"});
    // [Strings] as the parser reads it; the localized section is not it.
    EXPECT_TRUE(facts.hasStrings);
    EXPECT_EQ(facts.strings.at("acme_dev.1c8d"), "Acme GX 1050");
    EXPECT_EQ(facts.strings.at("acme_dev.1c20.1234.1028"), "Acme GX 1060 \"D\"");
}

// [Strings] is read where a line concerns a device, wherever it stands; elsewhere nothing asks.
TEST(DeviceFacts, StringsAreReadWhereALineConcernsADeviceWhereverTheyStand)
{
    const std::string text = kDisplay;
    const std::size_t strings = text.find("[Strings]\r\n");
    const std::size_t localized = text.find("[Strings.0411]");
    // The same file with [Strings] before [Manufacturer].
    const std::string stringsFirst = text.substr(strings, localized - strings) + text.substr(0, strings) + text.substr(localized);
    for (const std::string& file : {text, stringsFirst}) {
        const Decide read(file, {Device("PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA")});
        EXPECT_EQ(read.facts.strings.at("acme_dev.1c8d"), "Acme GX 1050");
        const NamedDevice device = Device("PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA");
        EXPECT_EQ(DecideDevice(device, read.facts).textFrom, StringSource::Chip);
    }
    const Decide unlisted(stringsFirst, {Device("PCI\\VEN_10DE&DEV_2484")});
    EXPECT_TRUE(unlisted.facts.hasStrings);
    EXPECT_TRUE(unlisted.facts.strings.empty());
}

// [Strings] lines of every shape, among them the plain KEY = "TEXT" that is read without the
// scanner: each text as the parser reads it, the first definition of a key kept.
TEST(DeviceFacts, StringsOfEveryShapeAreReadAsTheParserReadsThem)
{
    const std::string strings =
        "[Strings]\r\n"
        "K1 = \"a\"\r\n"
        "K2=\"b\" \t\r\n"
        "\tK3 = \"c;d,e\\\"\r\n"
        "K4 = \"x\" ; comment\r\n"
        "K5 = \"a\"\"b\"\r\n"
        "K6 = plain text \r\n"
        "K7 = \"a\" \"b\"\r\n"
        "K8 = \"a\", \"b\"\r\n"
        "\"K9\" = \"q\"\r\n"
        "K10 = \"l\" \\\r\n"
        "   \"ong\"\r\n"
        "K1 = \"second\"\r\n"
        "K11 = \"  spaced  \"\r\n"
        "K12 = \"unclosed\r\n"
        "K13 = \"\"\n"
        "K14 = \"last\"";
    const std::map<std::string, std::string> expected = {
        {"k1", "a"}, {"k2", "b"}, {"k3", "c;d,e\\"}, {"k4", "x"}, {"k5", "a\"b"}, {"k6", "plain text"}, {"k7", "a b"},
        {"k8", "a,b"}, {"k9", "q"}, {"k10", "long"}, {"k11", "  spaced  "}, {"k12", "unclosed"}, {"k13", ""},
        {"k14", "last"}, {"mfg", "Acme"}};
    const std::string text = std::string(kDisplay).substr(0, std::string(kDisplay).find("[Strings]")) + strings +
                             "\r\n[Strings]\r\nMfg = \"Acme\"\r\nK1 = \"third\"\r\n";
    const Decide read(text, {Device("PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA")});
    const std::map<std::string, std::string> got(read.facts.strings.begin(), read.facts.strings.end());
    EXPECT_EQ(got, expected);
}

struct SectionExpected {
    SectionOutcome outcome;
    const char* installSection;
    std::size_t agreeing;  // SiblingsAgree; the candidates' count with SiblingsDisagree
};

struct DecideCase {
    const char* name;
    const char* device;
    bool listed;
    SectionExpected sections[2];
    const char* line;  // the line an adding section receives
    const char* stringLine;  // "" when [Strings] gets none
    StringSource textFrom;
};

TEST(DeviceDecision, EachModelsSectionIsDecidedFromItsOwnLines)
{
    using O = SectionOutcome;
    const DecideCase cases[] = {
        {"SiblingsAgreeInEachSectionOnTheirOwnInstallSection", "PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA", true,
         {{O::SiblingsAgree, "Section010", 2}, {O::SiblingsAgree, "Section110", 2}},
         "%ACME_DEV.1C8D.39D1.17AA% = Section010, PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA",
         "ACME_DEV.1C8D.39D1.17AA = \"Acme GX 1050\"", StringSource::Chip},
        {"AnOfferedIdIsAlreadyOfferedWithOrWithoutItsRevision", "pci\\ven_10de&dev_1c8d&subsys_3f9b17aa&rev_a1", true,
         {{O::AlreadyOffered, "", 0}, {O::AlreadyOffered, "", 0}}, nullptr, "", StringSource::None},
        {"SiblingsDisagreeInOneSection", "PCI\\VEN_10DE&DEV_1C20&SUBSYS_99991028", true,
         {{O::SiblingsDisagree, "", 2}, {O::SiblingsAgree, "Section111", 1}}, nullptr, "", StringSource::None},
        {"LikeDecidesAlone", "PCI\\VEN_10DE&DEV_1C20&SUBSYS_99991028=PCI\\VEN_10DE&DEV_1C20&SUBSYS_12351028", true,
         {{O::Like, "Section012", 0}, {O::NotInSection, "", 0}},
         "%ACME_DEV.1C20.9999.1028% = Section012, PCI\\VEN_10DE&DEV_1C20&SUBSYS_99991028",
         "ACME_DEV.1C20.9999.1028 = \"Acme GX 1060\"", StringSource::Template},
        {"TheGenericLineOffersEverySubsystem", "PCI\\VEN_10DE&DEV_1F91&SUBSYS_00011028", true,
         {{O::AlreadyOffered, "", 0}, {O::AlreadyOffered, "", 0}}, nullptr, "", StringSource::None},
        {"AChipOnlyForTheOlderTargetIsNotInTheOther", "PCI\\VEN_10DE&DEV_1B80&SUBSYS_000210DE", true,
         {{O::SiblingsAgree, "Section014", 1}, {O::NotInSection, "", 0}},
         // The shaped key is defined for another text: not taken.
         "%ACME_DEV.1B80.0002.10DE_2% = Section014, PCI\\VEN_10DE&DEV_1B80&SUBSYS_000210DE",
         "ACME_DEV.1B80.0002.10DE_2 = \"Acme GX 1080\"", StringSource::Template},
        {"AnUnlistedChipIsInNoSection", "PCI\\VEN_10DE&DEV_2484", false,
         {{O::NotInSection, "", 0}, {O::NotInSection, "", 0}}, nullptr, "", StringSource::None},
        {"ALikeTheFileDoesNotListIsInNoSection", "PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA=PCI\\VEN_10DE&DEV_2484", false,
         {{O::NotInSection, "", 0}, {O::NotInSection, "", 0}}, nullptr, "", StringSource::None},
        {"WithoutSubsystemTheKeyIsTheChipsGenericOne", "PCI\\VEN_10DE&DEV_1C8D&REV_A1", true,
         {{O::SiblingsAgree, "Section010", 2}, {O::SiblingsAgree, "Section110", 2}},
         "%ACME_DEV.1C8D.REV_A1% = Section010, PCI\\VEN_10DE&DEV_1C8D&REV_A1",
         "ACME_DEV.1C8D.REV_A1 = \"Acme GX 1050\"", StringSource::Chip},
    };
    for (const DecideCase& c : cases) {
        SCOPED_TRACE(c.name);
        const NamedDevice device = Device(c.device);
        const Decide read(kDisplay, {device});
        const FileDecision file = DecideDevice(device, read.facts);
        EXPECT_EQ(file.listed, c.listed);
        ASSERT_EQ(file.sections.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(file.sections[i].section);
            const SectionExpected& expected = c.sections[i];
            const SectionDecision& got = file.sections[i];
            EXPECT_EQ(got.outcome, expected.outcome);
            EXPECT_EQ(got.installSection, expected.installSection);
            if (expected.outcome == O::SiblingsAgree) {
                EXPECT_EQ(got.agreeing, expected.agreeing);
            }
            if (expected.outcome == O::SiblingsDisagree) {
                ASSERT_EQ(got.candidates.size(), expected.agreeing);
                EXPECT_EQ(got.candidates[0].section, "Section011");
                EXPECT_EQ(got.candidates[1].section, "Section012");
                EXPECT_EQ(got.candidates[1].ids[0], "PCI\\VEN_10DE&DEV_1C20&SUBSYS_12351028");
            }
            if (expected.outcome == O::AlreadyOffered) {
                EXPECT_FALSE(got.basis.key.empty()) << "names the offering line";
            }
        }
        EXPECT_EQ(file.Refused(), c.sections[0].outcome == O::SiblingsDisagree);
        ASSERT_EQ(file.Adds(), c.line != nullptr);
        if (!c.line) continue;
        EXPECT_EQ(ModelsLineOf(file, file.sections[0], device), c.line);
        EXPECT_EQ(file.newString, *c.stringLine != '\0');
        if (file.newString) {
            EXPECT_EQ(StringLineOf(file), c.stringLine);
        }
        EXPECT_EQ(file.textFrom, c.textFrom);
    }
}

TEST(DeviceDecision, SectionsListingTheChipAfterTheSecondHalfAreDecidedApart)
{
    // The older target's copy gets Section010, the newer Section110: never one for both.
    const NamedDevice device = Device("PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA");
    const Decide read(kDisplay, {device});
    const FileDecision file = DecideDevice(device, read.facts);
    ASSERT_EQ(file.sections.size(), 2u);
    EXPECT_EQ(ModelsLineOf(file, file.sections[1], device),
              "%ACME_DEV.1C8D.39D1.17AA% = Section110, PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA");
}

TEST(DeviceDecision, AKeyAlreadyDefinedForTheSameTextIsReusedWithoutANewString)
{
    const std::string text = std::string(kDisplay) + "[Strings]\r\nACME_DEV.1C8D.39D1.17AA = \"Acme GX 1050\"\r\n";
    const NamedDevice device = Device("PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA");
    const Decide read(text, {device});
    const FileDecision file = DecideDevice(device, read.facts);
    EXPECT_EQ(file.key, "%ACME_DEV.1C8D.39D1.17AA%");
    EXPECT_FALSE(file.newString);
}

TEST(DeviceDecision, KeysOfOtherShapesFollowTheTemplate)
{
    const struct {
        const char* key;
        std::uint32_t from;
        std::optional<std::uint32_t> to;
        std::optional<std::string> reshaped;
    } cases[] = {
        {"NVIDIA_DEV.1C8D.3F9B.17AA", 0x3F9B17AA, 0x39D117AA, "NVIDIA_DEV.1C8D.39D1.17AA"},
        {"NVIDIA_DEV.1C8D.3F9B.17AA", 0x3F9B17AA, std::nullopt, "NVIDIA_DEV.1C8D"},
        {"dev_1c8d_3f9b17aa", 0x3F9B17AA, 0x39D117AA, "dev_1c8d_39d117aa"},
        {"dev_1c8d_3f9b17aa", 0x3F9B17AA, std::nullopt, "dev_1c8d"},
        {"Acme.Laptop", 0x3F9B17AA, 0x39D117AA, std::nullopt},
        {"X.13F9B.17AA", 0x3F9B17AA, 0x39D117AA, std::nullopt},  // 3F9B only inside other digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ReshapeKey(c.key, c.from, c.to), c.reshaped);
    }
}

TEST(NamedDevice, ArgumentsAreReadStrictly)
{
    const struct {
        const char* text;
        bool valid;
        bool isThis;
        const char* like;  // as formatted, or ""
    } cases[] = {
        {"PCI\\VEN_10DE&DEV_1C8D", true, false, ""},
        {"PCI\\VEN_10DE&DEV_1C8D=PCI\\VEN_10DE&DEV_1C20&SUBSYS_12351028", true, false,
         "PCI\\VEN_10DE&DEV_1C20&SUBSYS_12351028"},
        {"this", true, true, ""},
        {"THIS=pci\\ven_10de&dev_1c20", true, true, "PCI\\VEN_10DE&DEV_1C20"},
        {"PCI\\VEN_10DE&DEV_11BO", false, false, ""},
        {"PCI\\VEN_10DE&DEV_1C8D=", false, false, ""},
        {"PCI\\VEN_10DE&DEV_1C8D=this", false, false, ""},
        {"", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const DeviceArgument read = ReadDeviceArgument(c.text);
        EXPECT_EQ(read.why.empty(), c.valid);
        EXPECT_EQ(read.isThis, c.isThis);
        EXPECT_EQ(read.device.has_value(), c.valid && !c.isThis);
        const std::optional<PciId> like = read.isThis ? read.thisLike : read.device ? read.device->like : std::nullopt;
        EXPECT_EQ(like ? FormatPciId(*like) : std::string(), c.like);
    }
    const DeviceArgument read = ReadDeviceArgument("PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA&REV_A1");
    ASSERT_TRUE(read.device);
    EXPECT_EQ(read.device->offeredBy.size(), 4u);
}

}  // namespace

namespace {

TEST(NamedDevice, AdaptersWithoutAPciIdArePassedOverWithTheirReason)
{
    const std::vector<platform::DisplayAdapter> adapters = {
        {"Wine Adapter", {"PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_00", "PCI\\VEN_0000&DEV_0000"}, {}},
        {"Laptop GPU",
         {"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA&REV_A1", "PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA"},
         {"PCI\\VEN_10DE&DEV_1C8D&REV_A1", "PCI\\VEN_10DE&DEV_1C8D", "PCI\\VEN_10DE&CC_030000", "PCI\\CC_0300"}},
        {"", {}, {}},
    };
    const AdapterDevices read = DevicesOfAdapters(adapters, std::nullopt);
    ASSERT_EQ(read.devices.size(), 1u);
    EXPECT_EQ(read.devices[0].name, "Laptop GPU (PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA&REV_A1)");
    EXPECT_EQ(FormatPciId(read.devices[0].id), "PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA&REV_A1");
    // Every id it reports offers it, the class code too.
    const auto& offered = read.devices[0].offeredBy;
    EXPECT_NE(std::find(offered.begin(), offered.end(), "pci\\cc_0300"), offered.end());
    EXPECT_NE(std::find(offered.begin(), offered.end(), "pci\\ven_10de&dev_1c8d"), offered.end());
    ASSERT_EQ(read.passedOver.size(), 2u);
    EXPECT_EQ(read.passedOver[0].name, "Wine Adapter");
    EXPECT_NE(read.passedOver[0].why.find("PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_00"), std::string::npos);
    EXPECT_EQ(read.passedOver[1].why, "it reports no hardware id");
}

}  // namespace
}  // namespace device_decision_test
