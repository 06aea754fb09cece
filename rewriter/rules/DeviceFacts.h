// What the device rule reads of a file before anything is written: the lines of its models
// sections (as [Manufacturer] names them) that concern the named devices, and its [Strings].
// Lines are read as InfLineScanner reads them, as the system's INF parser does; headers are
// found in runs of many lines, and of a models section only the lines that may hold a device's
// id go through the scanner (TextLineFinder), so that a file that lists none of the devices
// costs little more than a look for its headers.
#pragma once

#include "rewriter/report/DeviceReport.h"
#include "rewriter/rules/InfFacts.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

class LineReader;
struct NamedDevice;

struct ModelsSectionLines {
    std::string name;  // lower-cased, as [Manufacturer] names it
    // Its entries that list a named device's chip, its LIKE or an id that offers it, in order.
    std::vector<ModelsEntry> entries;
};

struct DeviceFacts {
    // The models sections that [Manufacturer] names, in the order of their headers in the file
    // (one that the file lacks has no lines to decide by, and no header to take one).
    std::vector<ModelsSectionLines> sections;
    bool hasStrings = false;  // a [Strings] header (the localized [Strings.0409] count not)
    // The entries of [Strings]: key lower-cased, its text as the parser reads it. Left empty in
    // a file whose models sections hold no line that concerns a device (nothing asks).
    std::unordered_map<std::string, std::string> strings;
};

// Reads the whole text from its start (the first line left out unless it is kept). False when
// reading failed (the reader tells why).
bool ReadDeviceFacts(LineReader& in, bool firstLineKept, const ManufacturerSection& manufacturer,
                     const std::vector<NamedDevice>& devices, DeviceFacts& facts);

// Whether an entry concerns one of the devices: it lists one's chip or LIKE, or an id that
// offers it.
bool Concerns(const ModelsEntry& entry, const std::vector<NamedDevice>& devices);
