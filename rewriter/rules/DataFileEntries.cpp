#include "rewriter/rules/DataFileEntries.h"

#include "platform/platform.h"
#include "rewriter/inf/InfEntries.h"
#include "rewriter/inf/InfSyntax.h"
#include "rewriter/rules/HardwareId.h"
#include "rewriter/text/LineReader.h"
#include "rewriter/text/PathText.h"
#include "rewriter/tables/RewriteStages.h"
#include "rewriter/text/TextSource.h"

#include <algorithm>
#include <unordered_set>

namespace {

// Reads the entries of one data file: onEntry(line, key, values) for each entry, key empty
// when it has none.
template <class OnEntry>
void ReadEntries(const std::string& path, OnEntry&& onEntry)
{
    platform::File file;
    if (!file.OpenRead(path)) return;
    // The file's own encoding, by its first bytes: a byte-order mark is no part of its text.
    std::string start;
    if (!ReadEncodingStart(file, start)) return;
    const TextEncoding encoding = DetectEncoding(start);
    if (encoding == TextEncoding::Utf32LE) return;
    TextSource text(file, encoding, std::move(start));
    LineReader lines(text);
    InfLineScanner scan(InfLineScanner::Scope::Entries);

    std::size_t lineNumber = 0;
    InfEntries entries(lineNumber, onEntry);
    scan.PassKeysTo(entries.Keys());
    scan.PassValuesTo(entries.Values());
    while (true) {
        ++lineNumber;
        if (!lines.ReadLine([&](std::string_view piece) { scan.Feed(piece); })) break;
        scan.EndLine();
    }
    scan.EndText();
    entries.Flush();
}

// Where item is in list, added at its end the first time.
std::size_t AddOnce(std::vector<std::string>& list, std::string item)
{
    const auto at = std::find(list.begin(), list.end(), item);
    if (at != list.end()) return static_cast<std::size_t>(at - list.begin());
    list.push_back(std::move(item));
    return list.size() - 1;
}

}  // namespace

DataFileEntries ReadDataFileEntries(const std::string& programDir)
{
    DataFileEntries entries;
    ReadEntries(programDir + std::string(kMfgDataFile),
                [&](std::size_t line, const std::string& key, const std::vector<std::string>& values) {
                    // A models line has a key and names an install section.
                    if (key.empty() || values.empty() || values[0].empty()) return;
                    const std::size_t section = AddOnce(entries.installSections, ToLowerCopy(values[0]));
                    if (entries.models.size() >= DataFileEntries::kMaxLines) return;
                    ModelsLine models;
                    models.line = line;
                    models.key = key;
                    models.stringKey = StringKeyOf(key);
                    models.section = values[0];
                    models.ids.assign(values.begin() + 1, values.end());
                    models.sectionIndex = section;
                    // What is wrong with its ids is the same in every file it goes into.
                    for (const std::string& id : models.ids)
                        if (!id.empty() && !IsWellFormedHardwareId(id)) models.malformedIds.push_back(id);
                    entries.models.push_back(std::move(models));
                });
    ReadEntries(programDir + std::string(kStringsDataFile),
                [&](std::size_t, const std::string& key, const std::vector<std::string>&) {
                    if (!key.empty()) AddOnce(entries.stringKeys, ToLowerCopy(key));
                });
    const std::unordered_set<std::string> defined(entries.stringKeys.begin(), entries.stringKeys.end());
    for (ModelsLine& line : entries.models)
        line.stringInStringsDat = !line.stringKey.empty() && defined.count(line.stringKey) != 0;
    return entries;
}

std::string StringKeyOf(std::string_view key)
{
    if (key.size() < 3 || key.front() != '%' || key.back() != '%') return {};
    const std::string_view inner = key.substr(1, key.size() - 2);
    if (inner.find('%') != std::string_view::npos) return {};
    return ToLowerCopy(std::string(inner));
}

bool IsWellFormedHardwareId(std::string_view id)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; };
    // A compatible id of the form *PNP0F13 has no enumerator.
    if (id.size() > 1 && id[0] == '*') return std::none_of(id.begin(), id.end(), blank);
    // An id of the PCI enumerator is one an installer reports, digit for digit.
    if (IsPciEnumerated(id)) return IsWellFormedPciId(id);
    const std::size_t slash = id.find('\\');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == id.size()) return false;
    // No part of an id is empty: a doubled backslash names nothing.
    if (id.find("\\\\") != std::string_view::npos || id.back() == '\\') return false;
    return std::none_of(id.begin(), id.end(), blank);
}
