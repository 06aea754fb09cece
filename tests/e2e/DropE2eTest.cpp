// Real drag and drop onto the real TESSALY.exe: an X client of ours drags folders onto the
// Wine window, Wine turns that into WM_DROPFILES, and the files on disk and the message boxes
// show what the program did.
#include "tests/e2e/Driver.h"
#include "tests/support/Process.h"
#include "tests/support/ReferenceRewrite.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace e2e {
namespace {

using testfiles::FileHolds;

// The completion message of a drop that rewrote n files, none of them rewritten already nor
// left as it was.
std::wstring Done(int n)
{
    return kCompleted + L"\n書き換えた INF ファイル: " + std::to_wstring(n) + L" 個";
}

// The lines of a message box's text.
std::vector<std::wstring> LinesOf(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

bool EndsWith(const std::wstring& text, const std::wstring& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class E2eDrop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_program.Started());
        m_main = m_program.MainWindow();
        ASSERT_NE(m_main, nullptr);
    }

    // The next message box: its text, once it is up; closed with OK after check ran.
    std::wstring NextMessage(const std::function<void()>& check = {})
    {
        HWND box = m_program.WaitForDialog(20s);
        if (box == nullptr) return L"(no message)";
        const MessageBoxView view = ReadMessageBox(box);
        EXPECT_EQ(view.caption, L"TESSALY");
        EXPECT_EQ(view.owner, m_main);
        if (check) check();
        CloseMessageBox(box);
        EXPECT_TRUE(WaitFor([&] { return !::IsWindow(box); }));
        return view.text;
    }

    // After the last message of a drop is closed: the rest of its handling is over once the
    // window's thread takes its next message, and no other message is up.
    void ExpectNoMoreMessages()
    {
        EXPECT_TRUE(RoundTrip(m_main));
        EXPECT_TRUE(m_program.OtherDialogs().empty());
        EXPECT_TRUE(::IsWindowEnabled(m_main));
        EXPECT_TRUE(m_program.Running());
    }

    Program m_program{"TESSALY.exe", kData};
    HWND m_main = nullptr;
    testfiles::TempDir m_work;
};

TEST_F(E2eDrop, OneFolderIsRewrittenAndCompleted)
{
    testfiles::WriteFile(m_work / "pkg/Display/NV4.INF", kInf);
    ASSERT_EQ(DropOn(m_main, {m_work / "pkg"}), "finished");
    EXPECT_EQ(NextMessage(), Done(1));
    EXPECT_PRED_FORMAT2(FileHolds, m_work / "pkg/Display/nv4.inf", testfiles::ExpectedAfterJob(kInf, kData));
    EXPECT_EQ(testfiles::ListTree(m_work / "pkg"), std::vector<std::string>{hostfiles::AfterLowering("Display/NV4.INF")});
    ExpectNoMoreMessages();
}

TEST_F(E2eDrop, TwoFoldersAreTwoJobsEachWithItsMessage)
{
    testfiles::WriteFile(m_work / "first/a.inf", kInf);
    testfiles::WriteFile(m_work / "second/b.inf", kInf);
    const std::string expected = testfiles::ExpectedAfterJob(kInf, kData);
    ASSERT_EQ(DropOn(m_main, {m_work / "first", m_work / "second"}), "finished");
    EXPECT_EQ(NextMessage([&] {
                  // While the first message is up the second folder waits.
                  EXPECT_PRED_FORMAT2(FileHolds, m_work / "first/a.inf", expected);
                  EXPECT_PRED_FORMAT2(FileHolds, m_work / "second/b.inf", kInf);
              }),
              Done(1));
    EXPECT_EQ(NextMessage(), Done(1));
    EXPECT_PRED_FORMAT2(FileHolds, m_work / "second/b.inf", expected);
    ExpectNoMoreMessages();
}

TEST_F(E2eDrop, FolderWithAJapaneseNameIsRewritten)
{
    // ドライバ表 in code page 932; 表 (95 5C) ends in the code of a backslash.
    const std::string folder = m_work / "\x83\x68\x83\x89\x83\x43\x83\x6f\x95\x5c";
    testfiles::WriteFile(folder + "\\SETUP.INF", kInf);
    ASSERT_EQ(DropOn(m_main, {folder}), "finished");
    EXPECT_EQ(NextMessage(), Done(1));
    EXPECT_PRED_FORMAT2(FileHolds, folder + "\\setup.inf", testfiles::ExpectedAfterJob(kInf, kData));
    ExpectNoMoreMessages();
}

TEST_F(E2eDrop, AFileAloneDoesNothing)
{
    testfiles::WriteFile(m_work / "pkg/a.inf", kInf);
    ASSERT_EQ(DropOn(m_main, {m_work / "pkg/a.inf"}), "finished");
    // The drop waits in the window's queue as a posted message, and a sent message would pass
    // it: an About command posted behind it opens its box once the drop has been handled, and
    // that box is the only one.
    ::PostMessageW(m_main, WM_SYSCOMMAND, 0x0010, 0);
    HWND about = m_program.WaitForDialog();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(m_program.OtherDialogs(), std::vector<HWND>{about});
    ::PostMessageW(about, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(about); }));
    ExpectNoMoreMessages();
    EXPECT_PRED_FORMAT2(FileHolds, m_work / "pkg/a.inf", kInf);
}

// A session as a person has it: data files beside the program, a package with upper-case INF
// names in nested folders, dropped twice (the second time changes nothing), then Exit.
TEST_F(E2eDrop, WholeSession)
{
    const std::vector<std::pair<std::string, std::string>> package = {
        {"Driver/Win2K/Display/NV4_DISP.INF", "nv4_disp.inf"},
        {"Driver/WinXP/OEMSETUP.INF", "oemsetup.inf"},
        {"Driver/WinXP/Extra/Mixed.Inf", "mixed.inf"},
    };
    for (const auto& [name, lower] : package) testfiles::WriteFile(m_work / name, kInf);
    testfiles::WriteFile(m_work / "Driver/readme.txt", "not an INF file\r\n");
    const std::string expected = testfiles::ExpectedAfterJob(kInf, kData);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("drop " + std::to_string(round));
        ASSERT_EQ(DropOn(m_main, {m_work / "Driver"}), "finished");
        // The second drop says plainly that it changed nothing.
        EXPECT_EQ(NextMessage(), round == 1 ? Done(3) : kCompleted + L"\nINF ファイルはどれも書き換え済みのため、何も変更していません: 3 個");
        for (const auto& [name, lower] : package) {
            const std::string folder = name.substr(0, name.rfind('/') + 1);
            EXPECT_PRED_FORMAT2(FileHolds, m_work / (folder + lower), expected);
        }
        EXPECT_PRED_FORMAT2(FileHolds, m_work / "Driver/readme.txt", "not an INF file\r\n");
        EXPECT_EQ(testfiles::ListTree(m_work / "Driver"),
                  (std::vector<std::string>{hostfiles::AfterLowering("Win2K/Display/NV4_DISP.INF"),
                                            hostfiles::AfterLowering("WinXP/Extra/Mixed.Inf"),
                                            hostfiles::AfterLowering("WinXP/OEMSETUP.INF"), "readme.txt"}));
    }
    ClickButton(::GetDlgItem(m_main, IDCANCEL));
    EXPECT_TRUE(m_program.WaitForExit());
}

// The settings file that ships beside the program, TESSALY.ini: as shipped (Rule=auto) and
// without it each file the rule that fits it (here the models rule), with Rule=classic the
// classic rewrite. Read anew for each drop.
TEST_F(E2eDrop, SettingsFileChoosesTheModelsRules)
{
    const std::string current =
        "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n%NVIDIA% = NVIDIA, NTamd64.10.0\r\n"
        "[NVIDIA.NTamd64.10.0]\r\n%DEV% = Sec, PCI\\VEN_10DE&DEV_0001\r\n[Sec]\r\nHKR,,Modes,,\"640x480 800x600\"\r\n"
        "[nv_ClearRegistrySwitches]\r\nHKR,,A,0\r\n[Strings]\r\nNVIDIA=\"NVIDIA\"\r\n";
    const std::string byModels =
        "; Rewrite by \"TESSALY\" http://tessaly.example.org/ Version 0.00\r\n"
        "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n%NVIDIA% = NVIDIA, NTamd64.10.0\r\n"
        "[NVIDIA.NTamd64.10.0]\r\nmfg 1\r\nmfg 2\r\n%DEV% = Sec, PCI\\VEN_10DE&DEV_0001\r\n[Sec]\r\n"
        "HKR,,Modes,,\"1400x1050 640x480 800x600\"\r\n[nv_ClearRegistrySwitches]\r\ncrs 1\r\nHKR,,A,0\r\n[Strings]\r\n"
        "str 1\r\nNVIDIA=\"NVIDIA\"\r\n";
    const std::string classic = testfiles::ExpectedAfterJob(current, kData);

    const auto shipped = testfiles::ReadFile(testfiles::HostPath(TESSALY_SHIPPED_INI));
    ASSERT_TRUE(shipped);
    const std::string automatic = "\r\nRule=auto\r\n";
    ASSERT_NE(shipped->find(automatic), std::string::npos);
    std::string classicIni = *shipped;
    classicIni.replace(classicIni.find(automatic), automatic.size(), "\r\nRule=classic\r\n");

    struct Case {
        const char* name;
        std::optional<std::string> ini;
        const std::string& expected;
    };
    const Case cases[] = {{"none", std::nullopt, byModels}, {"shipped", *shipped, byModels}, {"classic", classicIni, classic}};
    const std::string ini = m_program.Folder() + "\\TESSALY.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ini) {
            testfiles::WriteFile(ini, *c.ini);
        } else {
            ::DeleteFileA(ini.c_str());
        }
        testfiles::WriteFile(m_work / (std::string(c.name) + "/Display/NVAMI.INF"), current);
        ASSERT_EQ(DropOn(m_main, {m_work / c.name}), "finished");
        EXPECT_EQ(NextMessage(), Done(1));
        EXPECT_PRED_FORMAT2(FileHolds, m_work / (std::string(c.name) + "/Display/nvami.inf"), c.expected);
    }
    ExpectNoMoreMessages();
}

// The completion message says below its first line what the job did: the counts, each file left
// as it was with its reason, the absent data files, a data file's line that reads as UTF-8
// where the code page is 932, and the signature that no longer covers a rewritten file.
TEST_F(E2eDrop, TheMessageTellsWhatHappened)
{
    const std::string program = m_program.Folder();
    ::DeleteFileA((program + "\\CRS.dat").c_str());
    testfiles::WriteFile(program + "\\Strings.dat", "\xE8\xA1\xA8 = \"x\"\r\n");  // 表 in UTF-8, unmarked
    testfiles::WriteFile(m_work / "pkg/Display/nv.inf", "[Version]\r\nCatalogFile=nv.cat\r\n" + kInf);
    testfiles::WriteFile(m_work / "pkg/Display/nv.cat", "catalog");
    testfiles::WriteFile(m_work / "pkg/Display/old.inf", testfiles::ExpectedAfterJob(kInf, kData));
    testfiles::WriteFile(m_work / "pkg/Usb/usb.inf", "[Version]\r\nClass=USB\r\n");
    ASSERT_EQ(DropOn(m_main, {m_work / "pkg"}), "finished");
    const std::vector<std::wstring> lines = LinesOf(NextMessage());
    ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], kCompleted);
    EXPECT_EQ(lines[1], L"書き換えた INF ファイル: 1 個、書き換え済みのもの: 1 個");
    EXPECT_EQ(lines[2], L"そのままにした INF ファイル: 1 個");
    EXPECT_TRUE(EndsWith(lines[3], L"\\Usb\\usb.inf: [NVIDIA.Mfg] がなく、[Manufacturer] もモデルのセクションを挙げていません"))
        << ::testing::PrintToString(lines[3]);
    EXPECT_EQ(lines[4], L"見つからなかったデータファイル（何も挿入していません）: CRS.dat");
    EXPECT_TRUE(EndsWith(lines[5], L"\\Strings.dat（1 行目） この行は BOM のない UTF-8 のようです。ANSI か、BOM 付きの UTF-8 で保存してください。"))
        << ::testing::PrintToString(lines[5]);
    EXPECT_EQ(lines[6], L"カタログの署名と合わなくなった INF ファイル: 1 個。インストールするには、パッケージに署名し直すか、"
                        L"ドライバー署名の強制を無効にして Windows を起動してください");
    ExpectNoMoreMessages();
}

// Without mfg.dat beside the program the default rule writes nothing, and the failure message
// says where it looked for it and what to do.
TEST_F(E2eDrop, WithoutMfgDatNothingIsWritten)
{
    ::DeleteFileA((m_program.Folder() + "\\mfg.dat").c_str());
    testfiles::WriteFile(m_work / "pkg/Display/nv.inf", kInf);
    ASSERT_EQ(DropOn(m_main, {m_work / "pkg"}), "finished");
    const std::vector<std::wstring> lines = LinesOf(NextMessage());
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], kFailed);
    EXPECT_TRUE(EndsWith(lines[1], L"\\mfg.dat")) << ::testing::PrintToString(lines[1]);
    EXPECT_EQ(lines[2], L"このデータファイルが見つからず、挿入する行がないため、何も書き換えませんでした。mfg.dat などのデータ"
                        L"ファイルは TESSALY.exe と同じフォルダに置いてください。");
    EXPECT_PRED_FORMAT2(FileHolds, m_work / "pkg/Display/nv.inf", kInf);
    ExpectNoMoreMessages();
}

TEST_F(E2eDrop, FolderWithoutInfFilesShowsTheNotFoundMessage)
{
    testfiles::WriteFile(m_work / "empty/readme.txt", "x");
    ASSERT_EQ(DropOn(m_main, {m_work / "empty"}), "finished");
    EXPECT_EQ(NextMessage(), kNotFound);
    ExpectNoMoreMessages();
}

}  // namespace
}  // namespace e2e
