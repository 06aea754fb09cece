// The three data files beside the program, as a test gives them. Header only: the fuzz target
// builds the reference rewrite without the rest of the test support.
#pragma once

#include <optional>
#include <string>

namespace testfiles {

struct DataFiles {
    std::optional<std::string> mfg, crs, strings;  // nullopt: missing
};

// Their names in the program folder, in the order of the members above.
inline constexpr const char* kDataFileNames[] = {"mfg.dat", "CRS.dat", "Strings.dat"};

}  // namespace testfiles
