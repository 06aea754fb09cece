// Every message of the program: a modal system message box with the application's name as
// caption, owned by the main window.
#pragma once

#include <windows.h>

#include <string>

// Shows text. With no icon in type, the exclamation mark is added. helpId names no help topic
// here (nothing of the program has one); it is accepted for the callers' sake.
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);

// What the toolkit would show; tests put a recorder in place of the system's message box.
struct MessageBoxRequest {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};
using MessageBoxSeam = int (*)(const MessageBoxRequest& request, void* context);

// Routes every AfxMessageBox to seam for the object's scope.
class ScopedMessageBoxSeam {
public:
    ScopedMessageBoxSeam(MessageBoxSeam seam, void* context);
    ~ScopedMessageBoxSeam();
    ScopedMessageBoxSeam(const ScopedMessageBoxSeam&) = delete;
    ScopedMessageBoxSeam& operator=(const ScopedMessageBoxSeam&) = delete;

private:
    MessageBoxSeam m_previous;
    void* m_previousContext;
};
