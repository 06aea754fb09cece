#include "rewriter/report/DeviceReport.h"

#include <algorithm>

bool FileDecision::Adds() const
{
    return !Refused() && std::any_of(sections.begin(), sections.end(), [](const SectionDecision& s) { return s.Adds(); });
}

bool FileDecision::Refused() const
{
    return std::any_of(sections.begin(), sections.end(),
                       [](const SectionDecision& s) { return s.outcome == SectionOutcome::SiblingsDisagree; });
}

std::size_t DeviceReport::FilesAdded() const
{
    return static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [](const FileDecision& f) { return f.Adds(); }));
}
