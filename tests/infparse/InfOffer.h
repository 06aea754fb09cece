// What an INF file offers a machine, read through setupapi: for each [Manufacturer] entry the
// models section that the machine takes, and for each line of it the device it offers (the
// description, the install section the line names and the one setupapi installs from, and its
// hardware and compatible ids). This is what a device installation looks up for a hardware id,
// so an inserted models line is proven to work when the id it names is offered here with an
// install section that exists and a description that is text, not a %strkey% token.
//
// Choosing the models section. Each value after the first of a [Manufacturer] entry is a target
// decoration NT[architecture][.major[.minor[.productType[.suiteMask[.build]]]]], its fields
// read through SetupGetStringFieldW. A decoration fits the machine when its architecture is
// the machine's (a decoration without one is for x86 only, and so is the undecorated section:
// 64-bit Windows takes no models section without its architecture), its version
// major.minor...build is not above the machine's (a missing number counts as 0), its product
// type, when given, is the machine's, and its suite mask, when given, holds only suites the
// machine has. Of the decorations that fit, the one with the highest version is taken (one
// giving product type or suite mask before one that gives neither, then the first listed);
// the section taken is base.decoration. When none fits, an x86 machine takes the undecorated
// section and any other machine none: the entry offers nothing. Wine 8's setupapi has no call
// that picks models sections; this is the rule as documented for Windows.
//
// Choosing the install section: SetupDiGetActualSectionToInstallExW over the name the models
// line gives, for the machine's platform (NAME.NT<architecture>, NAME.NT, NAME: the first that
// exists). Wine 8 ignores the platform given and takes that of this program, built for x86-64:
// there an x86 machine gets NAME.NTamd64 too (a test states it). Whether the section taken
// exists is asked of SetupGetLineCountW: when none of the three does, Wine names NAME.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace infparse {

// The machine the decorations are matched against: 64-bit Windows 10, 22H2, a workstation.
struct TargetMachine {
    std::wstring architecture = L"amd64";
    unsigned major = 10;
    unsigned minor = 0;
    unsigned productType = 1;   // VER_NT_WORKSTATION
    unsigned suiteMask = 0x100; // VER_SUITE_SINGLEUSERTS
    unsigned build = 19045;
};

struct Decoration {
    std::wstring architecture;  // empty: none given
    std::optional<unsigned> major, minor, productType, suiteMask, build;
};
// Empty for a text that is no target decoration (it must begin with NT, and every number be
// decimal, or hexadecimal after 0x).
std::optional<Decoration> ParseDecoration(const std::wstring& text);
bool Fits(const Decoration& decoration, const TargetMachine& machine);
// The index of the decoration taken, empty when none fits.
std::optional<std::size_t> ChooseDecoration(const std::vector<std::wstring>& decorations,
                                            const TargetMachine& machine);

struct ModelsChoice {
    std::wstring manufacturer;  // the entry's key, strings replaced
    std::wstring section;       // the models section taken; empty when no decoration fits
    bool present = false;       // the file holds it
    std::size_t lines = 0;      // its lines
};

struct Offer {
    std::wstring modelsSection;
    std::size_t line = 0;               // in the models section
    std::wstring description;           // field 0 as setupapi gives it, strings replaced
    std::wstring installSection;        // field 1, as the line names it
    std::wstring actualInstallSection;  // SetupDiGetActualSectionToInstallExW's; empty when it failed
    std::wstring actualError;           // why it failed
    bool installSectionPresent = false; // SetupGetLineCountW finds actualInstallSection
    std::vector<std::wstring> ids;      // fields 2..n: the hardware id, then compatible ids
    // The description still holds a %strkey% token that no string section defines.
    bool DescriptionUnresolved() const;
};

struct OfferReading {
    bool opened = false;
    std::wstring error;
    std::vector<ModelsChoice> models;  // one per [Manufacturer] entry, in order
    std::vector<Offer> offers;         // the lines of the sections taken, in that order

    // The offers that name the id among their ids (compared without regard to case).
    std::vector<const Offer*> OffersOf(const std::wstring& id) const;
    // Every hardware id offered (field 2 of each line), in upper case.
    std::set<std::wstring> HardwareIds() const;
};

OfferReading ReadOffers(const std::wstring& path, const TargetMachine& machine = {});

}  // namespace infparse
