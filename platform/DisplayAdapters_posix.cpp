/*
 * Refuses without looking at any device: listed keeps its default false, and why names what to
 * supply instead.
 */
#include "platform/DisplayAdapters.h"

namespace platform {

DisplayAdapterList ListDisplayAdapters()
{
    DisplayAdapterList list;
    list.why = "this PC's display adapters are known only on Windows (as its installer lists them): name the device's "
               "hardware id instead (PCI\\VEN_hhhh&DEV_hhhh&SUBSYS_hhhhhhhh, e.g. from lspci -nn)";
    return list;
}

}  // namespace platform
