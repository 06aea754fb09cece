/*
 * Picks, for each usable [Manufacturer] entry of an INF file, the models section a given machine
 * takes, and turns the lines of that section into offers. ReadOffers drives it: it collects the
 * entries, has ChooseDecoration weigh their decorations through ParseDecoration and Fits, then
 * walks the section taken and lets ChooseInstallSection ask setupapi about each named install
 * section. The decoration rule works on text and numbers alone, so it can run without a file.
 * OffersOf and HardwareIds search the finished reading and need no open INF.
 */
#include "tests/infparse/InfOffer.h"

#include "tests/infparse/InfHandle.h"

#include <windows.h>
#include <setupapi.h>

#include <cwctype>
#include <tuple>

namespace infparse {

namespace {

std::wstring Upper(std::wstring text)
{
    for (auto& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

bool SameText(const std::wstring& a, const std::wstring& b) { return Upper(a) == Upper(b); }

// Keeps empty parts, since a part's position says which number it is, and returns at least one
// part even for an empty text.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator)
{
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos) return parts;
        start = end + 1;
    }
}

// An empty text is a number left out; anything else must be a whole number.
bool ParseNumber(const std::wstring& text, std::optional<unsigned>* number)
{
    if (text.empty()) return true;
    // A bare "0x" is too short to count as hexadecimal, so its x is refused as a decimal digit.
    const bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    unsigned long long value = 0;
    for (std::size_t i = hex ? 2 : 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        unsigned digit;
        if (c >= L'0' && c <= L'9') digit = static_cast<unsigned>(c - L'0');
        else if (hex && c >= L'a' && c <= L'f') digit = static_cast<unsigned>(c - L'a' + 10);
        else if (hex && c >= L'A' && c <= L'F') digit = static_cast<unsigned>(c - L'A' + 10);
        else return false;
        value = value * (hex ? 16 : 10) + digit;
        // Checked after each digit, so the 64-bit value cannot wrap however long the text is:
        // 4294967295 passes, 4294967296 is refused.
        if (value > 0xFFFFFFFFull) return false;
    }
    *number = static_cast<unsigned>(value);
    return true;
}

// Tuples compare from the left, so 6.1 with any build stays below 10.0 with none.
std::tuple<unsigned, unsigned, unsigned> Version(const Decoration& d)
{
    return {d.major.value_or(0), d.minor.value_or(0), d.build.value_or(0)};
}

bool Specific(const Decoration& d) { return d.productType.has_value() || d.suiteMask.has_value(); }

// A name not listed here, amd64 included, gives AMD64.
WORD ProcessorArchitecture(const std::wstring& architecture)
{
    if (SameText(architecture, L"x86")) return PROCESSOR_ARCHITECTURE_INTEL;
    if (SameText(architecture, L"arm64")) return PROCESSOR_ARCHITECTURE_ARM64;
    if (SameText(architecture, L"arm")) return PROCESSOR_ARCHITECTURE_ARM;
    if (SameText(architecture, L"ia64")) return PROCESSOR_ARCHITECTURE_IA64;
    return PROCESSOR_ARCHITECTURE_AMD64;
}

// The install section that setupapi picks for the name on the machine, and whether it exists.
void ChooseInstallSection(HINF inf, const TargetMachine& machine, Offer& offer)
{
    SP_ALTPLATFORM_INFO_V2 platform{};
    platform.cbSize = sizeof platform;
    platform.Platform = VER_PLATFORM_WIN32_NT;
    platform.MajorVersion = machine.major;
    platform.MinorVersion = machine.minor;
    platform.ProcessorArchitecture = ProcessorArchitecture(machine.architecture);
    std::vector<wchar_t> buffer(MAX_INF_SECTION_NAME_LENGTH + 16, L'\0');
    DWORD needed = 0;
    ::SetLastError(ERROR_SUCCESS);
    if (!::SetupDiGetActualSectionToInstallExW(inf, offer.installSection.c_str(), &platform, buffer.data(),
                                               static_cast<DWORD>(buffer.size()), &needed, nullptr, nullptr)) {
        // A failure stays with this offer: its actual section remains empty and not present, and
        // the reading goes on.
        offer.actualError = ErrorText(L"SetupDiGetActualSectionToInstallExW", ::GetLastError());
        return;
    }
    offer.actualInstallSection = buffer.data();
    // The count is negative for a missing section, while 0 means a section without lines, which
    // still exists.
    offer.installSectionPresent = ::SetupGetLineCountW(inf, offer.actualInstallSection.c_str()) >= 0;
}

}  // namespace

std::optional<Decoration> ParseDecoration(const std::wstring& text)
{
    if (text.size() < 2 || !SameText(text.substr(0, 2), L"NT")) return std::nullopt;
    // "NTamd64.10.0...16299" splits into amd64, 10, 0, two empty parts and 16299: six parts, the
    // most allowed. The empty ones leave product type and suite mask unset, and 16299 lands in the
    // build.
    const auto parts = Split(text.substr(2), L'.');
    if (parts.size() > 6) return std::nullopt;
    Decoration d;
    d.architecture = parts[0];
    // Must stay in the order in which the numbers are written in a decoration, because part i
    // fills entry i - 1.
    std::optional<unsigned>* numbers[] = {&d.major, &d.minor, &d.productType, &d.suiteMask, &d.build};
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (!ParseNumber(parts[i], numbers[i - 1])) return std::nullopt;
    return d;
}

bool Fits(const Decoration& d, const TargetMachine& machine)
{
    if (d.architecture.empty() ? !SameText(machine.architecture, L"x86")
                               : !SameText(d.architecture, machine.architecture))
        return false;
    if (Version(d) > std::make_tuple(machine.major, machine.minor, machine.build)) return false;
    if (d.productType && *d.productType != machine.productType) return false;
    // Leaves the suites asked for that the machine lacks: with a machine mask of 0x100, 0x2 leaves
    // 0x2 and is refused, 0x100 leaves 0 and fits.
    if (d.suiteMask && (*d.suiteMask & ~machine.suiteMask) != 0) return false;
    return true;
}

std::optional<std::size_t> ChooseDecoration(const std::vector<std::wstring>& decorations,
                                            const TargetMachine& machine)
{
    std::optional<std::size_t> chosen;
    std::optional<Decoration> best;
    for (std::size_t i = 0; i < decorations.size(); ++i) {
        const auto d = ParseDecoration(decorations[i]);
        if (!d || !Fits(*d, machine)) continue;
        if (best && std::make_tuple(Version(*d), Specific(*d)) <= std::make_tuple(Version(*best), Specific(*best)))
            continue;
        best = d;
        chosen = i;
    }
    return chosen;
}

bool Offer::DescriptionUnresolved() const
{
    // setupapi leaves a token it cannot replace as it stands, percent signs included; "%%" is
    // a percent sign of the text.
    for (std::size_t at = description.find(L'%'); at != std::wstring::npos;) {
        const auto end = description.find(L'%', at + 1);
        if (end == std::wstring::npos) return false;
        // "%Undefined%" has text between its signs and counts as a token; in "%%" the signs touch,
        // so the search goes on behind the pair.
        if (end > at + 1) return true;
        at = description.find(L'%', end + 1);
    }
    return false;
}

std::vector<const Offer*> OfferReading::OffersOf(const std::wstring& id) const
{
    std::vector<const Offer*> found;
    for (const auto& offer : offers)
        for (const auto& offered : offer.ids)
            if (SameText(offered, id)) {
                // The pointers lead into this reading's offers, so they hold only while it lives
                // and that vector is unchanged. Leaving the inner loop here lists an offer once
                // even if it repeats the id.
                found.push_back(&offer);
                break;
            }
    return found;
}

std::set<std::wstring> OfferReading::HardwareIds() const
{
    std::set<std::wstring> ids;
    for (const auto& offer : offers)
        if (!offer.ids.empty() && !offer.ids[0].empty()) ids.insert(Upper(offer.ids[0]));
    return ids;
}

OfferReading ReadOffers(const std::wstring& path, const TargetMachine& machine)
{
    OfferReading reading;
    ScopedInf inf(path);
    if (!inf.Opened()) {
        reading.error = inf.Error();
        return reading;
    }
    // The [Manufacturer] entries first: a models section is read only once all are known.
    std::vector<InfLine> entries;
    // Both loops below move this one context. Reading a models section while still walking
    // [Manufacturer] would lose the place there.
    INFCONTEXT context{};
    for (BOOL more = ::SetupFindFirstLineW(inf.Get(), L"Manufacturer", nullptr, &context); more;
         more = ::SetupFindNextLine(&context, &context))
        entries.push_back(ReadLine(&context));

    for (const auto& entry : entries) {
        // Without a base name no section name can be built, so such an entry leaves no
        // ModelsChoice either.
        if (entry.fields.empty() || entry.fields[0].empty()) continue;
        ModelsChoice choice;
        choice.manufacturer = entry.hasKey ? entry.key : entry.fields[0];
        // Starts behind the base name, so an index into decorations is one less than the index
        // into fields.
        const std::vector<std::wstring> decorations(entry.fields.begin() + 1, entry.fields.end());
        if (const auto index = ChooseDecoration(decorations, machine))
            choice.section = entry.fields[0] + L"." + decorations[*index];
        else if (SameText(machine.architecture, L"x86"))
            choice.section = entry.fields[0];
        if (!choice.section.empty()) {
            const LONG count = ::SetupGetLineCountW(inf.Get(), choice.section.c_str());
            choice.present = count >= 0;
            choice.lines = count > 0 ? static_cast<std::size_t>(count) : 0;
        }
        // Recorded before the presence check, so a section that is named but absent, or an entry
        // that takes none, still shows in the reading.
        reading.models.push_back(choice);
        if (!choice.present) continue;

        std::size_t index = 0;
        for (BOOL more = ::SetupFindFirstLineW(inf.Get(), choice.section.c_str(), nullptr, &context); more;
             more = ::SetupFindNextLine(&context, &context), ++index) {
            const InfLine line = ReadLine(&context);
            Offer offer;
            offer.modelsSection = choice.section;
            offer.line = index;
            offer.description = line.hasKey ? line.key : std::wstring();
            offer.installSection = line.fields.empty() ? std::wstring() : line.fields[0];
            if (line.fields.size() > 1) offer.ids.assign(line.fields.begin() + 1, line.fields.end());
            // Reads offer.installSection, so that must be filled in first.
            if (!offer.installSection.empty()) ChooseInstallSection(inf.Get(), machine, offer);
            reading.offers.push_back(std::move(offer));
        }
    }
    // Set even when nothing is offered: a file without [Manufacturer] gives an opened reading with
    // empty lists.
    reading.opened = true;
    return reading;
}

}  // namespace infparse
