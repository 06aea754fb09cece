/*
 * Plays a list of steps from a thread timer while a modal loop dispatches messages. Then queues
 * the steps, Start arms the timer, and each tick reaches Run through g_active, which retries the
 * current step until it returns true. Finishing the list, or giving up on a step, stops the timer.
 */
#include "tests/shell/Steps.h"

#include <gtest/gtest.h>

namespace {

// A timer without a window hands its callback no pointer of ours, so Tick finds the object here;
// one Steps is served at a time.
Steps* g_active = nullptr;
constexpr int kMaxTries = 200;  // 50 ms apart: ten seconds for one step

BOOL CALLBACK CollectDialog(HWND hwnd, LPARAM lParam)
{
    auto* found = reinterpret_cast<std::pair<HWND, std::vector<HWND>>*>(lParam);
    char cls[16] = {};
    ::GetClassNameA(hwnd, cls, sizeof cls);
    if (hwnd != found->first && std::string(cls) == "#32770" && ::IsWindowVisible(hwnd)) found->second.push_back(hwnd);
    return TRUE;
}

}  // namespace

Steps::Steps() = default;

Steps::~Steps()
{
    if (m_timer != 0) ::KillTimer(nullptr, m_timer);
    if (g_active == this) g_active = nullptr;
}

void Steps::Then(std::string name, Step step)
{
    m_steps.emplace_back(std::move(name), std::move(step));
}

void Steps::Start()
{
    g_active = this;
    m_timer = ::SetTimer(nullptr, 0, 50, &Steps::Tick);
}

void CALLBACK Steps::Tick(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_active != nullptr) g_active->Run();
}

void Steps::Run()
{
    // A step may open a modal loop of its own; its ticks must not run steps again.
    if (m_running || Finished()) return;
    m_running = true;
    if (m_steps[m_next].second()) {
        ++m_next;
        m_tries = 0;
    } else if (++m_tries > kMaxTries) {
        ADD_FAILURE() << "step not done in time: " << m_steps[m_next].first;
        // Moving past the end drops the remaining steps and makes Finished() true, so the timer is
        // stopped below.
        m_next = m_steps.size();
        // End whatever is open: the innermost dialog first, then the main window.
        for (HWND dialog : ThreadDialogsExcept(nullptr)) ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    if (Finished() && m_timer != 0) {
        ::KillTimer(nullptr, m_timer);
        m_timer = 0;
    }
    m_running = false;
}

std::vector<HWND> ThreadDialogsExcept(HWND except)
{
    std::pair<HWND, std::vector<HWND>> found{except, {}};
    ::EnumThreadWindows(::GetCurrentThreadId(), &CollectDialog, reinterpret_cast<LPARAM>(&found));
    return found.second;
}

std::string WindowTextA(HWND hwnd)
{
    char buffer[512] = {};
    const int n = ::GetWindowTextA(hwnd, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? n : 0);
}
