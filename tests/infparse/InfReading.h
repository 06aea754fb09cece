// What the system's INF parser (setupapi) reads from an INF file: its sections, each line as
// its key and fields, and the models sections that [Manufacturer] names. This is the reading
// that an installation works from, so a rewrite is proven on it rather than on bytes.
#pragma once

#include <string>
#include <vector>

namespace infparse {

struct InfLine {
    bool hasKey = false;
    std::wstring key;                  // field 0, when the parser gives one
    std::vector<std::wstring> fields;  // fields 1..n
};
bool operator==(const InfLine& a, const InfLine& b);
inline bool operator!=(const InfLine& a, const InfLine& b) { return !(a == b); }

struct InfSection {
    std::wstring name;            // as spelled at the section's first header
    std::vector<InfLine> lines;   // a section split over several headers reads as one
};

struct InfReading {
    bool opened = false;
    std::wstring error;           // why the file could not be read, when it could not
    std::vector<InfSection> sections;  // in the order of their first headers

    // Section names compare as the parser compares them: without regard to case.
    const InfSection* Find(const std::wstring& name) const;
};

// Opens the file with SetupOpenInfFileW (INF_STYLE_WIN4) and reads every section that
// SetupEnumInfSectionsW lists. Fields are what SetupGetStringFieldW returns, %strkey%
// tokens already replaced from the file's strings.
InfReading ReadInf(const std::wstring& path);

// One line of [Manufacturer]: field 1 names the models section, further fields decorate it.
struct ManufacturerEntry {
    InfLine line;
    std::wstring base;
    std::vector<std::wstring> decorations;
    std::vector<std::wstring> SectionNames() const;  // base, then base.decoration for each
};
std::vector<ManufacturerEntry> ReadManufacturer(const InfReading& inf);
// Every models section [Manufacturer] names, once each (compared without regard to case), in
// the order named; present in the file or not.
std::vector<std::wstring> ModelsSectionNames(const InfReading& inf);

// The lines of a data file as the parser reads them where a rewrite puts them: inside
// `context` (an INF file), so that their %strkey% tokens resolve against that file's strings.
// The data file is text of the ANSI code page; it is appended to a copy of the context, in
// the context's own encoding, under a section header of its own. `error` says why it failed.
bool ReadDataLines(const std::wstring& dataPath, const std::wstring& contextPath, std::vector<InfLine>* lines,
                   std::wstring* error);

bool SameSectionName(const std::wstring& a, const std::wstring& b);
std::wstring FullPath(const std::wstring& path);

}  // namespace infparse
