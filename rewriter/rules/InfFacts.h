// What is read of a file's text before its rewrite, where the choice of rule needs it: its
// [Manufacturer] section (the models sections it names), whether it has the classic rule's
// [NVIDIA.Mfg], which of the install sections and string keys that the data files name it has,
// and the catalog files its [Version] names. A file is read so once for its rule; it is read
// again only where its checks need every key of the models lines looked up (KeyLookup::All).
// Lines are read as InfLineScanner reads them: a line that continues an entry is no header,
// whatever it begins with.
//
// The text is read as it stands (LineReader::ScanToEnd). Headers are found by HeaderFinder in
// runs of many lines, without reading every line; only the lines of the sections whose entries
// count are read: those of [Manufacturer] and [Version] go through an InfLineScanner one by
// one, those of [Strings] (when keys are asked about) through a SizedKeyFinder, which looks
// only for keys of the sizes of the keys asked about. The classic rule's report of
// [Manufacturer] comes from HeaderWatch, which finds headers the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class LineReader;
struct DataFileEntries;

// What [Manufacturer] says: only the names, never the file's text.
struct ManufacturerSection {
    // A file that names more models sections than this is no driver package: its rewrite fails
    // and the file stays as it was (this bounds the memory a file can make the pass take).
    static constexpr std::size_t kMaxSections = 4096;

    bool present = false;
    // It names more than kMaxSections: the names are then not all held, and no rewrite may go
    // by them.
    bool tooManyModelsSections = false;
    // The models sections that [Manufacturer] names, lower-cased, each with whether its header
    // has taken the lines of mfg.dat yet.
    std::unordered_map<std::string, bool> models;

    // Where the headers stand that the models rule writes lines after: the first header of each
    // models section and of each named section of kHeaderInsertions, in the text's order, each
    // with the offset (LineReader::Offset) just past its "]" and its name lower-cased. Known
    // (placesKnown) only from a reading of the whole text that could tell every one of them;
    // otherwise the rewrite finds the headers itself.
    struct HeaderPlace {
        std::uint64_t afterBracket = 0;
        std::string name;
    };
    std::vector<HeaderPlace> places;
    bool placesKnown = false;
};

// The lines the named devices add to a file (decided before anything is written): after the
// header of each models section named (lower-cased), and after the header of [Strings].
struct DeviceInsertions {
    std::unordered_map<std::string, std::vector<std::string>> afterModels;
    std::vector<std::string> afterStrings;
    bool Empty() const { return afterModels.empty() && afterStrings.empty(); }
    // With nothing to add: why the file is left as it was (NotForTheDevices or DevicesOffered).
    bool offersEveryDevice = false;
};

// Which install sections the lines of one models section name (for the check that mfg.dat's
// lines name one of them).
struct ModelsSectionUse {
    std::string name;  // as its first header spells it
    // For each of DataFileEntries::installSections: whether a line of the section names it.
    std::vector<bool> uses;
    // The install section its first line names (at most kExamples, each once): empty for a
    // section without lines. The warning names it, and that there are more.
    static constexpr std::size_t kExamples = 1;
    std::vector<std::string> examples;
};

struct InfFacts {
    ManufacturerSection manufacturer;
    bool hasClassicSection = false;  // a header [NVIDIA.Mfg], byte for byte as the classic rule finds it
    bool hasStrings = false;         // a [Strings] header
    // For each of DataFileEntries::installSections: whether the file has the section, or a
    // decorated form of it ([R445.NTamd64] for R445).
    std::vector<bool> sectionPresent;
    // For each models line of DataFileEntries::models: whether the file's own [Strings] defines
    // its string key (false for a line whose key is no %key% token). Keys that Strings.dat
    // defines are looked up only when asked (KeyLookup::All): where Strings.dat's lines go into
    // the file, they are defined whatever the file says.
    std::vector<bool> keyDefined;
    bool keysOfStringsDatLookedUp = false;
    // The models sections that [Manufacturer] names before them, in the order of their first
    // headers (read only where mfg.dat's lines name install sections).
    std::vector<ModelsSectionUse> modelsUse;
    // The catalog files that [Version] names (CatalogFile=, CatalogFile.NTamd64= ...), as written.
    std::vector<std::string> catalogs;
    // With devices named: what they add to the file.
    DeviceInsertions devices;
};

enum class FactsRead {
    Done,
    ReadFailed,             // the reader tells why
    TooManyModelsSections,  // more than kMaxSections models sections named: the names are not
                            // all held, every other fact is (the text is read to its end all
                            // the same)
};

// Which string keys of the models lines are looked up in the file's [Strings].
enum class KeyLookup {
    NotInStringsDat,  // only those that Strings.dat does not define
    All,
};

// Reads the whole text from its start. The first line is left out unless it is kept in the
// rewrite. Afterwards the text has been read to its end (a rewrite reads it again from the
// start). entries may be null (no install section or key is asked about).
FactsRead ReadInfFacts(LineReader& in, bool firstLineKept, const DataFileEntries* entries, InfFacts& facts,
                        KeyLookup keys = KeyLookup::NotInStringsDat);
