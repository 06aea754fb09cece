#include "shell/TessalyApp.h"

#include "shell/TessalyDlg.h"

BEGIN_MESSAGE_MAP(CTessalyApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)  // void OnHelp(): F1 in either dialog
END_MESSAGE_MAP()

CTessalyApp::CTessalyApp() = default;

CTessalyApp::~CTessalyApp() = default;

// The one application object; its name is the program file's.
CTessalyApp theApp;

BOOL CTessalyApp::InitInstance()
{
    ::InitCommonControls();
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    {
        CTessalyDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
    }
    // The program has run: no message loop follows.
    return FALSE;
}
