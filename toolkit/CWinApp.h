// The application: the one object that starts and ends the program.
#pragma once

#include "toolkit/MessageMap.h"

#include <windows.h>

#include <string>

class CWnd;

// The toolkit's Help command, issued to the main window when the user presses F1.
constexpr UINT ID_HELP = 0xE146;

class CWinApp : public CCmdTarget {
public:
    // Registers the application; there is one per program. Its name is the program file's
    // name without folder and extension.
    CWinApp();
    ~CWinApp() override;

    virtual BOOL InitInstance();
    // The message loop of an application whose InitInstance returned TRUE.
    virtual int Run();
    virtual int ExitInstance();

    // Picks F1 out of a modal loop's messages (no Shift, Ctrl or Alt) and issues ID_HELP to
    // the main window. True when the message has been dealt with.
    virtual BOOL ProcessMessageFilter(int code, LPMSG msg);

    // Offers help to the focus window, then to its parents and owners, until one opens it.
    void OnHelp();
    // Opens the help file at data; "Failed to launch help." when the help engine cannot start.
    virtual void WinHelp(DWORD_PTR data, UINT command = HELP_CONTEXT);

    const char* AppName() const { return m_appName.c_str(); }
    const char* HelpFilePath() const { return m_helpFilePath.c_str(); }

    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;

    DECLARE_MESSAGE_MAP()

private:
    std::string m_appName;
    std::string m_helpFilePath;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// The module the resources come from: the program file.
HINSTANCE AfxGetResourceHandle();
// Nothing here hosts ActiveX controls: there is nothing to set up.
void AfxEnableControlContainer();

// The help engine, replaceable by tests: (owner, help file, command, data) -> started or not.
using HelpEngine = BOOL (*)(HWND owner, const char* helpFile, UINT command, DWORD_PTR data);
void AfxSetHelpEngine(HelpEngine engine);  // null puts WinHelpA back

// The text shown when the help engine cannot start.
inline constexpr const char* kFailedToLaunchHelp = "Failed to launch help.";
