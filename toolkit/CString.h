// An 8-bit string in the ANSI code page, with the loading of string-table entries.
#pragma once

#include <windows.h>

#include <string>

class CString {
public:
    CString() = default;
    CString(const char* text) : m_text(text ? text : "") {}  // NOLINT: converts like the toolkit's
    CString(std::string text) : m_text(std::move(text)) {}  // NOLINT

    // Loads string id from the resource module. False, leaving the string empty, when the
    // table has no such string.
    BOOL LoadString(UINT id);

    bool IsEmpty() const { return m_text.empty(); }
    int GetLength() const { return static_cast<int>(m_text.size()); }
    operator const char*() const { return m_text.c_str(); }  // NOLINT
    const std::string& str() const { return m_text; }

private:
    std::string m_text;
};
