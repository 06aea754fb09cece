// Drives the real TESSALY.exe from another process, as a person would: starts a copy of it,
// finds its windows, reads their captions and texts, presses keys, posts commands, and reads
// and closes its message boxes. Windows of another process are reached by messages (their
// menus cannot be read from here).
#pragma once

#include "tests/support/DataFiles.h"
#include "tests/support/WindowGeometry.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// The path of the built TESSALY.exe, as this process sees it.
std::string BuiltProgramPath();

// The INF file and the data files of the tests that run a job through the program.
inline const std::string kInf =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\n[NVIDIA.Mfg]\r\n%NVIDIA% = nv, 640x480 800x600\r\n"
    "[nv_ClearRegistrySwitches]\r\nHKR,,A,0\r\n[Strings]\r\nNVIDIA=\"NVIDIA\"\r\n";
inline const testfiles::DataFiles kData{std::string("mfg 1\r\nmfg 2\r\n"), std::string("crs 1\r\n"),
                                        std::string("str 1\r\n")};

// The first lines of the program's three messages, as the message boxes show them.
inline const std::wstring kCompleted = L"書き換えが完了しました";
inline const std::wstring kNotFound = L"infファイルが見つかりませんでした";
inline const std::wstring kFailed = L"infファイルの書き換えに失敗しました";

struct Control {
    HWND hwnd;
    std::wstring className;
    int id;
    std::wstring text;
    LONG style;
};

std::wstring Text(HWND hwnd);
std::wstring ClassName(HWND hwnd);
std::vector<Control> Controls(HWND dialog);

// Polls until condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// Waits until the thread of window has done what it was doing and asks for its next message: a
// message sent to it is answered only then. What a handler of that thread does synchronously
// (a job, its message boxes, a call to the help engine) is thus over or on the screen when this
// returns true. Messages posted to the thread may still wait behind it.
bool RoundTrip(HWND window, std::chrono::milliseconds timeout = 10s);

// Presses keys through the system's input, with the window brought to the front first.
// modifiers are virtual keys held down around key (VK_SHIFT, VK_CONTROL, VK_MENU).
void PressKey(HWND window, WORD key, std::initializer_list<WORD> modifiers = {});
// Types lower-case letters and digits through the system's input into the front window.
void TypeText(HWND window, const std::string& text);
// Drags paths (Windows paths) from an X client of ours onto the middle of window and drops
// them there, as a file manager would. The outcome: "finished" when the target reported the
// drop done, else what went wrong.
std::string DropOn(HWND window, const std::vector<std::string>& paths);
// Clicks a button by message (BM_CLICK posted, so that what it opens does not block us).
void ClickButton(HWND button);

// A copy of the program under a file name of the test's choosing, in a folder of its own with
// the given data files beside it (none unless given), running. Ended (if still running) and
// removed with the object.
class Program {
public:
    explicit Program(const std::string& fileName = "TESSALY.exe", const testfiles::DataFiles& data = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    const std::string& Folder() const { return m_folder; }
    DWORD ProcessId() const { return m_process.dwProcessId; }
    const std::string& Path() const { return m_path; }
    bool Started() const { return m_process.hProcess != nullptr; }

    // The main window, once visible (null when it does not come). A copy that shows none in
    // the time is ended and started once more (said on stderr), once per object.
    HWND MainWindow(std::chrono::milliseconds timeout = 15s);
    // Visible top-level dialogs of the process other than the main window.
    std::vector<HWND> OtherDialogs() const;
    // The first other dialog (About box, message box) that appears.
    HWND WaitForDialog(std::chrono::milliseconds timeout = 10s);
    bool WaitForExit(std::chrono::milliseconds timeout = 10s);
    bool Running() const;

private:
    void Start();
    void End();
    HWND FindMainWindow(std::chrono::milliseconds timeout);

    std::string m_folder;
    std::string m_path;
    PROCESS_INFORMATION m_process = {};
    HWND m_main = nullptr;
    bool m_startedAgain = false;
};

// What a message box shows.
struct MessageBoxView {
    std::wstring caption;
    std::wstring text;
    HWND owner;
    bool hasExclamationIcon;
    std::vector<std::wstring> buttons;
};
MessageBoxView ReadMessageBox(HWND box);
// Closes a message box with its OK button.
void CloseMessageBox(HWND box);

// Stands in for the system's help engine: a window of the engine's class in this process that
// records every request and answers as told (FALSE: the engine could not start).
class HelpEngine {
public:
    struct Request {
        UINT command;
        DWORD data;
        std::string file;
    };

    explicit HelpEngine(BOOL answer);
    ~HelpEngine();
    HelpEngine(const HelpEngine&) = delete;
    HelpEngine& operator=(const HelpEngine&) = delete;

    std::vector<Request> Requests() const;

private:
    static DWORD WINAPI Thread(void* self);
    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);

    BOOL m_answer;
    HANDLE m_thread = nullptr;
    HANDLE m_ready = nullptr;
    DWORD m_threadId = 0;
    mutable CRITICAL_SECTION m_lock;
    std::vector<Request> m_requests;
};

}  // namespace e2e
