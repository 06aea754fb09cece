#include "rewriter/ModelsRewrite.h"

#include "rewriter/DataFiles.h"
#include "rewriter/LineReader.h"
#include "rewriter/LineWriter.h"
#include "rewriter/PathText.h"
#include "rewriter/RewriteStages.h"


ModelsRewrite::ModelsRewrite(ManufacturerSection& sections, LineWriter& out, DataFiles& data, FileReport& report)
    : m_sections(sections), m_out(out), m_data(data), m_report(report)
{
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
            m_report.stagesDone[kWidenStage] = true;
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
            const auto models = m_sections.models.find(name);
            if (models == m_sections.models.end()) continue;
            if (!m_seenModels) {
                // The mode is widened in a line after this one.
                m_seenModels = true;
                m_widen.emplace(kStages[kWidenStage].marker, kStages[kWidenStage].replacement);
            }
            if (models->second) continue;
            models->second = true;
        } else {
            if (m_namedDone[i] || !EqualsIgnoringAsciiCase(name, rule.section)) continue;
            m_namedDone[i] = true;
        }
        Insert(rule.stage);
    }
}

void ModelsRewrite::Insert(std::size_t stage)
{
    m_report.linesInserted += m_data.Append(stage, m_out, m_report);
    m_report.stagesDone[stage] = true;
    ++m_report.insertions;
}
