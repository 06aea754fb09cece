/*
 * Reads INF files through SetupAPI into plain sections, lines and fields that can be searched and
 * compared without an open INF handle. ReadInf opens the file with ScopedInf, walks its sections
 * by index, and turns the lines of each into InfLine values through ReadLine and GetField. The
 * manufacturer functions work on such a finished reading and derive models section names from it.
 * ReadDataLines has a loose file of lines parsed by the same route: it joins them to a copy of
 * another INF under a header of their own and reads that copy back. Callers check opened before
 * they use the sections, since a failed reading can still hold some of them.
 */
#include "tests/infparse/InfReading.h"

#include "tests/infparse/InfHandle.h"

#include <windows.h>
#include <setupapi.h>

#include <string>
#include <vector>

namespace infparse {

namespace {

class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle) : m_handle(handle) {}
    ~ScopedHandle() { if (Valid()) ::CloseHandle(m_handle); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    // CreateFileW reports failure with INVALID_HANDLE_VALUE while other Win32 calls return null,
    // so both count as no handle and neither is closed.
    bool Valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// A temporary file that is gone again when the object goes.
class TemporaryFile {
public:
    TemporaryFile()
    {
        wchar_t folder[MAX_PATH];
        wchar_t name[MAX_PATH];
        // With 0 as the unique number, GetTempFileNameW also creates the empty file, which
        // reserves the name. If either call fails, the path stays empty; that is the sign of
        // failure and keeps the destructor from deleting anything.
        if (::GetTempPathW(MAX_PATH, folder) && ::GetTempFileNameW(folder, L"inf", 0, name)) m_path = name;
    }
    ~TemporaryFile() { if (!m_path.empty()) ::DeleteFileW(m_path.c_str()); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

bool ReadBytes(const std::wstring& path, std::string* bytes)
{
    ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.Valid()) return false;
    bytes->clear();
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) return false;
        // A successful read of zero bytes is the end of the file, so an empty file gives true and
        // an empty string.
        if (got == 0) return true;
        bytes->append(buffer, got);
    }
}

bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    // CREATE_ALWAYS is needed because the temporary file already exists by now. The handle closes
    // on return, before ReadInf opens the same path.
    ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file.Valid()) return false;
    DWORD written = 0;
    return ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

std::wstring AnsiToWide(const std::string& text)
{
    if (text.empty()) return {};
    // The first call only measures. The length is passed explicitly, so no terminator is counted
    // or written and embedded nulls survive.
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

std::string WideToUtf8(const std::wstring& text)
{
    if (text.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], n, nullptr, nullptr);
    return utf8;
}

// Writes the low byte of each unit first and adds no byte-order mark, as the text goes after a
// context that already has one. For example, 0x20AC becomes AC 20.
std::string WideToUtf16LE(const std::wstring& text)
{
    std::string bytes;
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
}

// The encodings the parser tells by the first bytes of a file; anything else is ANSI text.
enum class Encoding { Ansi, Utf8, Utf16LE };

Encoding EncodingOf(const std::string& bytes)
{
    // Compare looks at no more bytes than the string has, so a file shorter than the mark simply
    // doesn't match and falls through to ANSI.
    if (bytes.compare(0, 2, "\xFF\xFE") == 0) return Encoding::Utf16LE;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return Encoding::Utf8;
    return Encoding::Ansi;
}

// Tries a 256-character buffer and retries once with the size SetupAPI asks for. On false the last
// error tells the caller whether the sections have run out or the call failed.
bool EnumSection(HINF inf, UINT index, std::wstring* name)
{
    std::vector<wchar_t> buffer(256);
    UINT needed = 0;
    if (::SetupEnumInfSectionsW(inf, index, buffer.data(), static_cast<UINT>(buffer.size()), &needed)) {
        *name = buffer.data();
        return true;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    buffer.assign(needed + 1, L'\0');
    if (!::SetupEnumInfSectionsW(inf, index, buffer.data(), static_cast<UINT>(buffer.size()), &needed)) return false;
    *name = buffer.data();
    return true;
}

}  // namespace

bool operator==(const InfLine& a, const InfLine& b)
{
    // Key text counts only when both lines have a key. Unlike section names, keys and fields are
    // compared with case.
    return a.hasKey == b.hasKey && (!a.hasKey || a.key == b.key) && a.fields == b.fields;
}

bool SameSectionName(const std::wstring& a, const std::wstring& b)
{
    // An ordinal comparison that ignores case, so the result does not depend on the user's locale:
    // "Models" matches "MODELS".
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

std::wstring FullPath(const std::wstring& path)
{
    // Called without a buffer, this returns the needed size including the terminator, or 0 on
    // failure, in which case the path goes back unchanged.
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::vector<wchar_t> buffer(size + 1, L'\0');
    if (::GetFullPathNameW(path.c_str(), size + 1, buffer.data(), nullptr) == 0) return path;
    return buffer.data();
}

// Returns the first match as a pointer into this reading, so it is valid only while the reading
// lives and its sections are not changed.
const InfSection* InfReading::Find(const std::wstring& name) const
{
    for (const auto& section : sections)
        if (SameSectionName(section.name, name)) return &section;
    return nullptr;
}

InfReading ReadInf(const std::wstring& path)
{
    InfReading reading;
    ScopedInf inf(path);
    if (!inf.Opened()) {
        reading.error = inf.Error();
        return reading;
    }
    for (UINT index = 0;; ++index) {
        std::wstring name;
        ::SetLastError(ERROR_SUCCESS);
        if (!EnumSection(inf.Get(), index, &name)) {
            const DWORD error = ::GetLastError();
            // Running out of items is the normal end of the loop. Other errors end the reading
            // with opened still unset.
            if (error != ERROR_NO_MORE_ITEMS) {
                reading.error = ErrorText(L"SetupEnumInfSectionsW", error);
                return reading;
            }
            break;
        }
        InfSection section{name, {}};
        INFCONTEXT context{};
        BOOL more = ::SetupFindFirstLineW(inf.Get(), name.c_str(), nullptr, &context);
        while (more) {
            section.lines.push_back(ReadLine(&context));
            more = ::SetupFindNextLine(&context, &context);
        }
        const LONG count = ::SetupGetLineCountW(inf.Get(), name.c_str());
        // Cross-checks the walk against SetupAPI's own count. The negative test comes first
        // because the cast would turn -1 into a huge number.
        if (count < 0 || static_cast<std::size_t>(count) != section.lines.size()) {
            reading.error = L"section " + name + L": " + std::to_wstring(section.lines.size()) +
                            L" lines found, SetupGetLineCountW says " + std::to_wstring(count);
            return reading;
        }
        reading.sections.push_back(std::move(section));
    }
    // Set only after all sections were read and counted, so a partial reading never passes for a
    // complete one.
    reading.opened = true;
    return reading;
}

std::vector<std::wstring> ManufacturerEntry::SectionNames() const
{
    // The undecorated name comes first, then one name per decoration: base "Acme" with "NTamd64"
    // and "NTx86" gives "Acme", "Acme.NTamd64", "Acme.NTx86".
    std::vector<std::wstring> names{base};
    for (const auto& decoration : decorations) names.push_back(base + L"." + decoration);
    return names;
}

std::vector<ManufacturerEntry> ReadManufacturer(const InfReading& inf)
{
    std::vector<ManufacturerEntry> entries;
    const InfSection* manufacturer = inf.Find(L"Manufacturer");
    if (!manufacturer) return entries;
    for (const auto& line : manufacturer->lines) {
        // The first field is the base of the section names, so a line without one yields no entry.
        if (line.fields.empty() || line.fields[0].empty()) continue;
        ManufacturerEntry entry{line, line.fields[0], {}};
        for (std::size_t i = 1; i < line.fields.size(); ++i)
            if (!line.fields[i].empty()) entry.decorations.push_back(line.fields[i]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Lists names in order of first appearance. When several manufacturers share a section, even in
// different case, it appears once in the spelling met first.
std::vector<std::wstring> ModelsSectionNames(const InfReading& inf)
{
    std::vector<std::wstring> names;
    for (const auto& entry : ReadManufacturer(inf)) {
        for (const auto& name : entry.SectionNames()) {
            bool known = false;
            for (const auto& seen : names) known = known || SameSectionName(seen, name);
            if (!known) names.push_back(name);
        }
    }
    return names;
}

// Fills lines only on success and error only on failure. Parsing the data behind the context lets
// %tokens% in it resolve against the context's Strings section. A section header within the data
// ends the added section, so lines after it belong elsewhere.
bool ReadDataLines(const std::wstring& dataPath, const std::wstring& contextPath, std::vector<InfLine>* lines,
                   std::wstring* error)
{
    static const wchar_t kSection[] = L"infparse.data.lines";
    std::string data;
    if (!ReadBytes(dataPath, &data)) {
        *error = L"cannot read the data file " + dataPath;
        return false;
    }
    std::string context;
    if (!ReadBytes(contextPath, &context)) {
        *error = L"cannot read " + contextPath;
        return false;
    }
    // A blank line first: a last line of the context that ends in a continuation or an open
    // quote then takes that blank line, not the header.
    const std::wstring appended = std::wstring(L"\r\n\r\n[") + kSection + L"]\r\n";
    std::string text = context;
    // The added text must match the context's encoding, because the parser picks one for the whole
    // file from its first bytes. The data itself is taken as ANSI: its bytes go unchanged after an
    // ANSI context and are converted for the other two.
    switch (EncodingOf(context)) {
    case Encoding::Ansi:
        text += std::string(appended.begin(), appended.end()) + data + "\r\n";
        break;
    case Encoding::Utf8:
        text += WideToUtf8(appended + AnsiToWide(data) + L"\r\n");
        break;
    case Encoding::Utf16LE:
        // After an odd byte count, every added UTF-16 unit would be split across two others and
        // the header would be unreadable.
        if (text.size() % 2 != 0) {
            *error = contextPath + L" holds an odd number of bytes after its UTF-16 byte-order mark";
            return false;
        }
        text += WideToUtf16LE(appended + AnsiToWide(data) + L"\r\n");
        break;
    }
    TemporaryFile combined;
    if (combined.Path().empty() || !WriteBytes(combined.Path(), text)) {
        *error = L"cannot write a temporary file";
        return false;
    }
    const InfReading reading = ReadInf(combined.Path());
    if (!reading.opened) {
        *error = reading.error;
        return false;
    }
    const InfSection* section = reading.Find(kSection);
    // Parsing can succeed without the header being recognised, for instance when the end of the
    // context swallows it, so this is checked separately.
    if (!section) {
        *error = L"the data file's lines were not read as a section of their own after " + contextPath;
        return false;
    }
    *lines = section->lines;
    return true;
}

ScopedInf::ScopedInf(const std::wstring& path)
{
    // SetupOpenInfFileW looks for a bare file name in the system's INF directories, not the
    // current one, so the path is made absolute first.
    const std::wstring full = FullPath(path);
    UINT errorLine = 0;
    ::SetLastError(ERROR_SUCCESS);
    m_inf = ::SetupOpenInfFileW(full.c_str(), nullptr, INF_STYLE_WIN4, &errorLine);
    if (m_inf == INVALID_HANDLE_VALUE)
        m_error = ErrorText(L"SetupOpenInfFileW", ::GetLastError()) + L" (line " + std::to_wstring(errorLine) +
                  L") for " + full;
}

ScopedInf::~ScopedInf()
{
    if (m_inf != INVALID_HANDLE_VALUE) ::SetupCloseInfFile(m_inf);
}

std::wstring ErrorText(const wchar_t* what, DWORD error)
{
    return std::wstring(what) + L" failed with error " + std::to_wstring(error);
}

bool GetField(INFCONTEXT* context, DWORD index, std::wstring* text)
{
    DWORD size = 0;
    // The first call gets the required size, which lets fields of any length through. False means
    // that the field could not be read, and text is then left alone.
    if (!::SetupGetStringFieldW(context, index, nullptr, 0, &size)) return false;
    std::vector<wchar_t> buffer(size + 1, L'\0');
    if (!::SetupGetStringFieldW(context, index, buffer.data(), size + 1, &size)) return false;
    *text = buffer.data();
    return true;
}

InfLine ReadLine(INFCONTEXT* context)
{
    InfLine line;
    // Index 0 is the key and the values start at 1, so fields[0] holds SetupAPI's field 1.
    line.hasKey = GetField(context, 0, &line.key);
    const DWORD count = ::SetupGetFieldCount(context);
    for (DWORD index = 1; index <= count; ++index) {
        std::wstring field;
        // The result is not checked: a field that can't be read stays as an empty string, which
        // keeps later fields at their positions.
        GetField(context, index, &field);
        line.fields.push_back(field);
    }
    return line;
}

}  // namespace infparse
