// What the data files say as INF text, read once per job before anything is written: the
// models lines of mfg.dat ("key = install-section[, hardware-id...]") and the keys that
// Strings.dat defines. The rule chosen for each file, and the checks of each inserted models
// line, are decided from them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One models line of mfg.dat: an entry with a key and at least an install section.
struct ModelsLine {
    std::size_t line = 0;  // in mfg.dat, from 1 (where the entry begins)
    std::string key;       // as written, e.g. %NVIDIA_DEV.1C8D.39D1%
    std::string stringKey; // the string key it stands for, lower-cased (StringKeyOf); or empty
    std::string section;   // the install section it names, as written
    std::vector<std::string> ids;  // the hardware ids after it, as written
    bool stringInStringsDat = false;  // Strings.dat defines its string key
    std::size_t sectionIndex = 0;     // its install section's place in DataFileEntries::installSections
    std::vector<std::string> malformedIds;  // its ids that are not well formed (IsWellFormedHardwareId)
};

struct DataFileEntries {
    // More models lines than this are not checked line by line (the rule's choice still sees
    // every install section they name).
    static constexpr std::size_t kMaxLines = 65536;

    std::vector<ModelsLine> models;
    // The install sections that the models lines name, lower-cased, each once, in order.
    std::vector<std::string> installSections;
    // The keys that Strings.dat defines, lower-cased.
    std::vector<std::string> stringKeys;
};

// Reads mfg.dat and Strings.dat from the program folder (a file that is absent or cannot be read
// says nothing: reading it for the rewrite tells what went wrong).
DataFileEntries ReadDataFileEntries(const std::string& programDir);

// The string key a models line's key stands for: "NVIDIA_DEV.1C8D" for %NVIDIA_DEV.1C8D%,
// lower-cased; empty when the key is no %key% token.
std::string StringKeyOf(std::string_view key);

// Whether a hardware id is well formed: an enumerator, "\", and an id, without blanks or empty
// parts (or a compatible id such as *PNP0F13); an id of the PCI enumerator is read strictly
// (IsWellFormedPciId).
bool IsWellFormedHardwareId(std::string_view id);
