// A device the user names for the package: a PCI hardware id, or one of this PC's display
// adapters, optionally to be installed like a device the package already lists.
#pragma once

#include "platform/DisplayAdapters.h"
#include "rewriter/report/DeviceReport.h"
#include "rewriter/rules/HardwareId.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct NamedDevice {
    std::string named;  // as the user named it (ID, ID=LIKE or this)
    std::string name;   // the id, or the adapter's name and id
    PciId id;          // the id its new lines list
    // The ids (lower-cased, as an installer writes them) whose line already offers the device:
    // the id and its less specific forms, or every id an adapter reports.
    std::vector<std::string> offeredBy;
    std::optional<PciId> like;  // installed the way this listed device is
};

// The device of one id (the text before any "=LIKE" is the id).
NamedDevice DeviceOfId(const PciId& id);

// "ID" or "ID=LIKE", each a PCI id (ParsePciId). nullopt with why set when it is none.
struct DeviceArgument {
    std::optional<NamedDevice> device;
    bool isThis = false;            // "this": this PC's display adapters
    std::optional<PciId> thisLike;  // "this=LIKE"
    std::string why;                // when it is malformed
};
DeviceArgument ReadDeviceArgument(std::string_view text);

// Where two well-formed arguments name one device (the same id, or both "this") to be installed
// two ways (with different LIKEs, or one with a LIKE and one without): why, after the first of
// them (which goes in *first), naming the second; empty where none do.
std::string TwoWaysOfOneDevice(const std::vector<std::string>& arguments, std::string* first);

// This PC's display adapters as devices: each adapter whose hardware ids hold a PCI id (the
// most specific one it reports is the id its lines list; every id and compatible id it reports
// offers it). An adapter without one (a virtual adapter reports PCI\VEN_0000&DEV_0000...) is
// passed over, with its name and why.
struct AdapterDevices {
    std::vector<NamedDevice> devices;
    std::vector<PassedOverAdapter> passedOver;
};
AdapterDevices DevicesOfAdapters(const std::vector<platform::DisplayAdapter>& adapters, const std::optional<PciId>& like);
