#include "rewriter/rules/NamedDevice.h"

#include "rewriter/inf/InfSyntax.h"
#include "rewriter/text/PathText.h"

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
