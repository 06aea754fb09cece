/*
 * Enumerates the present devices of the display class through SetupAPI and turns their wide
 * registry strings into ANSI text. Property reads each value, and Ansi or AnsiAll converts it. A
 * device that lacks a property still gets its entry, with that field empty.
 */
#include "platform/DisplayAdapters.h"

#include <windows.h>
#include <setupapi.h>

#include <cwchar>

namespace platform {

namespace {

// The display adapters' setup class, {4d36e968-e325-11ce-bfc1-08002be10318}.
const GUID kDisplayClass = {0x4d36e968, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// A device information set, destroyed with its owner.
class DeviceSet {
public:
    explicit DeviceSet(HDEVINFO set) : m_set(set) {}
    ~DeviceSet()
    {
        if (Valid()) ::SetupDiDestroyDeviceInfoList(m_set);
    }
    DeviceSet(const DeviceSet&) = delete;
    DeviceSet& operator=(const DeviceSet&) = delete;
    // SetupDiGetClassDevsW reports failure as INVALID_HANDLE_VALUE, not null; both are refused
    // here.
    bool Valid() const { return m_set != nullptr && m_set != INVALID_HANDLE_VALUE; }
    HDEVINFO get() const { return m_set; }

private:
    HDEVINFO m_set;
};

std::string Ansi(const wchar_t* text, int size)
{
    if (size <= 0) return {};
    // The first call only measures. Since the length is passed explicitly, the count includes no
    // terminator and the string gets exactly the converted bytes.
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, text, size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) ::WideCharToMultiByte(CP_ACP, 0, text, size, out.data(), bytes, nullptr, nullptr);
    return out;
}

// A registry property of the device as wide text: a multi-string's strings, or one string.
// (::DWORD, the system's type: in a unity build platform.h's platform::DWORD may be in sight.)
std::vector<std::wstring> Property(HDEVINFO set, SP_DEVINFO_DATA& device, ::DWORD property)
{
    ::DWORD type = 0;
    ::DWORD size = 0;
    ::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, nullptr, 0, &size);
    // The call above passes no buffer, so its failure is expected and only size matters; it stays
    // 0 for a property the device lacks.
    if (size == 0) return {};
    // size counts bytes. The two extra zeros end the last string and the list even if the stored
    // value lacks its terminators: 10 bytes give 5 + 2 elements. The second call is told only
    // size, so it cannot overwrite them.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                             size, &size))
        return {};
    std::vector<std::wstring> strings;
    for (const wchar_t* p = buffer.data(); *p; p += std::wcslen(p) + 1) {
        strings.emplace_back(p);
        // Only a multi-string goes on past its first terminator, until an empty string ends the
        // list.
        if (type != REG_MULTI_SZ) break;
    }
    return strings;
}

std::vector<std::string> AnsiAll(const std::vector<std::wstring>& texts)
{
    std::vector<std::string> out;
    for (const std::wstring& text : texts) out.push_back(Ansi(text.c_str(), static_cast<int>(text.size())));
    return out;
}

}  // namespace

DisplayAdapterList ListDisplayAdapters()
{
    DisplayAdapterList list;
    const DeviceSet set(::SetupDiGetClassDevsW(&kDisplayClass, nullptr, nullptr, DIGCF_PRESENT));
    if (!set.Valid()) {
        list.why = "the display adapters could not be listed (SetupDiGetClassDevsW: error " +
                   std::to_string(::GetLastError()) + ")";
        return list;
    }
    SP_DEVINFO_DATA device{};
    // SetupAPI checks cbSize, so it must be set before the first enumeration call.
    device.cbSize = sizeof device;
    for (::DWORD i = 0; ::SetupDiEnumDeviceInfo(set.get(), i, &device); ++i) {
        DisplayAdapter adapter;
        std::vector<std::wstring> name = Property(set.get(), device, SPDRP_FRIENDLYNAME);
        // The description stands in when the device has no friendly name.
        if (name.empty()) name = Property(set.get(), device, SPDRP_DEVICEDESC);
        if (!name.empty()) adapter.name = Ansi(name[0].c_str(), static_cast<int>(name[0].size()));
        adapter.hardwareIds = AnsiAll(Property(set.get(), device, SPDRP_HARDWAREID));
        adapter.compatibleIds = AnsiAll(Property(set.get(), device, SPDRP_COMPATIBLEIDS));
        list.adapters.push_back(std::move(adapter));
    }
    // A PC without display adapters also counts as listed, with an empty vector.
    list.listed = true;
    return list;
}

}  // namespace platform
