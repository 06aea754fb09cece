/*
 * Ties window handles to their CWnd objects and dispatches messages through the message maps.
 * Attach and Detach maintain the handle map that FromHandlePermanent searches. OnWndMsg makes a
 * message current, then passes WM_COMMAND to OnCmdMsg and looks up others with FindEntry. While a
 * handler runs, Default reads the current message and hands it to the virtual DefWindowProc.
 */
#include "toolkit/CWnd.h"

#include "toolkit/CWinApp.h"

#include <map>

namespace {

// Our own windows by handle: the help routing finds the object of a window from its handle.
std::map<HWND, CWnd*>& Permanent()
{
    static std::map<HWND, CWnd*> windows;
    return windows;
}

const MSG* g_currentMessage = nullptr;

}  // namespace

const MSG* AfxGetCurrentMessage()
{
    return g_currentMessage;
}

// Saves the outer message before replacing it, so nested scopes must end in reverse order of
// creation.
CurrentMessageScope::CurrentMessageScope(const MSG& msg) : m_msg(msg), m_previous(g_currentMessage)
{
    g_currentMessage = &m_msg;
}

CurrentMessageScope::~CurrentMessageScope()
{
    g_currentMessage = m_previous;
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd()
{
    Detach();
    // A main window whose window never came (its template was missing) goes too.
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd)
{
    const auto found = Permanent().find(hwnd);
    // Uses find because operator[] would add a null entry for an unknown handle.
    return found == Permanent().end() ? nullptr : found->second;
}

void CWnd::Attach(HWND hwnd)
{
    m_hWnd = hwnd;
    Permanent()[hwnd] = this;
}

void CWnd::Detach()
{
    // Lets the destructor call this again after an earlier Detach.
    if (m_hWnd == nullptr) return;
    // The handle is the map key, so m_hWnd is cleared only after the erase.
    Permanent().erase(m_hWnd);
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
    m_hWnd = nullptr;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

CMenu* CWnd::GetSystemMenu(BOOL revert)
{
    m_systemMenu.m_hMenu = ::GetSystemMenu(m_hWnd, revert);
    return m_systemMenu.m_hMenu != nullptr ? &m_systemMenu : nullptr;
}

BOOL CWnd::IsIconic() const
{
    return ::IsIconic(m_hWnd);
}

void CWnd::GetClientRect(LPRECT rect) const
{
    ::GetClientRect(m_hWnd, rect);
}

void CWnd::GetWindowRect(LPRECT rect) const
{
    ::GetWindowRect(m_hWnd, rect);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    MSG msg = {};
    msg.hwnd = m_hWnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    CurrentMessageScope current(msg);

    LRESULT answer = 0;
    BOOL handled = FALSE;
    if (message == WM_COMMAND) {
        // The low word is the id and the high word the notification code: wParam 0x0000E146 gives
        // id 0xE146, code 0.
        handled = OnCmdMsg(LOWORD(wParam), HIWORD(wParam), wParam, lParam);
    } else if (const MessageMapEntry* entry = FindEntry(message, 0, 0)) {
        answer = entry->thunk(this, wParam, lParam);
        handled = TRUE;
    }
    // A handled command answers 0; an unhandled message leaves *result untouched.
    if (handled && result != nullptr) *result = answer;
    return handled;
}

LRESULT CWnd::Default()
{
    const MSG* msg = AfxGetCurrentMessage();
    // Outside dispatch, or once the window is detached, there is nothing to forward.
    if (msg == nullptr || m_hWnd == nullptr) return 0;
    return DefWindowProc(msg->message, msg->wParam, msg->lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

void CWnd::OnPaint()
{
    Default();
}
