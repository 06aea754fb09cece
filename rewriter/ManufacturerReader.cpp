#include "rewriter/ManufacturerReader.h"

#include "rewriter/InfSyntax.h"
#include "rewriter/LineReader.h"
#include "rewriter/PathText.h"
#include "rewriter/RewriteStages.h"

ManufacturerRead ReadManufacturer(LineReader& in, bool firstLineKept, ManufacturerSection& found)
{
    if (!in.Rewind()) return ManufacturerRead::ReadFailed;
    if (!firstLineKept) in.ReadLine([](std::string_view) {});

    bool tooMany = false;
    const auto add = [&](std::string name) {
        if (found.models.count(name) != 0) return;
        if (found.models.size() >= ManufacturerSection::kMaxSections) {
            tooMany = true;
            return;
        }
        found.models.emplace(std::move(name), false);
    };
    // The first value of each entry is a models base name, each further value a target
    // decoration; empty values name nothing.
    std::string base;
    const InfLineScanner::ValueSink onValue = [&](std::size_t index, std::string_view value) {
        if (index == 0) {
            base = ToLowerCopy(std::string(value));
            if (!base.empty()) add(base);
        } else if (!base.empty() && !value.empty()) {
            add(base + "." + ToLowerCopy(std::string(value)));
        }
    };

    InfLineScanner scan(InfLineScanner::Scope::Entries);
    while (in.ReadLine([&](std::string_view piece) { scan.Feed(piece); })) {
        scan.EndLine();
        const auto header = scan.Header();
        if (!header) continue;
        // [Manufacturer] may come in several parts: the entries of each count.
        const bool manufacturer = EqualsIgnoringAsciiCase(*header, kManufacturerSection);
        found.present = found.present || manufacturer;
        scan.PassValuesTo(manufacturer ? onValue : InfLineScanner::ValueSink());
    }
    scan.EndText();
    if (in.Failed()) return ManufacturerRead::ReadFailed;

    // Back to where the rewrite goes on: after the first line.
    if (!in.Rewind()) return ManufacturerRead::ReadFailed;
    in.ReadLine([](std::string_view) {});
    return tooMany ? ManufacturerRead::TooManySections : ManufacturerRead::Done;
}
