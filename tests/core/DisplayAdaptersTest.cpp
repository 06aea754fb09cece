// This PC's display adapters as the installer lists them, under Wine: a display-class device
// added to the test's own prefix as a root-enumerated device is listed present and taken, and
// Wine's own adapter, which reports no vendor, is passed over.
#include "platform/DisplayAdapters.h"
#include "rewriter/rules/NamedDevice.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace display_adapters_test {
namespace {

constexpr const wchar_t* kDeviceKey = L"System\\CurrentControlSet\\Enum\\ROOT\\DISPLAY\\0001";

// A root-enumerated display adapter in the registry, removed again at the end of the test.
class RootDisplayDevice {
public:
    RootDisplayDevice()
    {
        HKEY key = nullptr;
        m_made = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDeviceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                   nullptr) == ERROR_SUCCESS;
        if (!m_made) return;
        SetText(key, L"ClassGUID", REG_SZ, std::wstring(L"{4d36e968-e325-11ce-bfc1-08002be10318}") + L'\0');
        SetText(key, L"DeviceDesc", REG_SZ, std::wstring(L"Test Laptop GPU") + L'\0');
        SetText(key, L"HardwareID", REG_MULTI_SZ,
                std::wstring(L"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA&REV_A1") + L'\0' +
                    L"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA" + L'\0' + L'\0');
        SetText(key, L"CompatibleIDs", REG_MULTI_SZ,
                std::wstring(L"PCI\\VEN_10DE&DEV_1C8D&REV_A1") + L'\0' + L"PCI\\VEN_10DE&DEV_1C8D" + L'\0' +
                    L"PCI\\CC_030000" + L'\0' + L'\0');
        ::RegCloseKey(key);
    }
    ~RootDisplayDevice()
    {
        if (m_made) ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kDeviceKey);
    }
    RootDisplayDevice(const RootDisplayDevice&) = delete;
    RootDisplayDevice& operator=(const RootDisplayDevice&) = delete;
    bool Made() const { return m_made; }

private:
    static void SetText(HKEY key, const wchar_t* name, DWORD type, const std::wstring& value)
    {
        ::RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.data()),
                         static_cast<DWORD>(value.size() * sizeof(wchar_t)));
    }
    bool m_made = false;
};

TEST(DisplayAdapters, ARootEnumeratedDisplayDeviceIsTakenAndWinesOwnAdapterPassedOver)
{
    const RootDisplayDevice added;
    ASSERT_TRUE(added.Made());
    const platform::DisplayAdapterList list = platform::ListDisplayAdapters();
    ASSERT_TRUE(list.listed) << list.why;
    const auto test = std::find_if(list.adapters.begin(), list.adapters.end(),
                                   [](const platform::DisplayAdapter& a) { return a.name == "Test Laptop GPU"; });
    ASSERT_NE(test, list.adapters.end());
    EXPECT_EQ(test->hardwareIds, (std::vector<std::string>{"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA&REV_A1",
                                                           "PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA"}));
    EXPECT_EQ(test->compatibleIds,
              (std::vector<std::string>{"PCI\\VEN_10DE&DEV_1C8D&REV_A1", "PCI\\VEN_10DE&DEV_1C8D", "PCI\\CC_030000"}));

    // The infparse tests add an adapter of the same ids under another instance while they run:
    // every adapter taken is one of these.
    const AdapterDevices devices = DevicesOfAdapters(list.adapters, std::nullopt);
    ASSERT_GE(devices.devices.size(), 1u);
    for (const NamedDevice& device : devices.devices)
        EXPECT_EQ(FormatPciId(device.id), "PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA&REV_A1");
    // Wine's own adapter reports PCI\VEN_0000&DEV_0000&SUBSYS_00000000&REV_00; Windows lists
    // only real adapters, and then nothing is passed over.
    for (const PassedOverAdapter& over : devices.passedOver) {
        SCOPED_TRACE(over.name);
        EXPECT_NE(over.why.find("no valid PCI hardware id"), std::string::npos) << over.why;
    }
    const bool wineAdapter = std::any_of(list.adapters.begin(), list.adapters.end(),
                                         [](const platform::DisplayAdapter& a) { return a.name == "Wine Adapter"; });
    EXPECT_EQ(devices.passedOver.size(), wineAdapter ? 1u : 0u);
}

}  // namespace
}  // namespace display_adapters_test
