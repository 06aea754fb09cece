/*
 * Runs tables of hardware ids through the parser, the formatter, the widening to less specific
 * forms and the looser shape check, and compares each result with the one written beside the
 * input. Parsed ids are mostly checked by formatting them back to text, so one row covers parser
 * and formatter together. The tests share no state: each builds its own table and puts the id in
 * the trace, so a failure names its row.
 */
#include "rewriter/rules/DataFileEntries.h"
#include "rewriter/rules/HardwareId.h"

#include <gtest/gtest.h>

namespace hardware_id_test {
namespace {

struct ParseCase {
    const char* text;
    bool valid;
    // Null in rejected rows; a row marked valid needs a real string here, because it is compared
    // with the formatted text.
    const char* formatted;  // when valid
};

TEST(HardwareId, PciIdsAreReadStrictly)
{
    const ParseCase cases[] = {
        {"PCI\\VEN_10DE&DEV_1C8D", true, "PCI\\VEN_10DE&DEV_1C8D"},
        {"pci\\ven_10de&dev_1c8d&subsys_39d117aa", true, "PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA"},
        {"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA&REV_A1", true, "PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA&REV_A1"},
        {"PCI\\VEN_10DE&DEV_1C8D&REV_a1", true, "PCI\\VEN_10DE&DEV_1C8D&REV_A1"},
        {"PCI\\VEN_1002&DEV_FFFF", true, "PCI\\VEN_1002&DEV_FFFF"},  // only the vendor is judged
        {"PCI\\VEN_10DE&DEV_11BO", false, nullptr},                  // a letter O
        {"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117A", false, nullptr},   // seven digits
        {"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AAB", false, nullptr}, // nine
        {"PCI\\\\VEN_10DE&DEV_1C8D", false, nullptr},                // a doubled backslash
        {"PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_00", false, nullptr},  // no vendor
        {"PCI\\VEN_FFFF&DEV_1C8D", false, nullptr},
        {"PCI\\VEN_10DE", false, nullptr},
        {"PCI\\VEN_10DE&DEV_1C8D&", false, nullptr},
        {"PCI\\VEN_10DE&DEV_1C8D&REV_A1&SUBSYS_39D117AA", false, nullptr},  // out of order
        {"PCI\\VEN_10DE&DEV_1C8D&REV_A", false, nullptr},
        {"PCI\\VEN_10DE&DEV_1C8D&CC_030000", false, nullptr},  // a compatible id, no device id
        {"PCI\\VEN_10DE &DEV_1C8D", false, nullptr},
        {" PCI\\VEN_10DE&DEV_1C8D", false, nullptr},
        {"PCI\\VEN-10DE&DEV_1C8D", false, nullptr},
        {"PCI/VEN_10DE&DEV_1C8D", false, nullptr},
        {"USB\\VID_046D&PID_C52B", false, nullptr},
        {"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_0x9D17AA", false, nullptr},
        {"", false, nullptr},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto id = ParsePciId(c.text);
        // Stops the test on a mismatch, so an id accepted by mistake never reaches the comparison
        // below with a null expected text.
        ASSERT_EQ(id.has_value(), c.valid);
        if (id) {
            EXPECT_EQ(FormatPciId(*id), c.formatted);
        }
    }
    // Reads the fields directly, since a mistake shared by parser and formatter, such as vendor
    // and device swapped in both, would cancel out in the round trip above.
    const auto id = ParsePciId("PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA&REV_A1");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->vendor, 0x10DE);
    EXPECT_EQ(id->device, 0x1C8D);
    // The eight digits form one number in written order, 39D1 as the high half and 17AA as the low
    // half.
    EXPECT_EQ(id->subsystem, 0x39D117AAu);
    EXPECT_EQ(id->revision, 0xA1);
}

TEST(HardwareId, LessSpecificFormsGoDownToVendorAndDevice)
{
    // The order matters: the id itself comes first, then the form without revision, then the one
    // without subsystem, then vendor and device alone. With both optional parts that gives four
    // forms, with one of them two, with neither just the id, without repeats.
    const struct {
        const char* id;
        std::vector<std::string> forms;
    } cases[] = {
        {"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA&REV_A1",
         {"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA&REV_A1", "PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA",
          "PCI\\VEN_10DE&DEV_1C8D&REV_A1", "PCI\\VEN_10DE&DEV_1C8D"}},
        {"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA",
         {"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA", "PCI\\VEN_10DE&DEV_1C8D"}},
        {"PCI\\VEN_10DE&DEV_1C8D&REV_A1", {"PCI\\VEN_10DE&DEV_1C8D&REV_A1", "PCI\\VEN_10DE&DEV_1C8D"}},
        {"PCI\\VEN_10DE&DEV_1C8D", {"PCI\\VEN_10DE&DEV_1C8D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto id = ParsePciId(c.id);
        ASSERT_TRUE(id);
        std::vector<std::string> forms;
        for (const PciId& form : LessSpecificForms(*id)) forms.push_back(FormatPciId(form));
        // Comparing whole vectors makes a missing, extra, repeated or misplaced form fail.
        EXPECT_EQ(forms, c.forms);
    }
}

// The check of the ids of inserted models lines: PCI ids as an installer reports them, the
// other enumerators' ids by their shape only.
TEST(HardwareId, InsertedLinesIdsAreCheckedStrictlyForPci)
{
    // Accepts more than ParsePciId, which refuses the CC_030000 row that passes here. A class code
    // may have four or six digits but not five, and vendor 0000 is refused before one too. An id
    // without a backslash passes as *PNP0F13 but not as NOSLASH.
    const struct {
        const char* id;
        bool wellFormed;
    } cases[] = {
        {"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA", true},
        {"PCI\\VEN_10DE&DEV_1C8D&CC_030000", true},
        {"PCI\\VEN_10DE&DEV_1C8D&CC_0300", true},
        {"PCI\\VEN_10DE&CC_030000", true},
        {"PCI\\CC_0300", true},
        {"PCI\\CC_03000", false},
        {"PCI\\VEN_0000&CC_0300", false},
        {"PCI\\VEN_10DE&DEV_11BO", false},
        {"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117A", false},
        {"PCI\\\\VEN_10DE&DEV_1C8D", false},
        {"PCI\\VEN_0000&DEV_1C8D", false},
        {"PCI\\VEN_1", false},
        {"pci\\ven_10de&dev_1c8d", true},
        {"HDAUDIO\\FUNC_01&VEN_10DE&DEV_0080", true},
        {"ACPI\\\\PNP0A03", false},  // a doubled backslash names an empty part
        {"USB\\VID_046D&PID_C52B\\", false},  // and so does one at the end
        {"USB\\VID_046D&PID_C52B", true},
        {"*PNP0F13", true},
        {"NOSLASH", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(IsWellFormedHardwareId(c.id), c.wellFormed);
    }
}

}  // namespace
}  // namespace hardware_id_test
