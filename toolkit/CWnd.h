// A window by handle, with message-map dispatch.
#pragma once

#include "toolkit/CMenu.h"
#include "toolkit/MessageMap.h"

#include <windows.h>

// Sent along the focus window's parents and owners when the user asks for help; the first
// window that answers TRUE has opened help.
constexpr UINT WM_COMMANDHELP = 0x0365;

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;

    HWND GetSafeHwnd() const { return m_hWnd; }
    // The object of one of our own windows (registered while it exists), or null.
    static CWnd* FromHandlePermanent(HWND hwnd);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // The window's own system menu (revert FALSE), or null when it has none. The object is
    // the window's and stays valid while the window lives.
    CMenu* GetSystemMenu(BOOL revert);
    BOOL IsIconic() const;
    void GetClientRect(LPRECT rect) const;
    void GetWindowRect(LPRECT rect) const;

    // Finds the handler of a message in the maps and runs it. False when none is bound; the
    // caller then gives the message to the default processing.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    HWND m_hWnd = nullptr;

protected:
    // The default processing of the message being handled.
    LRESULT Default();
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // The normal painting of a window: the default processing.
    void OnPaint();

    void Attach(HWND hwnd);
    void Detach();

    DECLARE_MESSAGE_MAP()

private:
    CMenu m_systemMenu;
};

// The message the toolkit is handling on this thread (for Default), or null outside dispatch.
const MSG* AfxGetCurrentMessage();

// Makes msg the current message for its scope (nested dispatch restores the outer one).
class CurrentMessageScope {
public:
    explicit CurrentMessageScope(const MSG& msg);
    ~CurrentMessageScope();
    CurrentMessageScope(const CurrentMessageScope&) = delete;
    CurrentMessageScope& operator=(const CurrentMessageScope&) = delete;

private:
    MSG m_msg;
    const MSG* m_previous;
};
