/*
 * Keeps a search one entry ahead of its caller: starting one fetches the first entry into m_next,
 * and FindNextFile moves that into m_current before fetching another. The accessors read only
 * m_current, so they answer false or empty until the first FindNextFile.
 */
#include "platform/CFileFind.h"

#include "platform/FolderHandle.h"

#include <cstring>

CFileFind::~CFileFind()
{
    Close();
}

bool CFileFind::FindFile(const char* pattern)
{
    // Closing comes before the pattern check, so even a refused pattern ends the earlier search.
    Close();
    if (pattern == nullptr || !platform::PathFits(pattern)) return false;
    m_handle = platform::FindFirstFileA(pattern, &m_next);
    return Begun(pattern);
}

bool CFileFind::FindFile(const platform::FolderHandle& folder, const char* pattern)
{
    Close();
    if (pattern == nullptr || !platform::PathFits(pattern)) return false;
    m_handle = platform::FindFirstFileIn(folder, pattern, &m_next);
    return Begun(pattern);
}

bool CFileFind::Begun(const char* pattern)
{
    if (m_handle == platform::INVALID_FIND_HANDLE) return false;
    m_hasNext = true;

    // The root is the pattern's folder as a full path; a doubled separator counts once, so
    // the entries of a drive's root read D:\name.
    const std::string full = platform::GetFullPathNameA(pattern);
    m_root = full.substr(0, platform::FileNameOffset(full));
    return true;
}

bool CFileFind::FindNextFile()
{
    if (!m_hasNext) return false;
    // With entries a and b, the first call makes a current and returns true, the second makes b
    // current and returns false. A caller must therefore handle the current entry before it stops
    // on false; a third call leaves b current.
    m_current = m_next;
    m_hasCurrent = true;
    m_hasNext = platform::FindNextFileA(m_handle, &m_next);
    return m_hasNext;
}

void CFileFind::Close()
{
    if (m_handle != platform::INVALID_FIND_HANDLE) platform::FindClose(m_handle);
    // Resetting the handle lets Close run again, as in the destructor, without closing it twice.
    m_handle = platform::INVALID_FIND_HANDLE;
    m_hasNext = false;
    m_hasCurrent = false;
    m_root.clear();
}

bool CFileFind::IsDots() const
{
    if (!m_hasCurrent || !MatchesMask(FILE_ATTRIBUTE_DIRECTORY)) return false;
    return std::strcmp(m_current.cFileName, ".") == 0 || std::strcmp(m_current.cFileName, "..") == 0;
}

bool CFileFind::MatchesMask(platform::DWORD mask) const
{
    return m_hasCurrent && (m_current.dwFileAttributes & mask) != 0;
}

std::string CFileFind::GetFileName() const
{
    return m_hasCurrent ? std::string(m_current.cFileName) : std::string();
}

bool CFileFind::IsNameSpelled() const
{
    return m_hasCurrent && m_current.nameSpelled;
}

std::string CFileFind::GetFilePath() const
{
    if (!m_hasCurrent) return std::string();
    return m_root + m_current.cFileName;
}
