// Dialog templates built in memory, so that toolkit tests need no resources.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct DialogControl {
    WORD classAtom;  // 0x0080 button, 0x0082 static
    WORD id;
    DWORD style;
    short x, y, cx, cy;
    std::wstring text;
};

// A DLGTEMPLATE with a caption, the given style and size, and the controls. The vector's
// storage is DWORD-aligned as the system requires.
class DialogTemplate {
public:
    DialogTemplate(DWORD style, short cx, short cy, const std::wstring& caption,
                   const std::vector<DialogControl>& controls);
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

private:
    std::vector<DWORD> m_words;
};

// A pop-up with a caption, an OK (default) and a Cancel button; visible or not.
DialogTemplate OkCancelTemplate(bool visible);
