// What a named device receives in one file, decided before anything is written from the lines
// the file's models sections already hold (DeviceFacts): in each models section, nothing (it
// already offers the device, or does not install its chip), or one line that installs it as
// the section installs LIKE or its siblings (the lines of the same chip), or a refusal where
// the siblings name different install sections. Each section is decided from its own lines.
#pragma once

#include "rewriter/rules/DeviceFacts.h"
#include "rewriter/rules/NamedDevice.h"

#include <optional>
#include <string>
#include <vector>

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

struct FileDecision {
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

FileDecision DecideDevice(const NamedDevice& device, const DeviceFacts& facts);

// "%KEY% = INSTALL-SECTION, ID" for a section that adds the device.
std::string ModelsLineOf(const FileDecision& file, const SectionDecision& section, const NamedDevice& device);
// 'KEY = "text"' for [Strings].
std::string StringLineOf(const FileDecision& file);

// The key of a line whose id has subsystem `from`, written for subsystem `to` where the key
// shows the subsystem (NVIDIA_DEV.1C8D.3F9B.17AA for 3F9B17AA -> NVIDIA_DEV.1C8D.39D1.17AA for
// 39D117AA; the case of its hex digits kept); nullopt where it does not show it. With `to`
// nullopt, the key without the subsystem's parts (the chip's generic key, NVIDIA_DEV.1C8D).
std::optional<std::string> ReshapeKey(std::string_view key, std::uint32_t from, std::optional<std::uint32_t> to);
