// The file finder: one search over the entries that a pattern names, one entry current at a
// time. Portable: it works through the platform layer's FindFirstFileA/FindNextFileA.
#pragma once

#include "platform/platform.h"

#include <string>

// <windows.h> renames FindNextFile to FindNextFileA in the files that include it; the class
// answers to both names, whichever order the headers come in.
#pragma push_macro("FindNextFile")
#undef FindNextFile

class CFileFind {
public:
    CFileFind() = default;
    ~CFileFind();
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // Starts a search. False when the pattern does not fit a 260-byte buffer, or when the
    // system finds no entry; nothing is then left to enumerate, and platform::GetLastError
    // tells why (a folder that is not there, or one that cannot be listed).
    bool FindFile(const char* pattern);
    // The same over a held folder (pattern: its path, a separator and the name pattern): the
    // entries of that very folder, wherever it is now.
    bool FindFile(const platform::FolderHandle& folder, const char* pattern);
    // Makes the next entry current; true when yet another entry follows it. A failing
    // enumeration counts as the end, so the entry made current is still there to be handled.
    bool FindNextFile();
    bool FindNextFileA() { return FindNextFile(); }
    void Close();

    // About the current entry.
    bool IsDots() const;
    bool MatchesMask(platform::DWORD mask) const;
    std::string GetFileName() const;
    // Whether GetFileName spells the entry's name exactly. Windows: false for a name the ANSI
    // code page cannot spell; GetFileName then shows it, and opens nothing (see FindData).
    bool IsNameSpelled() const;
    // The searched folder's full path, one separator, the entry's name.
    std::string GetFilePath() const;

private:
    // The search begun (m_handle set): the entries' root from the pattern.
    bool Begun(const char* pattern);

    platform::FindHandle m_handle = platform::INVALID_FIND_HANDLE;
    platform::FindData m_next;
    platform::FindData m_current;
    bool m_hasNext = false;
    bool m_hasCurrent = false;
    std::string m_root;
};

#pragma pop_macro("FindNextFile")
