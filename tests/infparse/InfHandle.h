// An INF file opened through setupapi, and one line read from it: shared by the readings of
// this folder.
#pragma once

#include "tests/infparse/InfReading.h"

#include <windows.h>
#include <setupapi.h>

#include <string>

namespace infparse {

class ScopedInf {
public:
    // Opens the file with SetupOpenInfFileW (INF_STYLE_WIN4) under its full path: a bare file
    // name would be looked up in the system's INF folder. When it fails, Error() says why.
    explicit ScopedInf(const std::wstring& path);
    ~ScopedInf();
    ScopedInf(const ScopedInf&) = delete;
    ScopedInf& operator=(const ScopedInf&) = delete;

    bool Opened() const { return m_inf != INVALID_HANDLE_VALUE; }
    HINF Get() const { return m_inf; }
    const std::wstring& Error() const { return m_error; }

private:
    HINF m_inf = INVALID_HANDLE_VALUE;
    std::wstring m_error;
};

std::wstring ErrorText(const wchar_t* what, DWORD error);

// Field `index` of the line as SetupGetStringFieldW returns it (%strkey% tokens replaced).
bool GetField(INFCONTEXT* context, DWORD index, std::wstring* text);

// The key (when the parser gives one) and fields 1..n of the line.
InfLine ReadLine(INFCONTEXT* context);

}  // namespace infparse
