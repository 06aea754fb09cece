// The main window in process, on the program's own resources: what it sets up when it opens,
// the About box from the system menu, F1 in both dialogs, and how it ends.
#include "res/resource.h"
#include "shell/TessalyApp.h"
#include "shell/TessalyDlg.h"
#include "tests/shell/Steps.h"
#include "tests/support/ToolkitRecorders.h"
#include "toolkit/Centring.h"
#include "toolkit/ModulePath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace main_window_test {
namespace {

// "バージョン情報 TESSALY(&A)..." and "バージョン情報 TESSALY" in code page 932.
const std::string kAboutItem =
    "\x83\x6f\x81\x5b\x83\x57\x83\x87\x83\x93\x8f\xee\x95\xf1 TESSALY(&A)...";
const std::string kAboutCaption = "\x83\x6f\x81\x5b\x83\x57\x83\x87\x83\x93\x8f\xee\x95\xf1 TESSALY";

// Gives the tests the icon the window loaded.
class CMainWindow : public CTessalyDlg {
public:
    HICON Icon() const { return m_hIcon; }
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        theApp.m_pMainWnd = &m_dlg;
        m_steps.Then("main window open", [this] { return m_dlg.m_hWnd != nullptr && ::IsWindowVisible(m_dlg.m_hWnd); });
    }
    void TearDown() override { theApp.m_pMainWnd = nullptr; }

    HWND Main() const { return m_dlg.m_hWnd; }
    INT_PTR Run()
    {
        m_steps.Start();
        const INT_PTR result = m_dlg.DoModal();
        EXPECT_TRUE(m_steps.Finished());
        return result;
    }
    // F1 as the dialog manager would see it in the window with the focus.
    static bool PressF1()
    {
        ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_F1, 1);
        return true;
    }
    bool ExitButton()
    {
        ::PostMessageA(Main(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(Main(), IDCANCEL)));
        return true;
    }

    CMainWindow m_dlg;
    Steps m_steps;
    testfiles::HelpEngineRecorder m_help;
    testfiles::MessageBoxRecorder m_boxes;
};

TEST_F(MainWindow, OpensWithItsCaptionIconsAndAboutItemCentredOnTheWorkArea)
{
    m_steps.Then("inspect", [this] {
        EXPECT_EQ(WindowTextA(Main()), "TESSALY Ver 0.00");
        EXPECT_EQ(::GetWindow(Main(), GW_OWNER), nullptr);
        const RECT work = WorkArea(Main());
        const POINT centre = CentredPosition(WindowRect(Main()), work, work);
        EXPECT_EQ(WindowRect(Main()).left, centre.x);
        EXPECT_EQ(WindowRect(Main()).top, centre.y);

        // The system menu ends with a separator and the About item, below the system's own.
        HMENU menu = ::GetSystemMenu(Main(), FALSE);
        EXPECT_NE(menu, nullptr);
        const int count = ::GetMenuItemCount(menu);
        EXPECT_GE(count, 3);
        EXPECT_NE(::GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));
        EXPECT_TRUE(::GetMenuState(menu, count - 2, MF_BYPOSITION) & MF_SEPARATOR);
        EXPECT_EQ(::GetMenuItemID(menu, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
        char text[128] = {};
        ::GetMenuStringA(menu, count - 1, text, sizeof text, MF_BYPOSITION);
        EXPECT_EQ(std::string(text), kAboutItem);

        // One icon for the title bar, the task bar and the drag cursor.
        EXPECT_NE(m_dlg.Icon(), nullptr);
        EXPECT_EQ(::SendMessageA(Main(), WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(m_dlg.Icon()));
        EXPECT_EQ(::SendMessageA(Main(), WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(m_dlg.Icon()));
        EXPECT_EQ(::SendMessageA(Main(), WM_QUERYDRAGICON, 0, 0), reinterpret_cast<LRESULT>(m_dlg.Icon()));
        return ExitButton();
    });
    EXPECT_EQ(Run(), IDCANCEL);
    // The window is gone and the application has no main window any more.
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    EXPECT_TRUE(m_boxes.boxes.empty());
}

class AboutCommand : public MainWindow, public ::testing::WithParamInterface<UINT> {};

// Any system command 0x0010..0x001F opens the About box over the disabled main window; F1 asks
// for the About box's topic there and for the main window's once it is closed.
TEST_P(AboutCommand, OpensTheAboutBoxOverTheDisabledMainWindow)
{
    HWND about = nullptr;
    m_steps.Then("system command", [this] { return ::PostMessageA(Main(), WM_SYSCOMMAND, GetParam(), 0) != FALSE; });
    m_steps.Then("about box open", [&] {
        const std::vector<HWND> dialogs = ThreadDialogsExcept(Main());
        if (dialogs.size() != 1) return false;
        about = dialogs[0];
        EXPECT_EQ(WindowTextA(about), kAboutCaption);
        EXPECT_EQ(::GetWindow(about, GW_OWNER), Main());
        EXPECT_FALSE(::IsWindowEnabled(Main()));
        const POINT centre = CentredPosition(WindowRect(about), WindowRect(Main()), WorkArea(Main()));
        EXPECT_EQ(WindowRect(about).left, centre.x);
        EXPECT_EQ(WindowRect(about).top, centre.y);
        return true;
    });
    m_steps.Then("F1 in the about box", [] { return PressF1(); });
    m_steps.Then("its OK", [&] { return ::PostMessageA(about, WM_COMMAND, IDOK, 0) != FALSE; });
    m_steps.Then("about box closed", [&] { return !::IsWindow(about) && ::IsWindowEnabled(Main()); });
    m_steps.Then("F1 in the main window", [] { return PressF1(); });
    m_steps.Then("exit", [this] { return !m_help.requests.empty() && m_help.requests.size() == 2 && ExitButton(); });
    EXPECT_EQ(Run(), IDCANCEL);

    ASSERT_EQ(m_help.requests.size(), 2u);
    EXPECT_EQ(m_help.requests[0].data, 0x20064u);
    EXPECT_EQ(m_help.requests[1].data, 0x20066u);
    for (const auto& r : m_help.requests) {
        EXPECT_EQ(r.command, static_cast<UINT>(HELP_CONTEXT));
        EXPECT_EQ(r.file, HelpFilePathOf(ProgramFilePath()));
    }
    EXPECT_TRUE(m_boxes.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, AboutCommand, ::testing::Values(0x0010u, 0x0013u, 0x001Fu));

TEST_F(MainWindow, HelpEngineThatCannotStartShowsTheToolkitsMessageUnderTheProgramsName)
{
    m_help.starts = FALSE;
    m_steps.Then("F1", [] { return PressF1(); });
    m_steps.Then("exit", [this] { return m_boxes.boxes.size() == 1 && ExitButton(); });
    Run();
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes[0].text, "Failed to launch help.");
    EXPECT_EQ(m_boxes.boxes[0].caption, "tessaly_shell_tests");
    EXPECT_EQ(m_boxes.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_NE(m_boxes.boxes[0].owner, nullptr);
}

TEST_F(MainWindow, CloseCommandEndsLikeExit)
{
    m_steps.Then("close", [this] { return ::PostMessageA(Main(), WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE; });
    EXPECT_EQ(Run(), IDCANCEL);
}

}  // namespace
}  // namespace main_window_test
