#include "rewriter/rules/DeviceRule.h"

#include "rewriter/inf/InfSyntax.h"
#include "rewriter/tables/RewriteStages.h"
#include "rewriter/text/LineReader.h"
#include "rewriter/text/LineWriter.h"
#include "rewriter/text/PathText.h"

#include <unordered_set>

namespace {

class DeviceRule final : public RewriteRule {
public:
    DeviceRule(DeviceInsertions insertions, const ManufacturerSection& manufacturer)
        : m_insertions(std::move(insertions)), m_hasManufacturer(manufacturer.present)
    {
        // The headers that take lines, where the reading before the write found them.
        if (!manufacturer.placesKnown) return;
        m_placesKnown = true;
        for (const auto& place : manufacturer.places)
            if (TakesLines(place.name)) m_places.push_back(place);
    }

    RuleKind Kind() const override { return RuleKind::Device; }

    bool Write(LineReader& in, const FirstLine& first, LineWriter& out, DataFiles&, FileReport& report) override
    {
        report.hasManufacturer = m_hasManufacturer;
        // Lines are read as the INF parser reads them: a line that continues an entry is no
        // header, whatever it begins with.
        InfLineScanner scan(InfLineScanner::Scope::Entries);
        const auto piece = [&](std::string_view text) {
            out.Write(text);
            scan.Feed(text);
        };
        const auto lineEnded = [&] {
            out.WriteLineEnd();
            scan.EndLine();
            if (const auto header = scan.Header()) AfterHeader(*header, out, report);
        };
        if (!first.Pass(in, piece)) return false;
        if (first.keep) lineEnded();
        if (m_placesKnown) {
            // The text between those headers is only copied, no header looked for again.
            const auto write = [&](std::string_view text) { out.Write(text); };
            for (const auto& place : m_places) {
                // A header in the first line has been seen by the scanner.
                if (place.afterBracket < in.Offset()) continue;
                in.CopyUpTo(place.afterBracket, write);
                in.CopyRestOfLine(write);
                AfterHeader(place.name, out, report);
            }
            in.CopyToEnd(write);
        } else {
            while (in.ReadLine(piece)) lineEnded();
        }
        // A new string's text comes from the file's own [Strings] (DeviceDecision): a file
        // without one takes no string line.
        scan.EndText();
        return true;
    }

private:
    bool TakesLines(const std::string& name) const
    {
        return EqualsIgnoringAsciiCase(name, SectionNameOf(kStringsSection)) || m_insertions.afterModels.count(name) != 0;
    }

    void AfterHeader(std::string_view header, LineWriter& out, FileReport& report)
    {
        if (!m_stringsDone && EqualsIgnoringAsciiCase(header, SectionNameOf(kStringsSection))) {
            m_stringsDone = true;
            WriteLines(m_insertions.afterStrings, out, report);
            return;
        }
        const std::string name = ToLowerCopy(std::string(header));
        const auto at = m_insertions.afterModels.find(name);
        if (at == m_insertions.afterModels.end() || !m_modelsDone.insert(name).second) return;
        WriteLines(at->second, out, report);
    }

    static void WriteLines(const std::vector<std::string>& lines, LineWriter& out, FileReport& report)
    {
        for (const std::string& line : lines) {
            out.Write(line);
            out.WriteLineEnd();
        }
        report.linesInserted += lines.size();
        if (!lines.empty()) ++report.insertions;
    }

    DeviceInsertions m_insertions;
    bool m_hasManufacturer;
    bool m_placesKnown = false;
    std::vector<ManufacturerSection::HeaderPlace> m_places;
    bool m_stringsDone = false;
    std::unordered_set<std::string> m_modelsDone;
};

}  // namespace

std::unique_ptr<RewriteRule> MakeDeviceRule(DeviceInsertions insertions, const ManufacturerSection& manufacturer)
{
    return std::make_unique<DeviceRule>(std::move(insertions), manufacturer);
}
