#include "tests/support/ReferenceModelsRewrite.h"

#include "tests/support/ReferenceRewrite.h"

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace testfiles {
namespace {

// Both limits are inclusive, as the tests below use greater than: a name of 1024 bytes and a set
// of 4096 sections still pass.
constexpr std::size_t kMaxName = 1024;
constexpr std::size_t kMaxSections = 4096;
constexpr std::string_view kMode = "640x480 ";
constexpr std::string_view kWidened = "1400x1050 ";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// What the INF reading of a file's lines gives: for each line whether it is a header and its
// name (none when it is too long to name a section), and the entries of [Manufacturer].
struct InfReading {
    std::vector<std::optional<std::optional<std::string>>> headers;  // per line; outer nullopt: no header
    std::vector<std::vector<std::string>> manufacturerEntries;       // the values of each
};

// A "\" at `at` continues the entry when nothing but blanks and backslashes follow it, up to the
// end of the line or a comment.
bool ContinuesTheEntry(const std::string& line, std::size_t at)
{
    for (std::size_t k = at + 1; k < line.size(); ++k) {
        if (line[k] == ';') return true;
        if (!IsBlank(line[k]) && line[k] != '\\') return false;
    }
    return true;
}

InfReading ReadInf(const std::vector<std::string>& lines)
{
    InfReading reading;
    bool inManufacturer = false;
    // The entry being read, which may go on over continued lines.
    bool continued = false;
    bool entryInManufacturer = false;
    bool haveKey = false;
    std::vector<std::string> values;
    std::vector<std::pair<char, bool>> value;  // each character, and whether quotes hold it

    // Trims blanks at both ends but stops at a quoted character, so "a " in quotes keeps its last
    // blank.
    const auto endValue = [&] {
        std::size_t from = 0, to = value.size();
        while (from < to && !value[from].second && IsBlank(value[from].first)) ++from;
        while (to > from && !value[to - 1].second && IsBlank(value[to - 1].first)) --to;
        std::string text;
        for (std::size_t k = from; k < to; ++k) text += value[k].first;
        // An overlong value is stored as empty and not dropped, so that the values after it keep
        // their places; the first is the base and the others are decorations.
        values.push_back(text.size() > kMaxName ? std::string() : text);
        value.clear();
    };
    // Ends the last value too, even an empty one. Each entry therefore has at least one value, and
    // later code may read values[0] without a check.
    const auto endEntry = [&] {
        endValue();
        if (entryInManufacturer) reading.manufacturerEntries.push_back(values);
        values.clear();
    };

    for (const std::string& line : lines) {
        std::size_t at = 0;
        while (at < line.size() && IsBlank(line[at])) ++at;
        // Added before any continue below, so that headers keeps one slot per line and the same
        // index serves both lists.
        reading.headers.emplace_back();
        if (!continued) {
            if (at == line.size()) continue;  // blank
            if (line[at] == '[') {
                const std::size_t close = line.find(']', at + 1);
                if (close != std::string::npos) {
                    const std::string name = line.substr(at + 1, close - at - 1);
                    if (name.size() > kMaxName) {
                        // Fills the outer optional with an empty inner one: the line is a header,
                        // but has no usable name.
                        reading.headers.back().emplace(std::nullopt);
                    } else {
                        reading.headers.back().emplace(name);
                    }
                    inManufacturer = name.size() <= kMaxName && Lower(name) == "manufacturer";
                    continue;
                }
            }
            if (line[at] == ';') continue;  // comment
            entryInManufacturer = inManufacturer;
            haveKey = false;
        }
        continued = false;
        // Quotes end with the line, so this starts afresh each time, while value and values carry
        // over to a continued line.
        bool quoted = false;
        for (std::size_t k = at; k < line.size(); ++k) {
            const char c = line[k];
            if (quoted) {
                if (c != '"') {
                    value.emplace_back(c, true);
                } else if (k + 1 < line.size() && line[k + 1] == '"') {
                    // A doubled quote stands for one, and the second is skipped: "a""b" in quotes
                    // reads as a"b.
                    value.emplace_back('"', true);
                    ++k;
                } else {
                    quoted = false;
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ';') {
                break;
            } else if (c == '\\' && ContinuesTheEntry(line, k)) {
                while (!value.empty() && !value.back().second && IsBlank(value.back().first)) value.pop_back();
                continued = true;
                break;
            } else if (c == ',') {
                endValue();
            } else if (c == '=' && !haveKey && values.empty()) {
                // Only the first "=" does this. A later one is ordinary text, so k=a=b has the
                // value a=b.
                value.clear();  // that was the key
                haveKey = true;
            } else {
                value.emplace_back(c, false);
            }
        }
        // A blank line after a continuation also arrives here and ends the entry, since the blank
        // test above is only for lines that begin something new.
        if (!continued) endEntry();
    }
    // The text ended on a continued line, and the entry read so far still counts.
    if (continued) endEntry();
    return reading;
}

}  // namespace

bool ReferenceHasLineToInsert(const std::optional<std::string>& data)
{
    if (!data) return false;
    for (const std::string& line : ReferenceLines(*data)) {
        const std::size_t first = line.find_first_not_of(" \t\r\v\f");
        if (first != std::string::npos && line[first] != ';') return true;
    }
    return false;
}

ModelsReference ReferenceModelsRewrite(const std::string& inf, const DataFiles& data)
{
    ModelsReference result;
    if (!ReferenceHasLineToInsert(data.mfg)) {
        result.outcome = ModelsReference::Outcome::NothingToInsert;
        result.bytes = inf;
        return result;
    }
    const std::optional<std::string> classic = ReferenceRewrite(inf, data);  // covers 8-bit text only
    if (!classic) {
        result.outcome = ModelsReference::Outcome::AlreadyRewritten;
        result.bytes = inf;
        return result;
    }

    const bool marked = inf.compare(0, kReferenceUtf8Mark.size(), kReferenceUtf8Mark) == 0;
    std::vector<std::string> lines = ReferenceLines(marked ? inf.substr(kReferenceUtf8Mark.size()) : inf);
    if (lines.empty()) lines.push_back("");
    // Another version's signature line gives way to this one's and is no line of the file.
    if (lines[0].find(kReferenceSignatureText) != std::string::npos) lines.erase(lines.begin());

    const InfReading reading = ReadInf(lines);
    for (const auto& header : reading.headers)
        if (header && *header && Lower(**header) == "manufacturer") result.modelsRules = true;
    if (!result.modelsRules) {
        result.bytes = *classic;
        return result;
    }

    std::set<std::string> models;
    for (const auto& values : reading.manufacturerEntries) {
        if (values[0].empty()) continue;
        models.insert(Lower(values[0]));
        for (std::size_t k = 1; k < values.size(); ++k)
            if (!values[k].empty()) models.insert(Lower(values[0] + "." + values[k]));
    }
    if (models.size() > kMaxSections) {
        result.outcome = ModelsReference::Outcome::TooManyModelsSections;
        result.bytes = inf;
        return result;
    }

    std::string out = marked ? std::string(kReferenceUtf8Mark) : "";
    const auto put = [&out](const std::string& line) { out += line + "\r\n"; };
    put(std::string(kReferenceSignatureText) + std::string(kReferenceVersionText));
    const auto insert = [&](const std::optional<std::string>& file, std::size_t stage) {
        result.stagesDone[stage] = true;
        ++result.insertions;
        if (!file) return;
        for (const auto& line : ReferenceLines(*file)) {
            put(line);
            ++result.linesInserted;
        }
    };
    std::set<std::string> modelsDone;
    bool crsDone = false, stringsDone = false, widening = false;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string line = lines[n];
        if (widening && !result.stagesDone[1]) {
            const std::size_t at = line.find(kMode);
            if (at != std::string::npos) {
                line.insert(at, kWidened);
                result.stagesDone[1] = true;
            }
        }
        put(line);
        if (!reading.headers[n] || !*reading.headers[n]) continue;
        const std::string name = Lower(**reading.headers[n]);
        const bool isModels = models.count(name) != 0;
        if (isModels && modelsDone.insert(name).second) insert(data.mfg, 0);
        if (name == "nv_clearregistryswitches" && !crsDone) {
            crsDone = true;
            insert(data.crs, 2);
        }
        if (name == "strings" && !stringsDone) {
            stringsDone = true;
            insert(data.strings, 3);
        }
        if (isModels) widening = true;
    }
    result.bytes = out;
    return result;
}

// Checks each line alone for an unclosed bracket, even one that continues an entry, then goes
// through the headers in order. An overlong name counts only after a Manufacturer header, in
// whatever section it comes. The result points to a string literal, so the caller frees nothing.
const char* KnownScannerFault(const std::string& inf)
{
    const bool marked = inf.compare(0, kReferenceUtf8Mark.size(), kReferenceUtf8Mark) == 0;
    const std::vector<std::string> lines = ReferenceLines(marked ? inf.substr(kReferenceUtf8Mark.size()) : inf);
    for (const std::string& line : lines) {
        std::size_t at = 0;
        while (at < line.size() && IsBlank(line[at])) ++at;
        if (at < line.size() && line[at] == '[' && line.find(']', at + 1) == std::string::npos)
            return "a line of an unclosed bracket";
    }
    bool manufacturer = false;
    for (const auto& header : ReadInf(lines).headers) {
        if (header && *header && Lower(**header) == "manufacturer") manufacturer = true;
        if (header && !*header && manufacturer) return "a header name over 1024 bytes after [Manufacturer]";
    }
    return nullptr;
}

}  // namespace testfiles
