#include "rewriter/ModelsRewrite.h"

#include "rewriter/LineReader.h"
#include "rewriter/LineWriter.h"
#include "rewriter/PathText.h"
#include "rewriter/RewriteStages.h"

#include <algorithm>

namespace {

std::size_t StageOf(std::string_view dataFile)
{
    const auto stage = std::find_if(kStages.begin(), kStages.end(), [&](const RewriteStage& s) {
        return s.kind == StageKind::InsertDataFile && s.text == dataFile;
    });
    return static_cast<std::size_t>(stage - kStages.begin());
}

std::size_t WidenStage()
{
    const auto stage =
        std::find_if(kStages.begin(), kStages.end(), [](const RewriteStage& s) { return s.kind == StageKind::WidenOnce; });
    return static_cast<std::size_t>(stage - kStages.begin());
}

}  // namespace

bool FindModelsSections(LineReader& in, bool firstLineKept, ModelsSections& found)
{
    if (!in.Rewind()) return false;
    if (!firstLineKept) in.ReadLine([](std::string_view) {});

    bool tooMany = false;
    const auto add = [&](std::string name) {
        if (found.names.count(name) != 0) return;
        if (found.names.size() >= ModelsSections::kMaxSections) {
            tooMany = true;
            return;
        }
        found.names.emplace(std::move(name), false);
    };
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
        found.hasManufacturer = found.hasManufacturer || manufacturer;
        scan.PassValuesTo(manufacturer ? onValue : InfLineScanner::ValueSink());
    }
    scan.EndText();
    if (in.Failed()) return false;

    // Back to where the rewrite goes on: after the first line.
    if (!in.Rewind()) return false;
    in.ReadLine([](std::string_view) {});
    return !tooMany;
}

ModelsRewrite::ModelsRewrite(ModelsSections& sections, LineWriter& out, DataFileInserter insert, FileReport& report)
    : m_sections(sections), m_out(out), m_insert(std::move(insert)), m_report(report)
{
    m_report.modelsRules = true;
}

void ModelsRewrite::Feed(std::string_view piece)
{
    m_scan.Feed(piece);
    if (m_widen) {
        m_widen->Feed(piece, m_out);
    } else {
        m_out.Write(piece);
    }
}

void ModelsRewrite::EndLine()
{
    if (m_widen) {
        m_widen->EndLine(m_out);
        if (m_widen->Replaced()) {
            m_report.stagesDone[WidenStage()] = true;
            m_widen.reset();
        }
    }
    m_out.WriteLineEnd();
    m_scan.EndLine();
    if (const auto header = m_scan.Header()) AfterHeader(*header);
}

void ModelsRewrite::Run(LineReader& in)
{
    while (in.ReadLine([&](std::string_view piece) { Feed(piece); })) EndLine();
    m_scan.EndText();
}

void ModelsRewrite::AfterHeader(std::string_view header)
{
    const std::string name = ToLowerCopy(std::string(header));
    for (std::size_t i = 0; i < kHeaderInsertions.size(); ++i) {
        const HeaderInsertion& rule = kHeaderInsertions[i];
        if (rule.kind == SectionKind::Models) {
            const auto models = m_sections.names.find(name);
            if (models == m_sections.names.end()) continue;
            if (!m_seenModels) {
                // The mode is widened in a line after this one.
                m_seenModels = true;
                m_widen.emplace(kModeText, kModeReplacement);
            }
            if (models->second) continue;
            models->second = true;
        } else {
            if (m_namedDone[i] || !EqualsIgnoringAsciiCase(name, rule.section)) continue;
            m_namedDone[i] = true;
        }
        Insert(rule.dataFile);
    }
}

void ModelsRewrite::Insert(std::string_view dataFile)
{
    m_report.linesInserted += m_insert(dataFile);
    m_report.stagesDone[StageOf(dataFile)] = true;
    ++m_report.insertions;
}
