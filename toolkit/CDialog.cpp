/*
 * Runs modal dialogs on a modeless system dialog and a message loop of its own. DoModal finds the
 * template, disables the owner, creates the window and pumps messages until EndDialog sets
 * m_endModal; then it restores the owner and destroys the window. DialogProc ties window and
 * object together through DWLP_USER and feeds messages to the maps, and commands unbound there go
 * on to the application.
 */
#include "toolkit/CDialog.h"

#include "toolkit/Centring.h"
#include "toolkit/CWinApp.h"

namespace {

// Help topics of dialogs are numbered from here by template number.
constexpr DWORD_PTR kDialogHelpBase = 0x20000;

// Messages whose answer a dialog procedure returns itself instead of through DWLP_MSGRESULT.
bool AnswersDirectly(UINT message)
{
    switch (message) {
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return true;
    default:
        return false;
    }
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)  // LRESULT HandleInitDialog(WPARAM, LPARAM)
    ON_MESSAGE(WM_COMMANDHELP, &CDialog::OnCommandHelp)    // LRESULT OnCommandHelp(WPARAM, LPARAM)
    ON_COMMAND(IDOK, &CDialog::OnOK)                       // void OnOK()
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)               // void OnCancel()
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd)
{
}

CDialog::CDialog(const DLGTEMPLATE* dialogTemplate, CWnd* pParentWnd)
    : m_template(dialogTemplate), m_pParentWnd(pParentWnd)
{
}

// Destroying the window still sends messages to this object, so it happens while the members
// exist; derived parts are already gone.
CDialog::~CDialog()
{
    if (m_hWnd != nullptr) ::DestroyWindow(m_hWnd);
}

HWND CDialog::ModalOwner() const
{
    // A given parent counts only while it has a window; otherwise the main window is tried.
    if (m_pParentWnd != nullptr && m_pParentWnd->m_hWnd != nullptr) return m_pParentWnd->m_hWnd;
    CWnd* main = AfxGetMainWnd();
    // The main dialog must not become its own owner.
    if (main != nullptr && main != this) return main->m_hWnd;
    return nullptr;
}

INT_PTR CDialog::DoModal()
{
    HINSTANCE module = AfxGetResourceHandle();
    const DLGTEMPLATE* dialogTemplate = m_template;
    if (dialogTemplate == nullptr) {
        HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(m_nIDTemplate), reinterpret_cast<LPCSTR>(RT_DIALOG));
        HGLOBAL loaded = found != nullptr ? ::LoadResource(module, found) : nullptr;
        dialogTemplate = loaded != nullptr ? static_cast<const DLGTEMPLATE*>(::LockResource(loaded)) : nullptr;
        // Leaves before the owner is disabled, so there is nothing to undo.
        if (dialogTemplate == nullptr) return -1;
    }

    m_owner = ModalOwner();
    // Only an owner disabled here is enabled again; one that was already disabled stays so.
    const bool disabledOwner = m_owner != nullptr && ::IsWindowEnabled(m_owner);
    if (disabledOwner) ::EnableWindow(m_owner, FALSE);

    // Reset before creation, because WM_INITDIALOG runs inside the create call: an EndDialog(7)
    // made there would be lost by a later reset.
    m_endModal = false;
    m_result = -1;
    HWND hwnd = ::CreateDialogIndirectParamA(module, dialogTemplate, m_owner, &CDialog::DialogProc,
                                             reinterpret_cast<LPARAM>(this));
    if (hwnd != nullptr) {
        // Shows a template without WS_VISIBLE, but not a dialog already ended during
        // initialisation.
        if (!m_endModal && !::IsWindowVisible(hwnd)) ::ShowWindow(hwnd, SW_SHOWNORMAL);
        RunModalLoop();
    }

    // The owner comes back before this window goes, so that it is activated again.
    if (disabledOwner) ::EnableWindow(m_owner, TRUE);
    if (hwnd != nullptr) {
        ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (m_owner != nullptr && ::GetActiveWindow() == hwnd) ::SetActiveWindow(m_owner);
        ::DestroyWindow(hwnd);
    }
    m_owner = nullptr;
    // The result is also -1 when the loop stops without EndDialog, as on WM_QUIT.
    return hwnd != nullptr ? m_result : -1;
}

void CDialog::RunModalLoop()
{
    MSG msg;
    // Tested before the first wait, so a dialog ended during initialisation never blocks here.
    while (!m_endModal) {
        // No window filter: the thread's other windows, the disabled owner included, go on being
        // served.
        const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
        if (got == -1) break;
        if (got == 0) {
            // WM_QUIT belongs to the outer loop: end this one and hand it on.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        CWinApp* app = AfxGetApp();
        // The application looks first, since IsDialogMessageA consumes keys such as Enter and Esc.
        if (app != nullptr && app->ProcessMessageFilter(MSGF_DIALOGBOX, &msg)) continue;
        if (m_hWnd != nullptr && ::IsDialogMessageA(m_hWnd, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}

void CDialog::EndDialog(int nResult)
{
    // Only records the outcome; the window lives until DoModal cleans up, and a later call
    // replaces the result.
    m_result = nResult;
    m_endModal = true;
    // Wakes the modal loop should it be waiting.
    if (m_hWnd != nullptr) ::PostMessageA(m_hWnd, WM_NULL, 0, 0);
}

BOOL CDialog::OnInitDialog()
{
    return TRUE;
}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCmdMsg(UINT id, UINT code, WPARAM wParam, LPARAM lParam)
{
    // The dialog's own maps come first, so the application sees only commands they leave unbound.
    if (CWnd::OnCmdMsg(id, code, wParam, lParam)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->OnCmdMsg(id, code, wParam, lParam);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM)
{
    RECT before;
    GetWindowRect(&before);
    const BOOL result = OnInitDialog();
    // The templates leave the position to us; a dialog that placed itself stays put.
    RECT after;
    GetWindowRect(&after);
    const LONG style = ::GetWindowLongA(m_hWnd, GWL_STYLE);
    const bool placed = (style & (DS_CENTER | DS_CENTERMOUSE | DS_ABSALIGN)) != 0;
    // The whole rectangle is compared, so an OnInitDialog that merely resizes the dialog also
    // prevents centring.
    if (!placed && ::EqualRect(&before, &after)) CentreOnOpen(m_owner);
    return result;
}

void CDialog::CentreOnOpen(HWND owner)
{
    RECT window;
    GetWindowRect(&window);
    // The owner's monitor is used, so the dialog opens on the same screen as its owner.
    HMONITOR monitor =
        ::MonitorFromWindow(owner != nullptr ? owner : m_hWnd, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    ::GetMonitorInfoA(monitor, &info);
    RECT area = info.rcWork;
    // Over the owner while it can be seen; on the work area when there is none to see.
    if (owner != nullptr && ::IsWindowVisible(owner) && !::IsIconic(owner)) ::GetWindowRect(owner, &area);
    const POINT corner = CentredPosition(window, area, info.rcWork);
    ::SetWindowPos(m_hWnd, nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CDialog::OnCommandHelp(WPARAM, LPARAM)
{
    CWinApp* app = AfxGetApp();
    if (m_nIDHelp == 0 || app == nullptr) return FALSE;
    // A dialog with help id 102 (0x66) asks for topic 0x20066.
    app->WinHelp(kDialogHelpBase + m_nIDHelp, HELP_CONTEXT);
    return TRUE;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CDialog* dialog = nullptr;
    if (message == WM_INITDIALOG) {
        // The object's address comes only with this message, so it is stored in the window for the
        // later ones.
        dialog = reinterpret_cast<CDialog*>(lParam);
        ::SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(dialog));
        dialog->Attach(hwnd);
    } else {
        dialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(hwnd, DWLP_USER));
    }
    // Messages before WM_INITDIALOG (WM_SETFONT) have nobody to go to yet.
    if (dialog == nullptr) return FALSE;

    // The window's last message: both links are cut so that neither side keeps a stale reference.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrA(hwnd, DWLP_USER, 0);
        dialog->Detach();
        return FALSE;
    }

    LRESULT result = 0;
    // FALSE leaves an unbound message to the dialog manager's default processing.
    if (!dialog->OnWndMsg(message, wParam, lParam, &result)) return FALSE;
    if (AnswersDirectly(message)) return static_cast<INT_PTR>(result);
    ::SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}
