/*
 * Builds a dialog template in the packed layout the system reads. The constructor sends header,
 * caption, font and then each control through a Writer, so the order of its calls is the format
 * itself. The finished bytes are copied into DWORD storage, which get() presents as a DLGTEMPLATE.
 */
#include "tests/toolkit/DialogTemplate.h"

#include <cstring>

namespace {

class Writer {
public:
    void Word(WORD w) { m_bytes.push_back(static_cast<BYTE>(w & 0xFF)), m_bytes.push_back(static_cast<BYTE>(w >> 8)); }
    void Dword(DWORD d) { Word(LOWORD(d)), Word(HIWORD(d)); }
    void Text(const std::wstring& s)
    {
        for (wchar_t c : s) Word(static_cast<WORD>(c));
        Word(0);
    }
    void AlignDword()
    {
        while (m_bytes.size() % 4 != 0) m_bytes.push_back(0);
    }
    const std::vector<BYTE>& Bytes() const { return m_bytes; }

private:
    std::vector<BYTE> m_bytes;
};

}  // namespace

DialogTemplate::DialogTemplate(DWORD style, short cx, short cy, const std::wstring& caption,
                               const std::vector<DialogControl>& controls)
{
    Writer w;
    // DS_SETFONT makes the system expect a point size and a typeface name after the caption; the 9
    // and the text after it supply them.
    w.Dword(style | DS_SETFONT);
    w.Dword(0);  // extended style
    w.Word(static_cast<WORD>(controls.size()));
    w.Word(0), w.Word(0), w.Word(static_cast<WORD>(cx)), w.Word(static_cast<WORD>(cy));
    w.Word(0);  // no menu
    w.Word(0);  // the dialog class
    w.Text(caption);
    w.Word(9);
    w.Text(L"MS Shell Dlg");
    for (const DialogControl& c : controls) {
        // Each control must start on a DWORD boundary. In OkCancelTemplate the header ends at byte
        // 62, so two zero bytes move the first control to 64.
        w.AlignDword();
        w.Dword(c.style);
        w.Dword(0);
        w.Word(static_cast<WORD>(c.x)), w.Word(static_cast<WORD>(c.y));
        w.Word(static_cast<WORD>(c.cx)), w.Word(static_cast<WORD>(c.cy));
        w.Word(c.id);
        // 0xFFFF says that a class atom follows instead of a class name.
        w.Word(0xFFFF), w.Word(c.classAtom);
        w.Text(c.text);
        w.Word(0);  // no creation data
    }
    // Without this padding the division by 4 could round down and the copy overrun m_words.
    w.AlignDword();
    m_words.resize(w.Bytes().size() / 4);
    std::memcpy(m_words.data(), w.Bytes().data(), w.Bytes().size());
}

DialogTemplate OkCancelTemplate(bool visible)
{
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | (visible ? WS_VISIBLE : 0);
    return DialogTemplate(style, 160, 60, L"Probe",
                          {{0x0080, IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 35, 50, 14, L"OK"},
                           {0x0080, IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 70, 35, 50, 14,
                            L"Cancel"}});
}
