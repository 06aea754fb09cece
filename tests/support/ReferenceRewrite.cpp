#include "tests/support/ReferenceRewrite.h"

#include <stdexcept>
#include <string_view>
#include <vector>

namespace testfiles {
namespace {

// Constants, not objects built at start-up: tests compute expected bytes for their tables while
// the program starts.
constexpr std::string_view kSignatureText = kReferenceSignatureText;
constexpr std::string_view kVersionText = kReferenceVersionText;
constexpr std::string_view kUtf8Mark = kReferenceUtf8Mark;

bool Contains(const std::string& line, std::string_view text)
{
    return line.find(text) != std::string::npos;
}

}  // namespace

std::vector<std::string> ReferenceLines(const std::string& bytes)
{
    const std::string text = bytes.substr(0, bytes.find('\x1A'));
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        } else {
            line += text[i];
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::optional<std::string> ReferenceRewrite(const std::string& inf, const DataFiles& data)
{
    if (inf.size() >= 2 && (inf.compare(0, 2, "\xFF\xFE") == 0 || inf.compare(0, 2, "\xFE\xFF") == 0))
        throw std::invalid_argument("the reference rewrite covers 8-bit text only");
    const bool marked = inf.compare(0, kUtf8Mark.size(), kUtf8Mark) == 0;
    std::vector<std::string> lines = ReferenceLines(marked ? inf.substr(kUtf8Mark.size()) : inf);
    if (lines.empty()) lines.push_back("");

    const std::string& first = lines[0];
    if (Contains(first, kSignatureText) && Contains(first, kVersionText)) return std::nullopt;

    std::string out = marked ? std::string(kUtf8Mark) : "";
    const auto put = [&out](const std::string& line) { out += line + "\r\n"; };
    const auto putData = [&](const std::optional<std::string>& file) {
        if (file)
            for (const auto& line : ReferenceLines(*file)) put(line);
    };
    put(std::string(kSignatureText) + std::string(kVersionText));
    // Another version's signature line gives way to this version's.
    if (!Contains(first, kSignatureText)) put(first);

    // The stages after the first line: find a marker and insert a data file after its line,
    // widen the first mode, then the next two markers. Each stage starts below the line that
    // ended the one before; when the text ends inside a stage, nothing more is inserted.
    std::size_t next = 1;
    const auto untilMarker = [&](const std::string& marker) {
        while (next < lines.size()) {
            put(lines[next]);
            if (Contains(lines[next++], marker)) return true;
        }
        return false;
    };
    bool go = untilMarker("[NVIDIA.Mfg]");
    if (go) {
        putData(data.mfg);
        go = false;
        while (next < lines.size() && !go) {
            std::string line = lines[next++];
            const std::size_t at = line.find("640x480 ");
            if (at != std::string::npos) {
                line.insert(at, "1400x1050 ");
                go = true;
            }
            put(line);
        }
    }
    if (go && (go = untilMarker("[nv_ClearRegistrySwitches]"))) putData(data.crs);
    if (go && untilMarker("[Strings]")) putData(data.strings);
    while (next < lines.size()) put(lines[next++]);
    return out;
}

std::string ExpectedAfterJob(const std::string& inf, const DataFiles& data)
{
    return ReferenceRewrite(inf, data).value_or(inf);
}

namespace {

bool IsInfBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Whether an INF line continues its entry on the next line: outside quotes and before any
// comment, a backslash followed by nothing but blanks and backslashes up to the line's end or a
// comment. A comment line or a header line (unless the line itself continues an entry) never
// continues.
bool ContinuesEntry(const std::string& line, bool continued)
{
    std::size_t i = 0;
    while (i < line.size() && IsInfBlank(line[i])) ++i;
    if (!continued && (i == line.size() || line[i] == ';' || line[i] == '[')) return false;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') continue;
            if (i + 1 < line.size() && line[i + 1] == '"') {
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ';') {
            return false;
        } else if (c == '\\') {
            std::size_t k = i + 1;
            while (k < line.size() && (IsInfBlank(line[k]) || line[k] == '\\')) ++k;
            if (k == line.size() || line[k] == ';') return true;
            i = k - 1;
        }
    }
    return false;
}

}  // namespace

bool ReferenceHasManufacturer(const std::string& inf)
{
    const bool marked = inf.compare(0, kUtf8Mark.size(), kUtf8Mark) == 0;
    const std::vector<std::string> lines = ReferenceLines(marked ? inf.substr(kUtf8Mark.size()) : inf);
    if (lines.empty()) return false;
    if (Contains(lines[0], kSignatureText) && Contains(lines[0], kVersionText)) return false;
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    bool continued = false;
    for (std::size_t n = Contains(lines[0], kSignatureText) ? 1 : 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        // A line that continues an entry begins no header.
        const bool isContinuation = continued;
        continued = ContinuesEntry(line, continued);
        if (isContinuation) continue;
        std::size_t i = 0;
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i == line.size() || line[i] != '[') continue;
        const std::size_t close = line.find(']', i + 1);
        if (close == std::string::npos) continue;
        std::string name = line.substr(i + 1, close - i - 1);
        for (char& c : name) c = lower(c);
        if (name == "manufacturer") return true;
    }
    return false;
}

}  // namespace testfiles
