// Drives windows of this thread while their modal loops run: a thread timer calls the next step
// until it reports done, then the following one. A step that never gets done fails the test
// and ends every dialog, so no test waits forever.
#pragma once

#include "tests/support/WindowGeometry.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class Steps {
public:
    using Step = std::function<bool()>;  // true when done

    Steps();
    ~Steps();
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;

    void Then(std::string name, Step step);
    // Starts the timer; the steps run from the modal loop that the caller enters next.
    void Start();
    bool Finished() const { return m_next >= m_steps.size(); }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    void Run();

    std::vector<std::pair<std::string, Step>> m_steps;
    size_t m_next = 0;
    int m_tries = 0;
    UINT_PTR m_timer = 0;
    bool m_running = false;
};

// The visible dialogs (#32770) of this thread, other than the given one.
std::vector<HWND> ThreadDialogsExcept(HWND except);
// The ANSI text of a window (code page 932 bytes here).
std::string WindowTextA(HWND hwnd);
