// Dropped items, read from a real drop handle: each existing folder is one job followed by its
// message before the next item is read; files, wildcards, over-long paths, drive roots and
// missing paths are passed over without a word; the drop goes on to the default processing and
// its handle is released.
#include "rewriter/report/Messages.h"
#include "rewriter/tables/RewriteConstants.h"
#include "shell/TessalyApp.h"
#include "shell/TessalyDlg.h"
#include "tests/shell/Steps.h"
#include "tests/support/ReferenceRewrite.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ToolkitRecorders.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace drop_files_test {
namespace {

using testfiles::FileHolds;
using testfiles::ReadFile;
using testfiles::TempDir;
using testfiles::WriteFile;

// A file of the classic kind, which every rule rewrites.
const std::string kInf = "[Version]\r\nSignature=\"$Windows NT$\"\r\n[NVIDIA.Mfg]\r\n";
const testfiles::DataFiles kData{std::string("mfg line\r\n"), std::string("crs line\r\n"), std::string("strings line\r\n")};

// A drop handle as the system hands it over: DROPFILES followed by the ANSI paths, each
// terminated, and one more terminator.
HDROP MakeDrop(const std::vector<std::string>& paths)
{
    size_t size = sizeof(DROPFILES) + 1;
    for (const std::string& p : paths) size += p.size() + 1;
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* header = static_cast<DROPFILES*>(::GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = FALSE;
    char* out = reinterpret_cast<char*>(header) + sizeof(DROPFILES);
    for (const std::string& p : paths) {
        std::copy(p.begin(), p.end(), out);
        out += p.size() + 1;
    }
    ::GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

bool Rewritten(const std::string& infPath)
{
    const auto bytes = ReadFile(infPath);
    return bytes && bytes->compare(0, kSignature.size(), kSignature) == 0;
}

class DropFiles : public ::testing::Test {
protected:
    DropFiles()
    {
        m_shown.whileShown = [this](const MessageBoxRequest&) {
            m_seenMeanwhile.push_back(m_whileShown ? m_whileShown() : std::string());
        };
    }

    // A folder with one INF file; returns the folder.
    std::string Package(const std::string& name)
    {
        WriteFile(m_work / (name + "/sub/a.inf"), kInf);
        return m_work / name;
    }
    std::string Inf(const std::string& name) const { return m_work / (name + "/sub/a.inf"); }

    // Drops paths on a main window that has no window of its own (the handler needs none).
    void Drop(const std::vector<std::string>& paths)
    {
        CTessalyDlg dlg;
        LRESULT result = 0;
        EXPECT_TRUE(dlg.OnWndMsg(WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(paths)), 0, &result));
    }

    std::vector<std::string> Texts() const { return m_shown.Texts(); }

    testfiles::ProgramFolder m_program{kData};
    TempDir m_work;
    // What the user saw, and what the test looked at while each message was up.
    testfiles::MessageBoxRecorder m_shown;
    std::vector<std::string> m_seenMeanwhile;
    std::function<std::string()> m_whileShown;
};

const std::string kDone(kMsgCompleted);
// The completion message of a job that rewrote n files and found none rewritten already nor
// left any as it was: the counts below the message.
std::string Done(int n)
{
    return kDone + "\n" + std::string(kMsgRewrittenCount) + std::to_string(n) + std::string(kMsgFilesUnit);
}
const std::string kNotFound(kMsgNoInfFound);
const std::string kFailed(kMsgRewriteFailed);

TEST_F(DropFiles, OneFileDoesNothing)
{
    const std::string folder = Package("pkg");
    Drop({Inf("pkg")});
    EXPECT_TRUE(m_shown.boxes.empty());
    EXPECT_PRED_FORMAT2(FileHolds, Inf("pkg"), kInf);
    (void)folder;
}

TEST_F(DropFiles, OneFolderIsOneJobAndOneCompletionMessage)
{
    const std::string folder = Package("pkg");
    m_whileShown = [&] { return Rewritten(Inf("pkg")) ? "rewritten" : "untouched"; };
    Drop({folder});
    ASSERT_EQ(Texts(), std::vector<std::string>{Done(1)});
    EXPECT_EQ(m_seenMeanwhile[0], "rewritten");
    EXPECT_EQ(m_shown.boxes[0].caption, "tessaly_shell_tests");
    EXPECT_EQ(m_shown.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
}

TEST_F(DropFiles, TwoFoldersAreJobMessageJobMessageInOrder)
{
    const std::string first = Package("first");
    const std::string second = Package("second");
    m_whileShown = [&] {
        return std::string(Rewritten(Inf("first")) ? "first " : "") + (Rewritten(Inf("second")) ? "second" : "");
    };
    Drop({first, second});
    ASSERT_EQ(Texts(), (std::vector<std::string>{Done(1), Done(1)}));
    // The second job starts only once the first message is closed.
    EXPECT_EQ(m_seenMeanwhile[0], "first ");
    EXPECT_EQ(m_seenMeanwhile[1], "first second");
}

TEST_F(DropFiles, AFolderBetweenTwoFilesIsTheOnlyJob)
{
    WriteFile(m_work / "note.txt", "x");
    const std::string folder = Package("pkg");
    Drop({m_work / "note.txt", folder, Inf("pkg")});
    EXPECT_EQ(Texts(), std::vector<std::string>{Done(1)});
    EXPECT_TRUE(Rewritten(Inf("pkg")));
}

TEST_F(DropFiles, AFailedJobDoesNotStopTheNextFolder)
{
    // A folder named like an INF file cannot be read as one: the first job fails.
    WriteFile(m_work / "bad/x.inf/inner.txt", "x");
    const std::string second = Package("good");
    m_whileShown = [&] { return Rewritten(Inf("good")) ? "good rewritten" : "good untouched"; };
    Drop({m_work / "bad", second});
    const auto texts = Texts();
    ASSERT_EQ(texts.size(), 2u);
    // The failure message, with the entry at which the job stopped below it.
    EXPECT_EQ(texts[0].substr(0, kFailed.size() + 1), kFailed + "\n");
    EXPECT_NE(texts[0].find(m_work / "bad/x.inf"), std::string::npos) << texts[0];
    EXPECT_EQ(texts[1], Done(1));
    EXPECT_EQ(m_seenMeanwhile[0], "good untouched");
}

TEST_F(DropFiles, FolderWithoutInfFilesShowsOnlyTheNotFoundMessage)
{
    WriteFile(m_work / "empty/readme.txt", "x");
    Drop({m_work / "empty"});
    EXPECT_EQ(Texts(), std::vector<std::string>{kNotFound});
}

struct PassedOverCase {
    const char* name;
    std::string relative;  // dropped as the work folder + "\\" + this
};

void PrintTo(const PassedOverCase& c, std::ostream* os)
{
    *os << c.name;
}

class DropPassedOver : public DropFiles, public ::testing::WithParamInterface<PassedOverCase> {};

// Each of these would name the package folder to a search, or does not exist: none may start a
// job (the package would then be rewritten) and none shows a message.
TEST_P(DropPassedOver, WithoutAJobOrAMessage)
{
    Package("pkg");
    Drop({m_work / GetParam().relative});
    EXPECT_TRUE(m_shown.boxes.empty());
    EXPECT_PRED_FORMAT2(FileHolds, Inf("pkg"), kInf);
}

INSTANTIATE_TEST_SUITE_P(Table, DropPassedOver,
                         ::testing::Values(PassedOverCase{"QuestionMark", "pk?"}, PassedOverCase{"Star", "pk*"},
                                           PassedOverCase{"StarInTheMiddle", "p*g"},
                                           PassedOverCase{"Missing", "missing"},
                                           PassedOverCase{"TrailingBackslash", "pkg\\"}),
                         [](const ::testing::TestParamInfo<PassedOverCase>& info) { return std::string(info.param.name); });

// The settings file beside the program chooses the mode of each job: a package of the current
// kind gets the lines of mfg.dat after its models section only in models mode.
TEST_F(DropFiles, SettingsFileBesideTheProgramChoosesTheRuleOfEachJob)
{
    // A file of the current kind, and one that no rule but the classic one takes.
    const std::string current = "[Version]\r\n[Manufacturer]\r\n%N% = NV, NTamd64\r\n[NV.NTamd64]\r\nd\r\n";
    const std::string plain = "[Version]\r\nx\r\n";
    const std::string signature = std::string(kSignature) + " Version 0.00\r\n";
    const std::string byModels = signature + "[Version]\r\n[Manufacturer]\r\n%N% = NV, NTamd64\r\n[NV.NTamd64]\r\nmfg line\r\nd\r\n";
    struct Expected {
        std::string current;
        std::string plain;
        int rewritten;
        bool plainLeft;  // and named below the message with its reason
    };
    // auto: the current file by the models rule (mfg.dat names no install section, so it fits),
    // the plain one left as it was.
    const Expected automatic{byModels, plain, 1, true};
    const Expected classic{signature + current, signature + plain, 2, false};
    const Expected models{byModels, signature + plain, 2, false};
    struct Case {
        const char* name;
        std::optional<std::string> ini;  // TESSALY.ini beside the program; nullopt: none
        const Expected& expected;
    };
    const Case cases[] = {
        {"NoFile", std::nullopt, automatic},
        {"RuleAuto", "[Options]\r\nRule=auto\r\n", automatic},
        {"RuleClassic", "[Options]\r\nRule=classic\r\n", classic},
        {"RuleModels", "; settings\r\n[Options]\r\nRule=models\r\n", models},
        {"NamesInAnotherCase", "[options]\r\nrule = CLASSIC\r\n", classic},
        {"UnknownRule", "[Options]\r\nRule=fast\r\n", automatic},
        {"ModelsOff", "[Options]\r\nModels=0\r\n", automatic},
        {"ModelsOn", "[Options]\r\nModels=1\r\n", models},
        {"RuleBeforeModels", "[Options]\r\nRule=classic\r\nModels=1\r\n", classic},
        {"ModelsWithUnknownRule", "[Options]\r\nRule=x\r\nModels=1\r\n", models},
        {"OtherSection", "[Other]\r\nRule=classic\r\n", automatic},
        // The same program, its file changed between two jobs: each job reads it anew.
        {"RuleClassicAgain", "[Options]\r\nRule=classic\r\n", classic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_program.SetDataFile("TESSALY.ini", c.ini);
        WriteFile(m_work / (std::string(c.name) + "/a.inf"), current);
        WriteFile(m_work / (std::string(c.name) + "/b.inf"), plain);
        Drop({m_work / c.name});
        const std::string left = "\n" + std::string(kMsgLeftCount) + "1" + std::string(kMsgFilesUnit) + "\n  " +
                                 (m_work / (std::string(c.name) + "/b.inf")) + ": " + std::string(kMsgLeftNoPlace);
        EXPECT_EQ(Texts(), std::vector<std::string>{Done(c.expected.rewritten) + (c.expected.plainLeft ? left : "")});
        m_shown.boxes.clear();
        m_seenMeanwhile.clear();
        EXPECT_PRED_FORMAT2(FileHolds, m_work / (std::string(c.name) + "/a.inf"), c.expected.current);
        EXPECT_PRED_FORMAT2(FileHolds, m_work / (std::string(c.name) + "/b.inf"), c.expected.plain);
    }
}

// With devices in the settings file's [Devices], the devices are the whole instruction: each
// goes into the models sections that list its chip, and the completion box gives one line per
// device; a commented-out entry names none.
TEST_F(DropFiles, DevicesOfTheSettingsFileAreTheWholeInstruction)
{
    const std::string display = "[Manufacturer]\r\n%N% = NV, NTamd64\r\n[NV.NTamd64]\r\n"
                                "%NV.1C8D.3F9B.17AA% = S1, PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3F9B17AA\r\n"
                                "[Strings]\r\nNV.1C8D.3F9B.17AA = \"GX\"\r\n";
    const std::string signature = std::string(kSignature) + " Version 0.00\r\n";
    const std::string added = signature + "[Manufacturer]\r\n%N% = NV, NTamd64\r\n[NV.NTamd64]\r\n"
                              "%NV.1C8D.39D1.17AA% = S1, PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA\r\n"
                              "%NV.1C8D.3F9B.17AA% = S1, PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3F9B17AA\r\n"
                              "[Strings]\r\nNV.1C8D.39D1.17AA = \"GX\"\r\nNV.1C8D.3F9B.17AA = \"GX\"\r\n";
    // mfg.dat would go in under any rule: with devices named it is not read.
    m_program.SetDataFile("mfg.dat", "%X% = S1, PCI\\VEN_10DE&DEV_2000\r\n");
    m_program.SetDataFile("TESSALY.ini", "[Options]\r\nRule=classic\r\n[Devices]\r\n; a comment\r\n"
                                         "PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA\r\n");
    WriteFile(m_work / "pkg/a.inf", display);
    Drop({m_work / "pkg"});
    // The device's line comes right below the first line, before the lines of what the job did.
    const auto startsWith = [&](const std::string& start) {
        const std::vector<std::string> texts = Texts();
        return texts.size() == 1 && texts[0].rfind(start, 0) == 0;
    };
    EXPECT_TRUE(startsWith(kDone + "\nPCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA: 1" + std::string(kMsgDeviceAdded) + "\n"))
        << testfiles::Visible(Texts().empty() ? std::string() : Texts()[0]);
    EXPECT_PRED_FORMAT2(FileHolds, m_work / "pkg/a.inf", added);
    m_shown.boxes.clear();

    // Once more: it is offered now.
    Drop({m_work / "pkg"});
    EXPECT_TRUE(startsWith(kDone + "\nPCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA: " + std::string(kMsgDeviceOffered) + "\n"))
        << testfiles::Visible(Texts().empty() ? std::string() : Texts()[0]);
    EXPECT_PRED_FORMAT2(FileHolds, m_work / "pkg/a.inf", added);
    m_shown.boxes.clear();

    // Only a commented-out entry, as the file ships: the rule of Rule= (here the classic one).
    m_program.SetDataFile("TESSALY.ini", "[Options]\r\nRule=classic\r\n[Devices]\r\n;this\r\n");
    WriteFile(m_work / "other/a.inf", display);
    Drop({m_work / "other"});
    EXPECT_PRED_FORMAT2(FileHolds, m_work / "other/a.inf", signature + display);
}

// A failure's message names the entry at which the job stopped and why, below the message.
TEST_F(DropFiles, FailureMessageTellsTheEntryAndTheReason)
{
    m_program.SetDataFile("mfg.dat", "%D% = Section099, PCI\\VEN_1\r\n");
    const std::string current = "[Manufacturer]\r\n%N% = NV, NTamd64\r\n[NV.NTamd64]\r\nd\r\n";
    WriteFile(m_work / "pkg/a.inf", current);
    Drop({m_work / "pkg"});
    const std::string mfg = m_program.Path() + "\\mfg.dat";
    EXPECT_EQ(Texts(), std::vector<std::string>{kFailed + "\n" + mfg + ": no INF file has every install section that it names\n" +
                                                (m_work / "pkg/a.inf") + ": Section099"});
    EXPECT_PRED_FORMAT2(FileHolds, m_work / "pkg/a.inf", current);
}

std::wstring Wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

TEST_F(DropFiles, FolderPathOf260CharactersOrMoreIsPassedOver)
{
    // Made through the wide calls, which take long paths; the drop hands over the ANSI path.
    std::string folder = m_work.Path();
    std::vector<std::string> made;
    while (folder.size() < 262) {
        folder += "\\" + std::string(40, 'd');
        ASSERT_TRUE(::CreateDirectoryW(Wide("\\\\?\\" + folder).c_str(), nullptr)) << folder;
        made.push_back(folder);
    }
    const std::string inf = folder + "\\a.inf";
    HANDLE file = ::CreateFileW(Wide("\\\\?\\" + inf).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(file, kInf.data(), static_cast<DWORD>(kInf.size()), &written, nullptr);
    ::CloseHandle(file);

    Drop({folder});
    EXPECT_TRUE(m_shown.boxes.empty());
    EXPECT_GE(folder.size(), 260u);

    std::string start(kInf.size() + 16, '\0');
    file = ::CreateFileW(Wide("\\\\?\\" + inf).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD read = 0;
    ::ReadFile(file, start.data(), static_cast<DWORD>(start.size()), &read, nullptr);
    ::CloseHandle(file);
    start.resize(read);
    EXPECT_EQ(start, kInf);

    ::DeleteFileW(Wide("\\\\?\\" + inf).c_str());
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::RemoveDirectoryW(Wide("\\\\?\\" + *it).c_str());
}

TEST_F(DropFiles, DriveRootIsPassedOver)
{
    // Drive T: of the test prefix is a folder of the test run's own (tests/support/gui-run);
    // a package in its root would be rewritten by a job there.
    ASSERT_NE(::GetFileAttributesA("T:\\"), INVALID_FILE_ATTRIBUTES) << "the test prefix has no drive T:";
    WriteFile("T:\\sub\\a.inf", kInf);
    Drop({"T:\\"});
    EXPECT_TRUE(m_shown.boxes.empty());
    EXPECT_PRED_FORMAT2(FileHolds, "T:\\sub\\a.inf", kInf);
    ::DeleteFileA("T:\\sub\\a.inf");
    ::RemoveDirectoryA("T:\\sub");
}

// The main window with its window: the drop message goes on to the default processing after
// the last item, and the drop handle is released.
class CDropWindow : public CTessalyDlg {
public:
    std::vector<std::string>* events = nullptr;

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_DROPFILES && events != nullptr) events->push_back("default processing");
        return CTessalyDlg::DefWindowProc(message, wParam, lParam);
    }
};

TEST_F(DropFiles, OnTheWindowTheDropGoesOnToTheDefaultProcessingAndIsReleased)
{
    const std::string first = Package("first");
    const std::string second = Package("second");
    std::vector<std::string> events;
    m_whileShown = [&] {
        events.push_back("message");
        return std::string();
    };
    CDropWindow dlg;
    dlg.events = &events;
    theApp.m_pMainWnd = &dlg;
    HDROP drop = MakeDrop({first, second});
    Steps steps;
    steps.Then("open", [&] { return dlg.m_hWnd != nullptr && ::IsWindowVisible(dlg.m_hWnd); });
    steps.Then("drop", [&] { return ::PostMessageA(dlg.m_hWnd, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0) != FALSE; });
    steps.Then("exit", [&] {
        return events.size() == 3 && ::PostMessageA(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0) != FALSE;
    });
    steps.Start();
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    theApp.m_pMainWnd = nullptr;
    EXPECT_EQ(events, (std::vector<std::string>{"message", "message", "default processing"}));
    EXPECT_EQ(::GlobalSize(drop), 0u) << "the drop handle is still allocated";
    EXPECT_TRUE(Rewritten(Inf("first")));
    EXPECT_TRUE(Rewritten(Inf("second")));
}

}  // namespace
}  // namespace drop_files_test
