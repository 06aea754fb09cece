// What the named devices received: for each device, each INF file that lists its chip (or its
// LIKE), and each of that file's models sections, the outcome and the line it rests on.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One entry of a models section: "key = install-section, hardware-id...".
struct ModelsEntry {
    std::size_t line = 0;          // in the file, from 1 (where the entry begins)
    std::string key;               // as written, e.g. %NVIDIA_DEV.1C8D.39D1.17AA%
    std::string section;           // the install section it names, as written
    std::vector<std::string> ids;  // the hardware ids after it, as written
};

enum class SectionOutcome {
    AlreadyOffered,    // a line lists the device's id or a less specific form of it (basis)
    Like,              // installed as LIKE's line there (basis) installs it
    SiblingsAgree,     // every line of the chip names one install section (basis: the first)
    SiblingsDisagree,  // refused: the lines of the chip name different install sections
    NotInSection,      // the section lists neither the chip nor LIKE: nothing added
};

struct SectionDecision {
    std::string section;  // the models section, lower-cased
    SectionOutcome outcome = SectionOutcome::NotInSection;
    std::string installSection;  // with Like and SiblingsAgree, as the lines write it
    std::size_t agreeing = 0;    // with SiblingsAgree: how many lines named it
    ModelsEntry basis;           // the line the outcome rests on (not with the last two)
    std::vector<ModelsEntry> candidates;  // with SiblingsDisagree: each line of the chip

    bool Adds() const { return outcome == SectionOutcome::Like || outcome == SectionOutcome::SiblingsAgree; }
};

// Where the text of the new line's string key comes from.
enum class StringSource {
    Chip,      // the chip's own generic text in [Strings]
    Template,  // the text of the line the device is installed like
    None,      // neither is defined: the line's key stays without a text
};

// What one device receives in one file.
struct FileDecision {
    std::string path;  // the file, spelled as found
    // Some models section lists the chip or LIKE (or already offers the device): without, the
    // file is none of the device's and is left as it was.
    bool listed = false;
    std::vector<SectionDecision> sections;

    // The line the adding sections receive (with Adds).
    std::string key;        // as written before "=": %KEY%, or a literal description
    std::string stringKey;  // KEY, when the key is a %KEY% token
    std::string text;       // its text
    StringSource textFrom = StringSource::None;
    bool newString = false;  // [Strings] does not define the key yet: its line is added

    // Some section adds the device and none refuses it (a refused device adds nothing).
    bool Adds() const;
    // Some section's lines of the chip disagree (SiblingsDisagree).
    bool Refused() const;
};

// What became of one named device in the job.
enum class DeviceVerdict {
    Added,           // to at least one file
    AlreadyOffered,  // every file that lists its chip offers it already
    Refused,         // the siblings of a section disagree: nothing written
    NotListed,       // no file lists its chip (without LIKE): nothing written
    LikeNotListed,   // no file lists its LIKE: nothing written
};

struct DeviceReport {
    std::string named;  // as the user named it (ID, ID=LIKE, or this)
    std::string name;   // the device: its id, or the adapter's name and id
    std::string id;     // the id its lines list
    std::string like;   // LIKE's id, or empty
    DeviceVerdict verdict = DeviceVerdict::NotListed;
    // The files that list its chip or LIKE, in list order.
    std::vector<FileDecision> files;
    std::size_t FilesAdded() const;
};

// A display adapter of this PC that named no device.
struct PassedOverAdapter {
    std::string name;
    std::string why;
    std::vector<std::string> reportedIds;  // the hardware ids it reports (none of them a PCI id)
};
