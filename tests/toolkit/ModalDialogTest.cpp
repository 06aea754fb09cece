// Modal dialogs on real windows: the owner rules, where a dialog opens, how it ends.
#include "tests/support/WindowGeometry.h"
#include "tests/toolkit/ProbeDialog.h"
#include "tests/toolkit/TestApp.h"
#include "toolkit/Centring.h"

#include <gtest/gtest.h>

namespace modal_dialog_test {
namespace {

void ExpectTopLeft(HWND hwnd, POINT expected)
{
    const RECT rect = WindowRect(hwnd);
    EXPECT_EQ(rect.left, expected.x);
    EXPECT_EQ(rect.top, expected.y);
}

// Makes the dialog the application's main window for the test's scope.
class MainWindowScope {
public:
    explicit MainWindowScope(CWnd* wnd) { TestApp().m_pMainWnd = wnd; }
    ~MainWindowScope() { TestApp().m_pMainWnd = nullptr; }
};

TEST(ModalDialog, ReturnsTheEndDialogResultAndDestroysItsWindow)
{
    const DialogTemplate tmpl = OkCancelTemplate(true);
    HWND seen = nullptr;
    CProbeDialog dialog(tmpl.get(), [&](CProbeDialog& d) {
        seen = d.m_hWnd;
        EXPECT_TRUE(::IsWindowVisible(d.m_hWnd));
        d.EndDialog(42);
    });
    EXPECT_EQ(dialog.DoModal(), 42);
    ASSERT_NE(seen, nullptr);
    EXPECT_FALSE(::IsWindow(seen));
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(ModalDialog, EndedWhileInitialisingReturnsWithoutALoop)
{
    const DialogTemplate tmpl = OkCancelTemplate(true);
    CProbeDialog dialog(tmpl.get(), [](CProbeDialog&) { ADD_FAILURE() << "the modal loop ran"; });
    dialog.endInInitDialog = true;
    EXPECT_EQ(dialog.DoModal(), 7);
}

TEST(ModalDialog, MissingTemplateReturnsMinusOne)
{
    CDialog dialog(0x7FFFu);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(ModalDialog, TemplateWithoutVisibleStyleIsShown)
{
    const DialogTemplate tmpl = OkCancelTemplate(false);
    bool visible = false;
    CProbeDialog dialog(tmpl.get(), [&](CProbeDialog& d) {
        visible = ::IsWindowVisible(d.m_hWnd) != FALSE;
        d.EndDialog(IDOK);
    });
    dialog.DoModal();
    EXPECT_TRUE(visible);
}

TEST(ModalDialog, MainWindowHasNoOwnerAndOpensCentredOnTheWorkArea)
{
    const DialogTemplate tmpl = OkCancelTemplate(true);
    CProbeDialog main(tmpl.get(), [](CProbeDialog& d) {
        EXPECT_EQ(::GetWindow(d.m_hWnd, GW_OWNER), nullptr);
        const RECT work = WorkArea(d.m_hWnd);
        ExpectTopLeft(d.m_hWnd, CentredPosition(WindowRect(d.m_hWnd), work, work));
        d.EndDialog(IDOK);
    });
    MainWindowScope scope(&main);
    main.DoModal();
    // The main window's object stays, its window is gone: the application has none now.
    EXPECT_EQ(TestApp().m_pMainWnd, nullptr);
}

TEST(ModalDialog, SecondDialogIsOwnedByTheDisabledMainWindowAndCentredOverIt)
{
    const DialogTemplate mainTemplate = OkCancelTemplate(true);
    const DialogTemplate childTemplate = OkCancelTemplate(false);
    INT_PTR childResult = 0;
    CProbeDialog main(mainTemplate.get(), [&](CProbeDialog& m) {
        // Off centre, so that "over the owner" and "on the work area" differ.
        ::SetWindowPos(m.m_hWnd, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        CProbeDialog child(childTemplate.get(), [&](CProbeDialog& c) {
            EXPECT_EQ(::GetWindow(c.m_hWnd, GW_OWNER), m.m_hWnd);
            EXPECT_FALSE(::IsWindowEnabled(m.m_hWnd));
            ExpectTopLeft(c.m_hWnd, CentredPosition(WindowRect(c.m_hWnd), WindowRect(m.m_hWnd), WorkArea(m.m_hWnd)));
            c.EndDialog(5);
        });
        childResult = child.DoModal();
        EXPECT_TRUE(::IsWindowEnabled(m.m_hWnd));
        m.EndDialog(IDOK);
    });
    MainWindowScope scope(&main);
    EXPECT_EQ(main.DoModal(), IDOK);
    EXPECT_EQ(childResult, 5);
}

struct KeyCase {
    const char* name;
    WPARAM key;
    INT_PTR result;
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}


class ModalDialogKeys : public ::testing::TestWithParam<KeyCase> {};

// Keys reach the dialog manager through the modal loop: Enter is the default button (OK),
// Esc is Cancel; both end the dialog through the toolkit's OnOK and OnCancel.
TEST_P(ModalDialogKeys, EndTheDialogThroughItsButtons)
{
    const DialogTemplate tmpl = OkCancelTemplate(true);
    CProbeDialog dialog(tmpl.get(), [&](CProbeDialog&) {
        ::PostMessageA(::GetFocus(), WM_KEYDOWN, GetParam().key, 0);
    });
    EXPECT_EQ(dialog.DoModal(), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Table, ModalDialogKeys,
                         ::testing::Values(KeyCase{"Enter", VK_RETURN, IDOK}, KeyCase{"Escape", VK_ESCAPE, IDCANCEL}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// A dialog whose handler hands a system command to Default gets the system's behaviour: the
// close command becomes Cancel.
class CDefaultSysCommand : public CProbeDialog {
public:
    using CProbeDialog::CProbeDialog;
    void OnSysCommand(UINT, LPARAM) { Default(); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDefaultSysCommand, CProbeDialog)
    ON_WM_SYSCOMMAND()  // void OnSysCommand(UINT, LPARAM)
END_MESSAGE_MAP()

TEST(ModalDialog, CloseCommandThroughDefaultEndsWithCancel)
{
    const DialogTemplate tmpl = OkCancelTemplate(true);
    CDefaultSysCommand dialog(tmpl.get(), [](CProbeDialog& d) {
        d.PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

}  // namespace

namespace {

TEST(ModalDialog, MainWindowWithoutATemplateLeavesNoMainWindowBehind)
{
    {
        CDialog dialog(0x7FFEu);
        TestApp().m_pMainWnd = &dialog;
        EXPECT_EQ(dialog.DoModal(), -1);
    }
    // The object is gone; the application must not point at it.
    EXPECT_EQ(TestApp().m_pMainWnd, nullptr);
}

}  // namespace
}  // namespace modal_dialog_test
