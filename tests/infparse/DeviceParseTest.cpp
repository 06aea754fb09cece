// Named devices proven on what the system's INF parser reads (setupapi, here Wine's), over the
// hand-written package of tests/data/packages/devices: the real tessaly-cli with --device, every
// INF file read before and after for the machines its models sections serve.
//   (a) Display.Driver/acdsk.inf: two decorated models sections that give the same devices
//       differently named install sections, several subsystem lines per chip;
//   (b) Notebook/acnb.inf: one install section per models section;
//   (c) OEM/acoem.inf: one chip's lines name several install sections;
//   (d) a chip of (a) that a generic VEN&DEV line offers;
//   (e) HDAudio/achda.inf beside them.
#include "tests/cli/Json.h"
#include "tests/infparse/InfOffer.h"
#include "tests/infparse/InfText.h"
#include "tests/support/Process.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cwctype>
#include <iostream>
#include <set>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace device_parse_test {
namespace {

using testfiles::TempDir;

std::wstring Wide(const std::string& text)
{
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string SourcePath(const std::string& relative) { return testfiles::Join(testfiles::HostPath(TESSALY_SOURCE_DIR), relative); }

const std::string kPackage = "tests/data/packages/devices/";

infparse::TargetMachine Machine(unsigned build)
{
    infparse::TargetMachine machine;
    machine.build = build;
    return machine;
}
// Windows 10 22H2 takes the ...14310 sections, Windows 10 1511 the .10.0 ones.
const infparse::TargetMachine kNew = Machine(19045);
const infparse::TargetMachine kOld = Machine(10586);

// The package copied below a temporary folder, tessaly-cli beside the package's data files
// (which any other rule would insert: with devices named they are not read).
class DevicePackage {
public:
    DevicePackage()
        : m_before(testfiles::Tree(SourcePath(kPackage + "before"))),
          m_cli(testfiles::ReadDataFiles(SourcePath(kPackage + "program")), TESSALY_CLI_EXE, "tessaly-cli.exe")
    {
        for (const auto& [relative, bytes] : m_before) {
            if (relative.back() == '/')
                testfiles::MakeDirs(m_root / ("package/" + relative));
            else
                testfiles::WriteFile(m_root / ("package/" + relative), bytes);
        }
    }
    std::string Folder() const { return m_root / "package"; }
    std::string Before(const std::string& relative) const { return SourcePath(kPackage + "before/" + relative); }
    std::string After(const std::string& relative) const { return m_root / ("package/" + relative); }
    testfiles::ProcessResult Run(std::vector<std::string> options) const
    {
        options.push_back(Folder());
        return testfiles::RunProcess(m_cli.Program(), options);
    }
    // The entries whose bytes changed (or that came or went).
    std::vector<std::string> Changed() const { return testfiles::ChangedEntries(m_before, testfiles::Tree(Folder())); }

private:
    TempDir m_root;
    std::map<std::string, std::string> m_before;
    testfiles::ProgramFolder m_cli;
};

json::Value JsonOf(const testfiles::ProcessResult& run)
{
    return json::DocumentOf(run.out, run.err);
}

const std::string kDisplay = "Display.Driver/acdsk.inf";
const std::string kNotebook = "Notebook/acnb.inf";
const std::string kOem = "OEM/acoem.inf";
const std::string kAudio = "HDAudio/achda.inf";

// What the parser must read for a named device in one file on one machine.
struct Offered {
    std::string file;
    std::wstring id;
    const infparse::TargetMachine* machine;
    std::wstring modelsSection;
    std::wstring installSection;
    std::wstring description;
};

// The original file offers none of the id; the rewritten one offers it once, in the models
// section the machine takes, from the install section its siblings use there (present in the
// file), under a description that resolves; every other offer is as it was.
void ExpectOffered(const DevicePackage& package, const Offered& o)
{
    SCOPED_TRACE(o.file + " build " + std::to_string(o.machine->build));
    const auto original = infparse::ReadOffers(Wide(package.Before(o.file)), *o.machine);
    const auto rewritten = infparse::ReadOffers(Wide(package.After(o.file)), *o.machine);
    ASSERT_TRUE(original.opened && rewritten.opened) << infparse::Utf8(original.error + rewritten.error);
    EXPECT_TRUE(original.OffersOf(o.id).empty());
    const auto offers = rewritten.OffersOf(o.id);
    ASSERT_EQ(offers.size(), 1u) << infparse::FormatOffers(rewritten, *o.machine);
    const infparse::Offer& offer = *offers[0];
    EXPECT_EQ(offer.modelsSection, o.modelsSection);
    EXPECT_EQ(offer.installSection, o.installSection);
    EXPECT_TRUE(offer.installSectionPresent) << infparse::FormatOffer(offer);
    EXPECT_FALSE(offer.DescriptionUnresolved()) << infparse::FormatOffer(offer);
    EXPECT_EQ(infparse::Quote(offer.description), infparse::Quote(o.description));
    EXPECT_EQ(rewritten.offers.size(), original.offers.size() + 1);
    std::set<std::wstring> expected = original.HardwareIds();
    std::wstring upper = o.id;
    for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    expected.insert(upper);
    EXPECT_EQ(rewritten.HardwareIds(), expected);
    std::cout << "parser (" << o.file << ", build " << o.machine->build << "): " << infparse::FormatOffer(offer) << "\n";
}

// What the device received in each models section, as the JSON report tells it, printed for
// the record.
void PrintReceived(const json::Value& report)
{
    for (const auto& device : report["devices"].items) {
        std::cout << "device " << device["name"].text << ": " << device["verdict"].text << "\n";
        for (const auto& file : device["files"].items)
            for (const auto& section : file["sections"].items)
                std::cout << "  " << file["path"].text << " [" << section["section"].text << "]: " << section["outcome"].text
                          << (section.Has("install_section") ? " " + section["install_section"].text : std::string()) << "\n";
    }
}

const std::wstring kLaptop = L"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA";
const std::wstring kNotebookBoard = L"PCI\\VEN_10DE&DEV_2520&SUBSYS_0B001043";

std::string Narrow(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }

TEST(DeviceParse, EachModelsSectionOffersTheDeviceFromItsOwnSiblingsInstallSection)
{
    const DevicePackage package;
    const auto run = package.Run({"--json", "--device", Narrow(kLaptop), "--device", Narrow(kNotebookBoard)});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    PrintReceived(JsonOf(run));
    // (a) and (b) changed; (c), (e) and every catalog are as they were.
    EXPECT_EQ(package.Changed(), (std::vector<std::string>{kDisplay, kNotebook}));
    const Offered offered[] = {
        {kDisplay, kLaptop, &kOld, L"ACME_Devices.NTamd64.10.0", L"Section101", L"Acme GX 1050"},
        {kDisplay, kLaptop, &kNew, L"ACME_Devices.NTamd64.10.0...14310", L"Section201", L"Acme GX 1050"},
        {kNotebook, kNotebookBoard, &kOld, L"ACME_Notebook.NTamd64.10.0", L"NbOld", L"Acme GX 3060 Laptop GPU"},
        {kNotebook, kNotebookBoard, &kNew, L"ACME_Notebook.NTamd64.10.0...14310", L"NbNew", L"Acme GX 3060 Laptop GPU"},
    };
    for (const Offered& o : offered) ExpectOffered(package, o);

    // Once more: offered now, nothing is added twice.
    const auto again = package.Run({"--json", "--device", Narrow(kLaptop), "--device", Narrow(kNotebookBoard)});
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    const json::Value report = JsonOf(again);
    for (const auto& device : report["devices"].items) EXPECT_EQ(device["verdict"].text, "already_offered");
    for (const Offered& o : offered) {
        const auto rewritten = infparse::ReadOffers(Wide(package.After(o.file)), *o.machine);
        EXPECT_EQ(rewritten.OffersOf(o.id).size(), 1u);
    }
}

TEST(DeviceParse, SiblingsThatDisagreeRefuseWithoutLikeAndGoLikeIt)
{
    const std::wstring board = L"PCI\\VEN_10DE&DEV_1C20&SUBSYS_12401028";
    {
        const DevicePackage package;
        const auto run = package.Run({"--json", "--device", Narrow(board)});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_EQ(package.Changed(), std::vector<std::string>{}) << "nothing is written";
        const json::Value report = JsonOf(run);
        ASSERT_EQ(report["devices"].items.size(), 1u);
        EXPECT_EQ(report["devices"].items[0]["verdict"].text, "refused");
        const auto& sections = report["devices"].items[0]["files"].items.at(0)["sections"].items;
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections[0]["outcome"].text, "siblings_disagree");
        EXPECT_EQ(sections[0]["candidates"].items.size(), 3u);
        EXPECT_NE(run.err.find("OemSectionB (PCI\\VEN_10DE&DEV_1C20&SUBSYS_12351028"), std::string::npos) << run.err;
    }
    const DevicePackage package;
    const auto run = package.Run({"--json", "--device", Narrow(board) + "=PCI\\VEN_10DE&DEV_1C20&SUBSYS_12351028"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    PrintReceived(JsonOf(run));
    EXPECT_EQ(package.Changed(), std::vector<std::string>{kOem});
    infparse::TargetMachine machine = kNew;
    ExpectOffered(package, {kOem, board, &machine, L"OEM_Models.NTamd64", L"OemSectionB", L"OEM GX 1060 (17 inch panel)"});
}

// Nothing at all is written: a device its generic line offers already (the report names the
// line), a chip no file lists, a malformed id.
TEST(DeviceParse, AnOfferedUnlistedOrMalformedDeviceWritesNothing)
{
    const struct {
        const char* name;
        std::string device;
        int exitCode;
        const char* verdict;  // empty: a usage error, no report
    } cases[] = {
        {"GenericLine", "PCI\\VEN_10DE&DEV_1F91&SUBSYS_00011028", 0, "already_offered"},
        {"UnlistedChip", "PCI\\VEN_10DE&DEV_2484&SUBSYS_14611043", 1, "not_listed"},
        {"Malformed", "PCI\\VEN_10DE&DEV_11BO", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DevicePackage package;
        const auto run = package.Run({"--json", "--device", c.device});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_EQ(package.Changed(), std::vector<std::string>{});
        if (!*c.verdict) continue;
        const json::Value report = JsonOf(run);
        ASSERT_EQ(report["devices"].items.size(), 1u);
        const auto& device = report["devices"].items[0];
        EXPECT_EQ(device["verdict"].text, c.verdict);
        if (std::string(c.verdict) != "already_offered") continue;
        // Both models sections name the generic line; the parser reads it as the device's.
        const auto& sections = device["files"].items.at(0)["sections"].items;
        ASSERT_EQ(sections.size(), 2u);
        for (const auto& section : sections) {
            EXPECT_EQ(section["outcome"].text, "already_offered");
            EXPECT_EQ(section["basis"]["ids"].items.at(0).text, "PCI\\VEN_10DE&DEV_1F91");
        }
        const auto offers = infparse::ReadOffers(Wide(package.After(kDisplay)), kNew);
        EXPECT_EQ(offers.OffersOf(L"PCI\\VEN_10DE&DEV_1F91").size(), 1u);
    }
}

// A root-enumerated display adapter in the test's own Wine prefix, removed at the end (the
// core tests add one of the same ids as ROOT\DISPLAY\0001: named twice, it is one device).
class RootDisplayAdapter {
public:
    static constexpr const wchar_t* kKey = L"System\\CurrentControlSet\\Enum\\ROOT\\DISPLAY\\0000";
    RootDisplayAdapter()
    {
        HKEY key = nullptr;
        m_made = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
                 ERROR_SUCCESS;
        if (!m_made) return;
        Set(key, L"ClassGUID", REG_SZ, std::wstring(L"{4d36e968-e325-11ce-bfc1-08002be10318}") + L'\0');
        Set(key, L"DeviceDesc", REG_SZ, std::wstring(L"Test Notebook GPU") + L'\0');
        Set(key, L"HardwareID", REG_MULTI_SZ,
            std::wstring(L"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA&REV_A1") + L'\0' + kLaptop + L'\0' + L'\0');
        ::RegCloseKey(key);
    }
    ~RootDisplayAdapter()
    {
        if (m_made) ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey);
    }
    RootDisplayAdapter(const RootDisplayAdapter&) = delete;
    RootDisplayAdapter& operator=(const RootDisplayAdapter&) = delete;
    bool Made() const { return m_made; }

private:
    static void Set(HKEY key, const wchar_t* name, DWORD type, const std::wstring& value)
    {
        ::RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.data()),
                         static_cast<DWORD>(value.size() * sizeof(wchar_t)));
    }
    bool m_made = false;
};

// Under Wine, Wine's own adapter (PCI\VEN_0000&DEV_0000&SUBSYS_00000000&REV_00) is listed
// beside the one added: it is named and passed over. On Windows only real adapters are listed.
TEST(DeviceParse, ThisTakesThePresentDisplayAdapterAndPassesOverWinesOwn)
{
    const RootDisplayAdapter adapter;
    ASSERT_TRUE(adapter.Made());
    const DevicePackage package;
    const auto run = package.Run({"--json", "--device", "this"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const json::Value report = JsonOf(run);
    PrintReceived(report);
    ASSERT_EQ(report["devices"].items.size(), 1u);
    EXPECT_EQ(report["devices"].items[0]["id"].text, "PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA&REV_A1");
    const std::string name = report["devices"].items[0]["name"].text;
    EXPECT_NE(name.find(" GPU (PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA&REV_A1)"), std::string::npos) << name;
    const auto& passed = report["passed_over_adapters"].items;
    ASSERT_EQ(passed.size(), 1u) << run.out;
    EXPECT_EQ(passed[0]["name"].text, "Wine Adapter");
    EXPECT_NE(passed[0]["why"].text.find("PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_00"), std::string::npos);
    EXPECT_EQ(package.Changed(), std::vector<std::string>{kDisplay});
    ExpectOffered(package, {kDisplay, L"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA&REV_A1", &kNew,
                            L"ACME_Devices.NTamd64.10.0...14310", L"Section201", L"Acme GX 1050"});
}

}  // namespace
}  // namespace device_parse_test
