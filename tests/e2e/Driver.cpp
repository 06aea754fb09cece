/*
 * Starts a copy of the program in its own temporary folder and drives it from outside through
 * window enumeration, window messages and synthesized input. Program owns the folder and the
 * process; its searches collect the visible dialogs of that process, and the readers below them
 * turn the windows into plain data. Nearly all waiting goes through WaitFor, which polls a
 * condition until a deadline. MainWindow should succeed before OtherDialogs or WaitForDialog is
 * used, since both leave out the main window by its remembered handle. HelpEngine runs a window on
 * a thread of its own and shares its request list with the test under a lock.
 */
#include "tests/e2e/Driver.h"

#include "tests/support/Process.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace e2e {

namespace {

// Turns "/home/a/b.inf" into "Z:\home\a\b.inf". A path that does not begin with a slash gets no
// drive and just has its slashes turned.
std::string WindowsPath(std::string path)
{
    // A Unix path reaches Wine's programs through drive Z:.
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Creates a new folder and returns its path without a trailing backslash, or an empty string when
// creation fails for a reason other than the name being taken.
std::string TempFolder()
{
    char base[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, base);
    // The counter outlives the call, so several objects in one test process get different names.
    // The process id keeps parallel test processes apart, and a name left by an earlier run is
    // passed over by trying the next number.
    static unsigned counter = 0;
    for (;;) {
        const std::string folder = std::string(base) + "tessaly-e2e-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                   std::to_string(++counter);
        if (::CreateDirectoryA(folder.c_str(), nullptr)) return folder;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
}

// Deletes depth first, because RemoveDirectoryA removes an empty folder and no other. Files lose
// their attributes before deletion, as a read-only file cannot be deleted.
void RemoveTree(const std::string& folder)
{
    WIN32_FIND_DATAA data;
    HANDLE find = ::FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = data.cFileName;
            // These two entries name the folder itself and its parent; following them would
            // recurse without end or leave the tree.
            if (name == "." || name == "..") continue;
            const std::string path = folder + "\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileA(path.c_str());
            }
        } while (::FindNextFileA(find, &data));
        ::FindClose(find);
    }
    ::RemoveDirectoryA(folder.c_str());
}

// The input and output of one CollectDialogs enumeration, passed through its LPARAM. A null except
// leaves out no window.
struct Search {
    DWORD pid;
    HWND except;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectDialogs(HWND hwnd, LPARAM lParam)
{
    auto* search = reinterpret_cast<Search*>(lParam);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    // "#32770" is the system's class for dialogs, message boxes included, so one test finds the
    // program's main window as well as its boxes.
    if (pid == search->pid && hwnd != search->except && ::IsWindowVisible(hwnd) && ClassName(hwnd) == L"#32770") {
        search->found.push_back(hwnd);
    }
    // FALSE would stop the enumeration at this window.
    return TRUE;
}

BOOL CALLBACK CollectControls(HWND hwnd, LPARAM lParam)
{
    auto* controls = reinterpret_cast<std::vector<Control>*>(lParam);
    // Text is fetched by a message to the other process, so a control there that does not answer
    // delays this callback until Text gives up.
    controls->push_back({hwnd, ClassName(hwnd), ::GetDlgCtrlID(hwnd), Text(hwnd), ::GetWindowLongW(hwnd, GWL_STYLE)});
    return TRUE;
}

void SendKey(WORD key, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    // The scan code is filled in as well as the virtual key, so a receiver that looks at it sees a
    // plausible key.
    input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    ::SendInput(1, &input, sizeof input);
}

// The pixels of a screen rectangle, 32 bits each.
std::vector<DWORD> ScreenPixels(const RECT& r)
{
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    std::vector<DWORD> pixels(static_cast<size_t>(w) * h);
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    ::SelectObject(memory, old);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height asks for rows from top to bottom, so pixels[0] is the top left corner.
    // ShowsSystemIcon relies on that.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    ::GetDIBits(memory, bitmap, 0, h, pixels.data(), &bi, DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    // The top byte of a 32-bit pixel carries no colour and may hold anything; it is cleared so
    // that two pictures can be compared as whole numbers.
    for (DWORD& p : pixels) p &= 0xFFFFFF;
    return pixels;
}

// The pixels of icon drawn at its own size over background, as a control shows it.
std::vector<DWORD> DrawnIcon(HICON icon, int w, int h, DWORD background)
{
    std::vector<DWORD> pixels(static_cast<size_t>(w) * h);
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    // A pixel here is 0xRRGGBB, while a COLORREF is 0xBBGGRR, so the outer macros are swapped. For
    // 0xFF8000, GetBValue yields FF, the pixel's red, and the brush becomes RGB(0xFF, 0x80, 0x00).
    HBRUSH brush = ::CreateSolidBrush(RGB(GetBValue(background), GetGValue(background), GetRValue(background)));
    const RECT all = {0, 0, w, h};
    ::FillRect(memory, &all, brush);
    ::DeleteObject(brush);
    ::DrawIconEx(memory, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
    ::SelectObject(memory, old);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    ::GetDIBits(memory, bitmap, 0, h, pixels.data(), &bi, DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    for (DWORD& p : pixels) p &= 0xFFFFFF;
    return pixels;
}

// Whether the icon control shows the system icon (its pictures, not its handle: icon handles
// of another process cannot be read from here).
bool ShowsSystemIcon(HWND control, LPCSTR which)
{
    RECT r = WindowRect(control);
    // The comparison covers a square of the system's icon size at the control's top left corner,
    // whatever the size of the control, to match what DrawnIcon draws.
    const int size = ::GetSystemMetrics(SM_CXICON);
    r.right = r.left + size;
    r.bottom = r.top + size;
    const std::vector<DWORD> shown = ScreenPixels(r);
    // The top left pixel on the screen serves as the background, which works as long as the icon
    // is transparent there. The match must be exact in each pixel, so a window covering the icon
    // makes this false.
    return !shown.empty() && shown == DrawnIcon(::LoadIconA(nullptr, which), size, size, shown.front());
}

}  // namespace

std::string BuiltProgramPath()
{
    return WindowsPath(TESSALY_EXE);
}

// Asks the window itself by WM_GETTEXT, since GetWindowText does not fetch the text of a control
// in another process. A window that hangs or does not answer within 5 s gives an empty string, the
// same as one without text.
std::wstring Text(HWND hwnd)
{
    wchar_t buffer[1024] = {};
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000,
                               &length)) {
        return {};
    }
    // The buffer holds 1023 characters and a terminator; the reported length is capped so that a
    // larger answer cannot reach past it.
    return std::wstring(buffer, std::min<DWORD_PTR>(length, 1023));
}

std::wstring ClassName(HWND hwnd)
{
    wchar_t buffer[256] = {};
    const int n = ::GetClassNameW(hwnd, buffer, 256);
    return std::wstring(buffer, n > 0 ? n : 0);
}

// EnumChildWindows also descends into children of children, so nested controls are listed too.
std::vector<Control> Controls(HWND dialog)
{
    std::vector<Control> controls;
    ::EnumChildWindows(dialog, &CollectControls, reinterpret_cast<LPARAM>(&controls));
    return controls;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The condition is tested before the clock, so it runs at least once even with a zero
        // timeout, and once more after the last sleep. The time spent in the condition itself is
        // not cut short.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

bool RoundTrip(HWND window, std::chrono::milliseconds timeout)
{
    DWORD_PTR result = 0;
    // WM_NULL asks for nothing, so the answer alone matters: a nonzero return means the thread
    // processed it, zero means a timeout or failure.
    return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, static_cast<UINT>(timeout.count()), &result) != 0;
}

void PressKey(HWND window, WORD key, std::initializer_list<WORD> modifiers)
{
    ::SetForegroundWindow(window);
    // Synthesized keys go to whichever window is in front, and the switch may take a moment, so up
    // to 2 s are allowed for it.
    WaitFor([&] { return ::GetForegroundWindow() == window; }, 2s);
    for (WORD m : modifiers) SendKey(m, false);
    SendKey(key, false);
    SendKey(key, true);
    // Modifiers are released in reverse order of pressing, as a hand would: Ctrl, Shift, key, then
    // Shift up, Ctrl up.
    for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m) SendKey(*m, true);
}

void TypeText(HWND window, const std::string& text)
{
    ::SetForegroundWindow(window);
    for (char c : text) {
        // Virtual key codes of letters equal their upper-case ASCII codes, and those of digits
        // equal the digits: 'c' (0x63) becomes 0x43, '7' stays 0x37. No Shift is pressed, so the
        // letter arrives in lower case.
        const WORD key = static_cast<WORD>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        SendKey(key, false);
        SendKey(key, true);
    }
}

namespace {

std::wstring FromUtf8(const std::string& text)
{
    // The explicit size keeps the terminator out of the count. Empty text gives n = 0 and an empty
    // result.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// The Unix path of a Windows path (Wine's own call), UTF-8.
std::string UnixPath(const std::string& path)
{
    using Convert = char* (*)(const wchar_t*);
    // Looked up once and kept. The function exists in Wine's kernel32 alone, so on Windows itself
    // the pointer is null and the result empty.
    static const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) return {};
    // With -1 the count includes the terminator, so wide ends in a null of its own.
    const int n = ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), n);
    // Wine allocates the result on the process heap and leaves freeing it to the caller, hence the
    // copy and HeapFree below.
    char* unix = convert(wide.c_str());
    if (unix == nullptr) return {};
    std::string result = unix;
    ::HeapFree(::GetProcessHeap(), 0, unix);
    return result;
}

}  // namespace

std::string DropOn(HWND window, const std::vector<std::string>& paths)
{
    // Wine keeps the X window of a top-level window in a window property.
    const auto xWindow = reinterpret_cast<UINT_PTR>(::GetPropA(window, "__wine_x11_whole_window"));
    if (xWindow == 0) return "no X window";
    // Wine starts a Unix program but cannot wait for it: it reports through a file.
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    // Process id and tick count make the name distinct, and a leftover file of that name is
    // deleted first, since the poll below takes the file's presence as the answer.
    const std::string result =
        std::string(temp) + "xdnd-result-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount());
    ::DeleteFileA(result.c_str());
    const RECT r = WindowRect(window);
    // The arguments are the result file, the X window id, the drop point and then the dropped
    // paths. The point is the window's centre on the screen: a window from (100, 50) to (500, 250)
    // gives 300 150.
    std::wstring commandLine = L"xdnd-drop \"" + FromUtf8(UnixPath(result)) + L"\" " + std::to_wstring(xWindow) + L" " +
                               std::to_wstring((r.left + r.right) / 2) + L" " + std::to_wstring((r.top + r.bottom) / 2);
    for (const std::string& path : paths) commandLine += L" \"" + FromUtf8(UnixPath(path)) + L"\"";
    const std::wstring program = FromUtf8(WindowsPath(XDND_DROP));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into its command line, so it gets the string's own buffer and not a
    // constant.
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return "xdnd-drop did not start";
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Stays the answer if no result file can be opened within the 30 s.
    std::string outcome = "xdnd-drop gave no outcome";
    WaitFor(
        [&] {
            HANDLE file = ::CreateFileA(result.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) return false;
            char buffer[128] = {};
            DWORD read = 0;
            ::ReadFile(file, buffer, sizeof buffer - 1, &read, nullptr);
            ::CloseHandle(file);
            outcome.assign(buffer, read);
            while (!outcome.empty() && (outcome.back() == '\n' || outcome.back() == '\r')) outcome.pop_back();
            return true;
        },
        30s);
    ::DeleteFileA(result.c_str());
    return outcome;
}

void ClickButton(HWND button)
{
    ::PostMessageW(button, BM_CLICK, 0, 0);
}

// The data files are in place before the program starts. If the copy fails nothing is started, and
// Started() reports false.
Program::Program(const std::string& fileName, const testfiles::DataFiles& data) : m_folder(TempFolder())
{
    m_path = m_folder + "\\" + fileName;
    if (!::CopyFileA(BuiltProgramPath().c_str(), m_path.c_str(), FALSE)) return;
    testfiles::WriteDataFiles(m_folder, data);
    Start();
}

void Program::Start()
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string commandLine = "\"" + m_path + "\"";
    // A failed start leaves the structure zeroed; Started, Running, End and WaitForExit take the
    // null process handle as "no process".
    if (testfiles::StartProcess(m_path, commandLine, false, m_folder.c_str(), &startup, &m_process) != 0) m_process = {};
}

// Can be called repeatedly: the handles are closed and cleared together, so a second call returns
// at once. The wait after TerminateProcess matters because termination is asynchronous and the
// program's file stays locked until the process is gone.
void Program::End()
{
    if (m_process.hProcess == nullptr) return;
    if (Running()) {
        ::TerminateProcess(m_process.hProcess, 1);
        ::WaitForSingleObject(m_process.hProcess, 10000);
    }
    ::CloseHandle(m_process.hThread);
    ::CloseHandle(m_process.hProcess);
    m_process = {};
}

Program::~Program()
{
    // The process must end first, as Windows does not delete the file of a running program.
    End();
    RemoveTree(m_folder);
}

bool Program::Running() const
{
    // A wait of zero length just asks: a process handle is signalled once the process has ended,
    // so a timeout means it still runs.
    return m_process.hProcess != nullptr && ::WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT;
}

HWND Program::FindMainWindow(std::chrono::milliseconds timeout)
{
    WaitFor(
        [&] {
            Search search{m_process.dwProcessId, nullptr, {}};
            ::EnumWindows(&CollectDialogs, reinterpret_cast<LPARAM>(&search));
            for (HWND hwnd : search.found) {
                // The main window is the dialog without an owner; a message box or About box owned
                // by it is passed over.
                if (::GetWindow(hwnd, GW_OWNER) == nullptr) m_main = hwnd;
            }
            return m_main != nullptr;
        },
        timeout);
    return m_main;
}

HWND Program::MainWindow(std::chrono::milliseconds timeout)
{
    if (m_main != nullptr && ::IsWindow(m_main)) return m_main;
    // Goes on to the second start only for a copy that did start, has shown no main window and has
    // not been started again before.
    if (FindMainWindow(timeout) != nullptr || m_main != nullptr || m_startedAgain || m_process.hProcess == nullptr) {
        return m_main;
    }
    // A copy started under Wine has been seen (once in many full runs, with the machine loaded)
    // to show no window at all. The test has not touched the program yet, so it is ended and
    // started once more, and that is said on stderr; a program that never shows its window
    // fails the second time too.
    DWORD code = 0;
    // Taken before End, which would terminate the process and close the handle the exit code is
    // read from.
    const std::string state = !Running() && ::GetExitCodeProcess(m_process.hProcess, &code)
                                  ? "it exited with code " + std::to_string(code)
                                  : std::string("it was still running");
    std::fprintf(stderr, "e2e: %s showed no main window in %lld ms (%s); started once more\n", m_path.c_str(),
                 static_cast<long long>(timeout.count()), state.c_str());
    End();
    m_startedAgain = true;
    Start();
    if (m_process.hProcess == nullptr) return nullptr;
    return FindMainWindow(timeout);
}

std::vector<HWND> Program::OtherDialogs() const
{
    // While m_main is still null nothing is left out, and the main window itself would be listed.
    Search search{m_process.dwProcessId, m_main, {}};
    ::EnumWindows(&CollectDialogs, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND Program::WaitForDialog(std::chrono::milliseconds timeout)
{
    HWND dialog = nullptr;
    WaitFor(
        [&] {
            const std::vector<HWND> found = OtherDialogs();
            dialog = found.empty() ? nullptr : found.front();
            return dialog != nullptr;
        },
        timeout);
    return dialog;
}

bool Program::WaitForExit(std::chrono::milliseconds timeout)
{
    // The handle stays open after the process ends, so this also succeeds for a program that
    // exited before the call.
    return m_process.hProcess != nullptr &&
           ::WaitForSingleObject(m_process.hProcess, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

MessageBoxView ReadMessageBox(HWND box)
{
    MessageBoxView view;
    view.caption = Text(box);
    view.owner = ::GetWindow(box, GW_OWNER);
    view.hasExclamationIcon = false;
    for (const Control& c : Controls(box)) {
        if (c.className == L"Button") {
            view.buttons.push_back(c.text);
        } else if (c.className == L"Static") {
            // The low style bits hold the kind of static control as a number, not as flags, so
            // they are masked and compared whole.
            if ((c.style & SS_TYPEMASK) == SS_ICON) {
                // The second test keeps a picture that matches both icons from counting as an
                // exclamation mark.
                view.hasExclamationIcon = ShowsSystemIcon(c.hwnd, IDI_EXCLAMATION) && !ShowsSystemIcon(c.hwnd, IDI_HAND);
            } else if (c.text.size() > view.text.size()) {
                // The longest static text is taken as the message, so an empty or shorter label
                // does not replace it.
                view.text = c.text;
            }
        }
    }
    return view;
}

// Posted, so it returns before the box is gone; a caller that needs it gone must wait for the
// window to disappear.
void CloseMessageBox(HWND box)
{
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

// Returns once the thread reports its window ready, or after 10 s, so that a help request made
// right afterwards finds the window. The lock and the event must exist before the thread starts,
// because it uses both.
HelpEngine::HelpEngine(BOOL answer) : m_answer(answer)
{
    ::InitializeCriticalSection(&m_lock);
    m_ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_thread = ::CreateThread(nullptr, 0, &HelpEngine::Thread, this, 0, &m_threadId);
    ::WaitForSingleObject(m_ready, 10000);
}

// WM_QUIT ends the thread's message loop, after which the thread destroys its own window. Handles
// and lock go after the wait, since WindowProc may still be recording a request until then.
HelpEngine::~HelpEngine()
{
    ::PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    ::WaitForSingleObject(m_thread, 10000);
    ::CloseHandle(m_thread);
    ::CloseHandle(m_ready);
    ::DeleteCriticalSection(&m_lock);
}

// Hands out a copy made under the lock, so the caller can read it while the engine's thread
// records more.
std::vector<HelpEngine::Request> HelpEngine::Requests() const
{
    ::EnterCriticalSection(&m_lock);
    std::vector<Request> copy = m_requests;
    ::LeaveCriticalSection(&m_lock);
    return copy;
}

// The window is created here because a window's messages are delivered to the thread that created
// it, and so the test's own thread may block or poll meanwhile.
DWORD WINAPI HelpEngine::Thread(void* self)
{
    WNDCLASSA cls = {};
    cls.lpfnWndProc = &HelpEngine::WindowProc;
    cls.hInstance = ::GetModuleHandleA(nullptr);
    cls.lpszClassName = "MS_WINHELP";
    ::RegisterClassA(&cls);
    HWND window = ::CreateWindowA("MS_WINHELP", "help engine", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  cls.hInstance, self);
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    auto* engine = static_cast<HelpEngine*>(self);
    MSG msg;
    ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here
    ::SetEvent(engine->m_ready);
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) ::DispatchMessageA(&msg);
    ::DestroyWindow(window);
    ::UnregisterClassA("MS_WINHELP", cls.hInstance);
    return 0;
}

// Runs on the engine's thread. The sender waits in SendMessage for the return value, and its data
// is valid only during the call, so the request is copied into m_requests.
LRESULT CALLBACK HelpEngine::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_COPYDATA) return ::DefWindowProcA(hwnd, message, wParam, lParam);
    auto* engine = reinterpret_cast<HelpEngine*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // The request as the system's WinHelpA sends it to its engine: size, command, data,
    // reserved, the offset of the file name and of extra data.
#pragma pack(push, 1)
    struct Wire {
        // The fields add up to 16 bytes, the least a message must carry to be read as a request.
        WORD size;
        WORD command;
        LONG data;
        LONG reserved;
        WORD ofsFilename;
        WORD ofsData;
    };
#pragma pack(pop)
    if (engine == nullptr || copy == nullptr || copy->cbData < sizeof(Wire)) return FALSE;
    const auto* wire = static_cast<const Wire*>(copy->lpData);
    // The signed data is kept as its bit pattern: -1 is recorded as 0xFFFFFFFF.
    Request request{wire->command, static_cast<DWORD>(wire->data), {}};
    // Offsets count from the start of the block, and 0 means no file name. With 30 bytes sent,
    // offset 16 points just behind the header, while 30 or more is ignored and file stays empty.
    if (wire->ofsFilename != 0 && wire->ofsFilename < copy->cbData) {
        request.file = static_cast<const char*>(copy->lpData) + wire->ofsFilename;
    }
    ::EnterCriticalSection(&engine->m_lock);
    engine->m_requests.push_back(request);
    ::LeaveCriticalSection(&engine->m_lock);
    return engine->m_answer;
}

}  // namespace e2e
