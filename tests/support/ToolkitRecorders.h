// The test side of the toolkit's seams, for the toolkit and shell suites: a recorder that takes
// every message box in place of the system's, and a help engine that records what it is asked.
// Each is in place for its object's scope. Windows only; header only.
#pragma once

#include "toolkit/AfxMessageBox.h"
#include "toolkit/CWinApp.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace testfiles {

// Records every AfxMessageBox instead of showing it and answers it with answer.
class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(int answer = IDOK) : m_answer(answer) {}
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    std::vector<MessageBoxRequest> boxes;
    // Called for each box while it is up, before it is answered.
    std::function<void(const MessageBoxRequest&)> whileShown;

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : boxes) texts.push_back(box.text);
        return texts;
    }

private:
    static int Record(const MessageBoxRequest& request, void* self)
    {
        auto* recorder = static_cast<MessageBoxRecorder*>(self);
        recorder->boxes.push_back(request);
        if (recorder->whileShown) recorder->whileShown(request);
        return recorder->m_answer;
    }

    int m_answer;
    ScopedMessageBoxSeam m_seam{&MessageBoxRecorder::Record, this};
};

// Stands in for the help engine (WinHelpA): records each request and answers as told.
class HelpEngineRecorder {
public:
    struct Request {
        HWND owner;
        std::string file;
        UINT command;
        DWORD_PTR data;
    };

    explicit HelpEngineRecorder(BOOL starts = TRUE) : starts(starts)
    {
        s_active = this;
        AfxSetHelpEngine(&HelpEngineRecorder::Engine);
    }
    ~HelpEngineRecorder()
    {
        AfxSetHelpEngine(nullptr);
        s_active = nullptr;
    }
    HelpEngineRecorder(const HelpEngineRecorder&) = delete;
    HelpEngineRecorder& operator=(const HelpEngineRecorder&) = delete;

    std::vector<Request> requests;
    BOOL starts;  // FALSE: the engine could not start

private:
    // The engine is a plain function: it finds the recorder of the scope through s_active.
    static BOOL Engine(HWND owner, const char* file, UINT command, DWORD_PTR data)
    {
        s_active->requests.push_back({owner, file, command, data});
        return s_active->starts;
    }

    inline static HelpEngineRecorder* s_active = nullptr;
};

}  // namespace testfiles
