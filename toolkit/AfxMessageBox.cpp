/*
 * Turns a call into one complete request, then hands it to the installed seam or, with none, to
 * the system.
 */
#include "toolkit/AfxMessageBox.h"

#include "toolkit/CWinApp.h"
#include "toolkit/CWnd.h"
#include "toolkit/ModulePath.h"

namespace {

MessageBoxSeam g_seam = nullptr;
void* g_seamContext = nullptr;

}  // namespace

int AfxMessageBox(const char* text, UINT type, UINT)
{
    // Only a type without icon bits is changed: MB_OKCANCEL (0x01) becomes 0x31, MB_ICONSTOP
    // (0x10) stays.
    if ((type & MB_ICONMASK) == 0) type |= MB_ICONEXCLAMATION;
    CWinApp* app = AfxGetApp();
    CWnd* main = AfxGetMainWnd();
    MessageBoxRequest request;
    request.owner = main != nullptr ? main->m_hWnd : nullptr;
    request.text = text != nullptr ? text : "";
    request.caption = app != nullptr ? app->AppName() : FileTitleOf(ProgramFilePath());
    request.type = type;
    if (g_seam != nullptr) return g_seam(request, g_seamContext);
    return ::MessageBoxA(request.owner, request.text.c_str(), request.caption.c_str(), request.type);
}

// Keeps the seam it replaces, so nested scopes must end in reverse order to restore it.
ScopedMessageBoxSeam::ScopedMessageBoxSeam(MessageBoxSeam seam, void* context)
    : m_previous(g_seam), m_previousContext(g_seamContext)
{
    g_seam = seam;
    g_seamContext = context;
}

ScopedMessageBoxSeam::~ScopedMessageBoxSeam()
{
    g_seam = m_previous;
    g_seamContext = m_previousContext;
}
