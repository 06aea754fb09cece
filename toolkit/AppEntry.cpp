// The program's entry: the application object, constructed before start-up, runs the program
// from its InitInstance.
#include "toolkit/CWinApp.h"
#include "toolkit/CWnd.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return -1;
    app->m_hInstance = instance;
    if (app->InitInstance()) return app->Run();
    // No message loop of its own: the program ran inside InitInstance.
    if (CWnd* main = app->m_pMainWnd; main != nullptr && main->m_hWnd != nullptr) ::DestroyWindow(main->m_hWnd);
    return app->ExitInstance();
}
