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
            out.passedOver.push_back({shown, adapter.hardwareIds.empty()
                                                 ? std::string("it reports no hardware id")
                                                 : "it reports no valid PCI hardware id (" + reported + ")"});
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
