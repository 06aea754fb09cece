// PCI hardware ids, read strictly: PCI\VEN_hhhh&DEV_hhhh[&SUBSYS_hhhhhhhh][&REV_hh], four hex
// digits of vendor and of device, eight of subsystem, two of revision, in any case. Vendor
// 0000 and FFFF are no vendor (an empty slot reads FFFF; 0000 is what a virtual adapter
// reports). A device matches a models line that lists its id or one of the less specific forms
// an installer also asks for: without the revision, without the subsystem, vendor and device
// alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PciId {
    std::uint16_t vendor = 0;
    std::uint16_t device = 0;
    std::optional<std::uint32_t> subsystem;  // subsystem device in the high half, its vendor low
    std::optional<std::uint8_t> revision;

    bool operator==(const PciId& other) const
    {
        return vendor == other.vendor && device == other.device && subsystem == other.subsystem &&
               revision == other.revision;
    }
    bool operator!=(const PciId& other) const { return !(*this == other); }
    // The same chip: vendor and device.
    bool SameChip(const PciId& other) const { return vendor == other.vendor && device == other.device; }
};

// The id read strictly as above; nullopt for anything else (another enumerator, a class code,
// a doubled backslash, a digit short or over, a letter that is no hex digit, blanks).
std::optional<PciId> ParsePciId(std::string_view text);

// The id as an installer writes it: upper-case hex, the parts in their order.
std::string FormatPciId(const PciId& id);

// The id and its less specific forms, most specific first, each once: without &REV_, without
// &SUBSYS_, VEN&DEV alone.
std::vector<PciId> LessSpecificForms(const PciId& id);

// Whether an id that names the PCI enumerator is a PCI id an installer reports: the device
// forms above, or a compatible id by class code (VEN&DEV&CC_cccc[cc], VEN&CC_cccc[cc],
// CC_cccc[cc]). Ids of other enumerators are not judged here.
bool IsPciEnumerated(std::string_view id);
bool IsWellFormedPciId(std::string_view id);
