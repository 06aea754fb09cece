#include "fuzz/RewriteInvariants.h"

#include "platform/TestSeams.h"
#include "rewriter/job/RewriteFolder.h"
#include "tests/support/ReferenceRewrite.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_set>
#include <vector>

namespace fuzzcheck {
namespace {

namespace fs = std::filesystem;

// Written out here rather than taken from the program, so that a changed constant shows.
const std::string kSignatureText = "; Rewrite by \"TESSALY\" http://tessaly.example.org/";
const std::string kVersionText = " Version 0.00";
const std::string kSignatureLine = kSignatureText + kVersionText;
const std::string kUtf8Mark = "\xEF\xBB\xBF";
const std::string kMarkers[] = {"[NVIDIA.Mfg]", "[nv_ClearRegistrySwitches]", "[Strings]"};
const std::string kMode = "640x480 ";
const std::string kModeWithNew = "1400x1050 640x480 ";

bool StartsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool Contains(const std::string& s, const std::string& part)
{
    return s.find(part) != std::string::npos;
}

// The text of a file: everything before the first Ctrl-Z.
std::string TextOf(const std::string& bytes)
{
    return bytes.substr(0, bytes.find('\x1A'));
}

// Lines by the reading rules: CR LF or LF ends a line, a lone CR is an ordinary byte, and a
// text that ends with a line end has no empty line after it.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::size_t end = lf;
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

std::string Shown(const std::string& s)
{
    std::ostringstream out;
    const std::size_t limit = 120;
    for (std::size_t i = 0; i < s.size() && i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out << static_cast<char>(c);
        } else {
            static const char digits[] = "0123456789ABCDEF";
            out << "\\x" << digits[c >> 4] << digits[c & 15];
        }
    }
    if (s.size() > limit) out << "... (" << s.size() << " bytes)";
    return out.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> NamesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The result's lines, when every line ends with CR LF; otherwise nullopt.
std::optional<std::vector<std::string>> CrLfLines(const std::string& text)
{
    if (text.empty() || text.back() != '\n') return std::nullopt;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        if (lf == start || text[lf - 1] != '\r') return std::nullopt;
        lines.push_back(text.substr(start, lf - 1 - start));
        start = lf + 1;
    }
    return lines;
}

// Can the result's lines (after the signature line) be read as the input's lines with, in
// this order, the mfg.dat lines inserted after a line holding its marker, one line with its
// first mode text widened, the CRS.dat lines and the Strings.dat lines each after a line
// holding theirs? An inserted block follows a line of the input as it was, never the kept first
// line nor the widened line. A depth-first search over (input line, result line, step reached,
// may insert), so that data-file lines that equal input lines cannot mislead it.
class Alignment {
public:
    Alignment(const std::vector<std::string>& in, const std::vector<std::string>& out, bool firstLineKept,
              const std::vector<std::string> (&blocks)[3])
        : m_in(in), m_out(out), m_firstLineKept(firstLineKept), m_blocks(blocks)
    {
    }

    bool Holds()
    {
        std::vector<State> todo{State{0, 0, 0, false}};
        while (!todo.empty()) {
            const State s = todo.back();
            todo.pop_back();
            if (!m_seen.insert(Key(s)).second) continue;
            m_deepest = std::max(m_deepest, s.out);
            if (s.in == m_in.size() && s.out == m_out.size()) return true;
            if (s.in < m_in.size() && s.out < m_out.size()) {
                const std::string& line = m_in[s.in];
                if (m_out[s.out] == line) {
                    todo.push_back(State{s.in + 1, s.out + 1, s.step, !(m_firstLineKept && s.in == 0)});
                }
                if (s.step == 1 && Widened(line) && m_out[s.out] == *Widened(line)) {
                    todo.push_back(State{s.in + 1, s.out + 1, 2, false});
                }
            }
            // Steps 0, 2 and 3 end with a data file's block; step 1 with the widened line.
            const int block = s.step == 0 ? 0 : s.step == 2 ? 1 : s.step == 3 ? 2 : -1;
            if (block >= 0 && s.mayInsert && Contains(m_out[s.out - 1], kMarkers[block]) &&
                BlockAt(m_blocks[block], s.out)) {
                todo.push_back(State{s.in, s.out + m_blocks[block].size(), s.step + 1, false});
            }
        }
        return false;
    }

    std::size_t Deepest() const { return m_deepest; }

private:
    struct State {
        std::size_t in, out;
        int step;  // 0: before mfg.dat, 1: before the mode, 2: before CRS.dat, 3: before Strings.dat, 4: done
        bool mayInsert;
    };

    static std::uint64_t Key(const State& s)
    {
        return (static_cast<std::uint64_t>(s.in) << 34) ^ (static_cast<std::uint64_t>(s.out) << 4) ^
               (static_cast<std::uint64_t>(s.step) << 1) ^ (s.mayInsert ? 1u : 0u);
    }

    static std::optional<std::string> Widened(const std::string& line)
    {
        const std::size_t at = line.find(kMode);
        if (at == std::string::npos) return std::nullopt;
        return line.substr(0, at) + kModeWithNew + line.substr(at + kMode.size());
    }

    bool BlockAt(const std::vector<std::string>& block, std::size_t at) const
    {
        if (m_out.size() - at < block.size()) return false;
        return std::equal(block.begin(), block.end(), m_out.begin() + static_cast<std::ptrdiff_t>(at));
    }

    const std::vector<std::string>& m_in;
    const std::vector<std::string>& m_out;
    bool m_firstLineKept;
    const std::vector<std::string> (&m_blocks)[3];
    std::unordered_set<std::uint64_t> m_seen;
    std::size_t m_deepest = 0;
};

}  // namespace

RewriteCase SplitInput(const std::uint8_t* data, std::size_t size)
{
    const auto byte = [&](std::size_t k) -> std::size_t { return k < size ? data[k] : 0; };
    std::size_t pos = std::min<std::size_t>(4, size);
    const auto take = [&](std::size_t length) {
        length = std::min(length, size - pos);
        std::string part(reinterpret_cast<const char*>(data) + pos, length);
        pos += length;
        return part;
    };
    RewriteCase c;
    const std::size_t flags = byte(0);
    c.upperCaseName = (flags & 1) != 0;
    std::string parts[3];
    for (int k = 0; k < 3; ++k) parts[k] = take(byte(1 + k));
    c.inf = take(size - pos);

    if (c.inf.size() >= 2 && ((c.inf[0] == '\xFF' && c.inf[1] == '\xFE') || (c.inf[0] == '\xFE' && c.inf[1] == '\xFF')))
        c.inf.insert(0, " ");
    if (StartsWith(c.inf, kUtf8Mark)) {
        for (auto& part : parts)
            for (char& b : part) b = static_cast<char>(b & 0x7F);
    }
    // The data files are text without a byte-order mark, which the classic rule inserts byte for
    // byte: a NUL byte would make one no text, and a mark Unicode text.
    for (auto& part : parts) {
        std::replace(part.begin(), part.end(), '\0', '\x01');
        const bool marked = StartsWith(part, kUtf8Mark) ||
                            (part.size() >= 2 && ((part[0] == '\xFF' && part[1] == '\xFE') || (part[0] == '\xFE' && part[1] == '\xFF')));
        if (marked) part.insert(0, " ");
    }
    std::optional<std::string>* data3[3] = {&c.mfg, &c.crs, &c.strings};
    for (int k = 0; k < 3; ++k) {
        if ((flags & (2u << k)) == 0) *data3[k] = parts[k];
    }
    return c;
}

std::string JoinInput(const RewriteCase& c)
{
    const std::optional<std::string>* data[3] = {&c.mfg, &c.crs, &c.strings};
    std::string joined(4, '\0');
    joined[0] = static_cast<char>((c.upperCaseName ? 1 : 0) | (*data[0] ? 0 : 2) | (*data[1] ? 0 : 4) | (*data[2] ? 0 : 8));
    for (int k = 0; k < 3; ++k) {
        const std::string part = data[k]->value_or("");
        joined[1 + k] = static_cast<char>(std::min<std::size_t>(part.size(), 255));
        joined += part.substr(0, 255);
    }
    return joined + c.inf;
}

std::string CheckResult(const RewriteCase& c, const std::string& result)
{
    const bool marked = StartsWith(c.inf, kUtf8Mark);
    std::vector<std::string> in = LinesOf(TextOf(marked ? c.inf.substr(kUtf8Mark.size()) : c.inf));
    if (in.empty()) in.push_back("");  // an empty text still has its (empty) first line
    const bool signed_ = Contains(in[0], kSignatureText);
    if (signed_ && Contains(in[0], kVersionText)) {
        return result == c.inf ? "" : "an already rewritten file changed: " + Shown(result);
    }

    const std::string head = (marked ? kUtf8Mark : "") + kSignatureLine + "\r\n";
    if (!StartsWith(result, head)) return "the result does not start with the signature line: " + Shown(result);
    const auto out = CrLfLines(result.substr(marked ? kUtf8Mark.size() : 0));
    if (!out) return "a line of the result does not end with CR LF: " + Shown(result);

    // Another version's signature line gives way to this one's.
    if (signed_) in.erase(in.begin());
    const std::vector<std::string> outBody(out->begin() + 1, out->end());
    std::vector<std::string> blocks[3];
    const std::optional<std::string>* data[3] = {&c.mfg, &c.crs, &c.strings};
    for (int k = 0; k < 3; ++k) {
        if (*data[k]) blocks[k] = LinesOf(TextOf(**data[k]));
    }
    Alignment alignment(in, outBody, !signed_, blocks);
    if (alignment.Holds()) return "";
    std::ostringstream why;
    why << "the result is not the input's " << in.size() << " lines with data-file lines inserted and one mode widened ("
        << outBody.size() << " lines after the signature line; no reading goes past result line "
        << alignment.Deepest() + 2 << ")";
    if (alignment.Deepest() < outBody.size()) why << ": " << Shown(outBody[alignment.Deepest()]);
    return why.str();
}

std::string CheckRewrite(const RewriteCase& c, const std::string& scratch)
{
    const fs::path program = fs::path(scratch) / "program";
    const fs::path package = fs::path(scratch) / "package";
    fs::remove_all(program);
    fs::remove_all(package);
    fs::create_directories(program);
    fs::create_directories(package);
    const std::pair<const char*, const std::optional<std::string>*> dataFiles[] = {
        {"mfg.dat", &c.mfg}, {"CRS.dat", &c.crs}, {"Strings.dat", &c.strings}};
    for (const auto& [name, bytes] : dataFiles) {
        if (*bytes) WriteBytes(program / name, **bytes);
    }
    const std::string name = c.upperCaseName ? "X.INF" : "x.inf";
    WriteBytes(package / name, c.inf);
    platform::ScopedModuleFileName module((program / "tessaly").string());

    std::string first;
    for (int run = 1; run <= 2; ++run) {
        std::string messages;
        if (!RewriteFolder(package.string(), [&](std::string_view m) { messages.append(m); }, {RuleOption::Classic}))
            return "run " + std::to_string(run) + " failed: " + Shown(messages);
        const auto names = NamesIn(package);
        if (names.size() != 1 || (names[0] != "x.inf" && names[0] != name)) {
            std::string listed;
            for (const auto& n : names) listed += " " + n;
            return "run " + std::to_string(run) + " left the folder holding:" + listed;
        }
        const std::string result = ReadBytes(package / names[0]);
        if (run == 1) {
            // Only a file that is left alone keeps a name in upper case.
            if (names[0] != "x.inf" && result != c.inf) return "the rewritten file kept the name " + names[0];
            const std::string problem = CheckResult(c, result);
            if (!problem.empty()) return problem;
            // The properties allow a data file or the mode to be left out; the reference
            // rewrite, written from the rules on whole strings, does not.
            if (result != testfiles::ExpectedAfterJob(c.inf, testfiles::DataFiles{c.mfg, c.crs, c.strings}))
                return "the result differs from the reference rewrite: " + Shown(result);
            first = result;
        } else if (result != first) {
            return "the second rewrite changed the file: " + Shown(first) + " became " + Shown(result);
        }
    }
    return "";
}

}  // namespace fuzzcheck
