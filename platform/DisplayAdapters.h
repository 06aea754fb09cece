// The display adapters present on this PC, as an installer sees them: each with its name and
// the hardware ids and compatible ids it reports, most specific first. Only Windows has them;
// elsewhere the list is refused with its reason.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct DisplayAdapter {
    std::string name;  // its description, in the ANSI code page
    std::vector<std::string> hardwareIds;
    std::vector<std::string> compatibleIds;
};

struct DisplayAdapterList {
    bool listed = false;  // false: why tells the reason
    std::string why;
    std::vector<DisplayAdapter> adapters;
};

DisplayAdapterList ListDisplayAdapters();

}  // namespace platform
