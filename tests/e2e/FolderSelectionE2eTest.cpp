// Naming a folder to the real TESSALY.exe: Open with the system's folder browser (picked by
// keyboard, as a person would), and the rewrite and completion message that follow.
#include "rewriter/report/Messages.h"
#include "tests/e2e/Driver.h"
#include "tests/support/ReferenceRewrite.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>

namespace e2e {
namespace {

using testfiles::FileHolds;

const std::wstring kBrowseTitle = L"フォルダを開く";

std::string DesktopFolder()
{
    char path[MAX_PATH] = {};
    ::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// A package on the desktop, so that it is a child of the browser's top item.
class DesktopPackage {
public:
    explicit DesktopPackage(const std::string& name) : m_folder(DesktopFolder() + "\\" + name)
    {
        testfiles::WriteFile(m_folder + "\\Display\\NV4.INF", kInf);
    }
    ~DesktopPackage()
    {
        ::DeleteFileA((m_folder + "\\Display\\NV4.INF").c_str());
        ::DeleteFileA((m_folder + "\\Display\\nv4.inf").c_str());
        ::RemoveDirectoryA((m_folder + "\\Display").c_str());
        ::RemoveDirectoryA(m_folder.c_str());
    }
    const std::string& Folder() const { return m_folder; }
    std::string Inf() const { return m_folder + "\\Display\\nv4.inf"; }

private:
    std::string m_folder;
};

class E2eOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_program.Started());
        m_main = m_program.MainWindow();
        ASSERT_NE(m_main, nullptr);
    }

    // Opens the browser with Enter, or with a click on Open.
    HWND OpenBrowser(bool byButton)
    {
        if (byButton) {
            ClickButton(::GetDlgItem(m_main, IDOK));
        } else {
            PressKey(m_main, VK_RETURN);
        }
        return m_program.WaitForDialog();
    }

    static bool HasText(HWND dialog, const std::wstring& text)
    {
        for (const Control& c : Controls(dialog)) {
            if (c.text == text) return true;
        }
        return false;
    }

    Program m_program{"TESSALY.exe", kData};
    HWND m_main = nullptr;
};

class E2eOpenCancel : public E2eOpen, public ::testing::WithParamInterface<bool> {};

TEST_P(E2eOpenCancel, BrowserShowsItsTitleAndCancelDoesNothing)
{
    HWND browser = OpenBrowser(GetParam());
    ASSERT_NE(browser, nullptr) << "no folder browser";
    EXPECT_EQ(::GetWindow(browser, GW_OWNER), m_main);
    EXPECT_FALSE(::IsWindowEnabled(m_main));
    EXPECT_TRUE(HasText(browser, kBrowseTitle));
    PressKey(browser, VK_ESCAPE);
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(browser); }));
    // No job and no message: once the window's thread is back for its next message, still
    // nothing but the main window, enabled.
    EXPECT_TRUE(RoundTrip(m_main));
    EXPECT_TRUE(m_program.OtherDialogs().empty());
    EXPECT_TRUE(::IsWindowEnabled(m_main));
    EXPECT_TRUE(m_program.Running());
}

INSTANTIATE_TEST_SUITE_P(Ways, E2eOpenCancel, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OpenButton" : "EnterKey");
                         });

TEST_F(E2eOpen, PickedFolderIsRewrittenAndTheCompletionMessageShown)
{
    DesktopPackage package("tessalypkg" + std::to_string(m_program.ProcessId()));
    HWND browser = OpenBrowser(false);
    ASSERT_NE(browser, nullptr);
    // The tree starts at the desktop; typing a name selects the item of that name.
    HWND tree = nullptr;
    for (const Control& c : Controls(browser)) {
        if (c.className == L"SysTreeView32") tree = c.hwnd;
    }
    ASSERT_NE(tree, nullptr);
    ::Sleep(500);
    TypeText(browser, "tessalypkg");
    ::Sleep(300);
    PressKey(browser, VK_RETURN);

    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        const auto dialogs = m_program.OtherDialogs();
        box = dialogs.size() == 1 && dialogs[0] != browser ? dialogs[0] : nullptr;
        return box != nullptr;
    }, 15s)) << "no message after the browser";
    const MessageBoxView view = ReadMessageBox(box);
    EXPECT_EQ(view.text, kCompleted + L"\n書き換えた INF ファイル: 1 個");
    EXPECT_EQ(view.caption, L"TESSALY");
    EXPECT_PRED_FORMAT2(FileHolds, package.Inf(), testfiles::ExpectedAfterJob(kInf, kData));
    CloseMessageBox(box);
    EXPECT_TRUE(WaitFor([&] { return m_program.OtherDialogs().empty() && ::IsWindowEnabled(m_main); }));
    EXPECT_TRUE(m_program.Running());
}

}  // namespace
}  // namespace e2e
