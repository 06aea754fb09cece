#include "toolkit/CString.h"

#include "toolkit/CWinApp.h"

#include <vector>

BOOL CString::LoadString(UINT id)
{
    m_text.clear();
    // LoadStringW with no buffer gives a pointer into the resource and its length; the ANSI
    // text is then converted as LoadStringA would, through the ANSI code page.
    const wchar_t* resource = nullptr;
    const int length = ::LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&resource), 0);
    if (length <= 0 || resource == nullptr) return FALSE;
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, resource, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return FALSE;
    std::vector<char> buffer(static_cast<size_t>(bytes));
    ::WideCharToMultiByte(CP_ACP, 0, resource, length, buffer.data(), bytes, nullptr, nullptr);
    m_text.assign(buffer.data(), buffer.size());
    return TRUE;
}
