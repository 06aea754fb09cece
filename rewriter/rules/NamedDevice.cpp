#include "rewriter/rules/NamedDevice.h"

#include "rewriter/inf/InfSyntax.h"
#include "rewriter/text/PathText.h"

#include <algorithm>

NamedDevice DeviceOfId(const PciId& id)
{
    NamedDevice device;
    device.name = FormatPciId(id);
    device.id = id;
    for (const PciId& form : LessSpecificForms(id)) device.offeredBy.push_back(ToLowerCopy(FormatPciId(form)));
    return device;
}

DeviceArgument ReadDeviceArgument(std::string_view text)
{
    DeviceArgument argument;
    const std::size_t equals = text.find('=');
    const std::string_view idText = text.substr(0, equals);
    std::optional<PciId> like;
    if (equals != std::string_view::npos) {
        const std::string_view likeText = text.substr(equals + 1);
        like = ParsePciId(likeText);
        if (!like) {
            argument.why = "\"" + std::string(likeText) + "\" is no PCI hardware id (PCI\\VEN_hhhh&DEV_hhhh[&SUBSYS_hhhhhhhh][&REV_hh])";
            return argument;
        }
    }
    if (EqualsIgnoringAsciiCase(idText, "this")) {
        argument.isThis = true;
        argument.thisLike = like;
        return argument;
    }
    const auto id = ParsePciId(idText);
    if (!id) {
        argument.why = "\"" + std::string(idText) + "\" is no PCI hardware id (PCI\\VEN_hhhh&DEV_hhhh[&SUBSYS_hhhhhhhh][&REV_hh])";
        return argument;
    }
    argument.device = DeviceOfId(*id);
    argument.device->like = like;
    return argument;
}

std::string TwoWaysOfOneDevice(const std::vector<std::string>& arguments, std::string* first)
{
    // Each argument as the device it names and how: the id (or "this") and its LIKE.
    std::vector<std::pair<std::string, std::string>> read;
    for (const std::string& argument : arguments) {
        const DeviceArgument device = ReadDeviceArgument(argument);
        if (!device.why.empty()) {
            read.emplace_back();
            continue;
        }
        const std::optional<PciId>& like = device.isThis ? device.thisLike : device.device->like;
        read.emplace_back(device.isThis ? std::string("this") : FormatPciId(device.device->id), like ? FormatPciId(*like) : "");
    }
    for (std::size_t i = 0; i < read.size(); ++i) {
        for (std::size_t j = i + 1; j < read.size(); ++j) {
            if (read[i].first.empty() || read[i].first != read[j].first || read[i].second == read[j].second) continue;
            if (first) *first = arguments[i];
            return "the same device as " + arguments[j] + ", to be installed another way: name it once";
        }
    }
    return {};
}

AdapterDevices DevicesOfAdapters(const std::vector<platform::DisplayAdapter>& adapters, const std::optional<PciId>& like)
{
    AdapterDevices out;
    for (const platform::DisplayAdapter& adapter : adapters) {
        const std::string shown = adapter.name.empty() ? std::string("(an adapter without a name)") : adapter.name;
        std::optional<PciId> id;
        for (const std::string& text : adapter.hardwareIds)
            if (!id) id = ParsePciId(text);
        if (!id) {
            std::string reported;
            for (const std::string& text : adapter.hardwareIds) reported += (reported.empty() ? "" : ", ") + text;
            out.passedOver.push_back({shown,
                                      adapter.hardwareIds.empty()
                                          ? std::string("it reports no hardware id")
                                          : "it reports no valid PCI hardware id (" + reported + ")",
                                      adapter.hardwareIds});
            continue;
        }
        NamedDevice device = DeviceOfId(*id);
        device.name = shown + " (" + FormatPciId(*id) + ")";
        device.like = like;
        const auto offers = [&](const std::string& text) {
            const std::string lower = ToLowerCopy(text);
            if (std::find(device.offeredBy.begin(), device.offeredBy.end(), lower) == device.offeredBy.end())
                device.offeredBy.push_back(lower);
        };
        for (const std::string& text : adapter.hardwareIds) offers(text);
        for (const std::string& text : adapter.compatibleIds) offers(text);
        out.devices.push_back(std::move(device));
    }
    return out;
}
