/*
 * Publishes the application object to the rest of the toolkit, pumps messages and routes help. The
 * constructor stores the object in g_app, which the Afx getters read. ProcessMessageFilter turns a
 * plain F1 into ID_HELP for the main window, OnHelp offers help up the window chain, and WinHelp
 * calls the engine held in g_helpEngine.
 */
#include "toolkit/CWinApp.h"

#include "toolkit/AfxMessageBox.h"
#include "toolkit/CWnd.h"
#include "toolkit/ModulePath.h"

namespace {

CWinApp* g_app = nullptr;

BOOL SystemHelpEngine(HWND owner, const char* helpFile, UINT command, DWORD_PTR data)
{
    return ::WinHelpA(owner, helpFile, command, data);
}

HelpEngine g_helpEngine = &SystemHelpEngine;

bool KeyDown(int key)
{
    // The high bit means the key is down; the low bit is only its toggle state.
    return (::GetKeyState(key) & 0x8000) != 0;
}

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp()
{
    g_app = this;
    const std::string program = ProgramFilePath();
    m_appName = FileTitleOf(program);
    m_helpFilePath = HelpFilePathOf(program);
}

CWinApp::~CWinApp()
{
    // If a later object has replaced this one in g_app, its registration must survive.
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::Run()
{
    MSG msg;
    // GetMessageA returns 0 for WM_QUIT and -1 on error, so both end the loop.
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return ExitInstance();
}

int CWinApp::ExitInstance()
{
    // No recent-file list, no print settings: nothing to write back.
    return 0;
}

BOOL CWinApp::ProcessMessageFilter(int, LPMSG msg)
{
    if (msg->message != WM_KEYDOWN || msg->wParam != VK_F1) return FALSE;
    if (KeyDown(VK_SHIFT) || KeyDown(VK_CONTROL) || KeyDown(VK_MENU)) return FALSE;
    CWnd* main = AfxGetMainWnd();
    if (main == nullptr || main->m_hWnd == nullptr) return FALSE;
    main->SendMessage(WM_COMMAND, ID_HELP, 0);
    return TRUE;
}

void CWinApp::OnHelp()
{
    HWND start = ::GetFocus();
    if (start == nullptr && m_pMainWnd != nullptr) start = m_pMainWnd->m_hWnd;
    // GetParent gives a child's parent and a pop-up's owner.
    for (HWND hwnd = start; hwnd != nullptr; hwnd = ::GetParent(hwnd)) {
        // Windows without a registered object are skipped, and the walk continues with their
        // parent.
        CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
        if (wnd != nullptr && wnd->SendMessage(WM_COMMANDHELP, 0, 0)) return;
    }
}

void CWinApp::WinHelp(DWORD_PTR data, UINT command)
{
    HWND owner = m_pMainWnd != nullptr ? m_pMainWnd->m_hWnd : nullptr;
    if (!g_helpEngine(owner, m_helpFilePath.c_str(), command, data)) AfxMessageBox(kFailedToLaunchHelp);
}

CWinApp* AfxGetApp()
{
    return g_app;
}

CWnd* AfxGetMainWnd()
{
    return g_app != nullptr ? g_app->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetResourceHandle()
{
    // Until m_hInstance is set, resources come from the module that started the process.
    if (g_app != nullptr && g_app->m_hInstance != nullptr) return g_app->m_hInstance;
    return ::GetModuleHandleA(nullptr);
}

void AfxEnableControlContainer() {}

void AfxSetHelpEngine(HelpEngine engine)
{
    g_helpEngine = engine != nullptr ? engine : &SystemHelpEngine;
}
