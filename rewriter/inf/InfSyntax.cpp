#include "rewriter/inf/InfSyntax.h"

#include "platform/platform.h"
#include "rewriter/text/ByteScan.h"
#include "rewriter/text/PathText.h"

#include <algorithm>
#include <array>

namespace {

constexpr bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// A table of whether each byte value has a property, made when the program is compiled.
template <typename Property>
constexpr std::array<bool, 256> ByteTable(Property has)
{
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = has(static_cast<char>(c));
    return table;
}

// A character of a value outside quotes that only joins it: no blank, and nothing that ends a
// value or a key, opens quotes, a comment or a continuation.
bool IsPlainValueChar(char c)
{
    return !IsBlank(c) && c != ';' && c != ',' && c != '=' && c != '"' && c != '\\';
}

}  // namespace

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

void InfLineScanner::Feed(std::string_view piece)
{
    const std::size_t n = piece.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (NothingMoreMatters()) return;
        if (!ValueCounts()) {
            // With no value to pass on, only what opens or closes quotes, a comment or a
            // continuation matters inside an entry: the rest is passed over quickly.
            if (m_state == State::Value) {
                while (i < n && piece[i] != '"' && piece[i] != ';' && piece[i] != '\\') ++i;
            } else if (m_state == State::Quoted) {
                const auto* quote = platform::FindByte(piece.data() + i, '"', n - i);
                i = quote ? static_cast<std::size_t>(quote - piece.data()) : n;
            }
            if (i == n) return;
        } else if (m_state == State::Value) {
            // A run of characters that are nothing but part of the value joins it at once.
            std::size_t j = i;
            while (j < n && IsPlainValueChar(piece[j])) ++j;
            if (j > i) {
                AppendRun(piece.substr(i, j - i));
                i = j;
                if (i == n) return;
            }
            // And a run of blanks (those that align the values of a section's lines).
            std::size_t k = i;
            while (k < n && IsBlank(piece[k])) ++k;
            if (k > i) {
                AppendBlanks(piece.substr(i, k - i));
                i = k - 1;
                continue;
            }
        }
        Step(piece[i]);
    }
}

void InfLineScanner::Step(char c)
{
    switch (m_state) {
    case State::LineStart:
        if (IsBlank(c)) return;
        if (c == ';') {
            m_state = State::Rest;
        } else if (c == '[') {
            m_name.clear();
            m_state = State::Header;
        } else if (m_scope == Scope::Headers) {
            m_state = State::Rest;
        } else {
            m_haveKey = false;
            m_valuesEnded = 0;
            m_state = State::Value;
            ValueChar(c);
        }
        return;
    case State::Header:
        if (c == ']') {
            m_state = State::AfterHeader;
        } else if (m_name.size() < kMaxNameSize) {
            m_name += c;
        } else {
            m_state = State::LongHeader;
        }
        return;
    case State::LongHeader:
        if (c == ']') m_state = State::Rest;
        return;
    case State::ContinuedBlanks:
        if (IsBlank(c)) return;
        m_state = State::Value;
        ValueChar(c);
        return;
    case State::Value:
        ValueChar(c);
        return;
    case State::Quoted:
        if (c == '"') {
            m_state = State::QuoteEnd;
        } else {
            Append(c, true);
        }
        return;
    case State::QuoteEnd:
        if (c == '"') {
            Append('"', true);
            m_state = State::Quoted;
            return;
        }
        m_state = State::Value;
        ValueChar(c);
        return;
    case State::Backslash:
        if (c == '\\' || IsBlank(c)) {
            if (m_pending.size() <= kMaxNameSize) m_pending += c;
        } else if (c == ';') {
            m_state = State::ContinuedComment;
        } else {
            // Not the end of the line: the backslash and the blanks after it are the value's.
            AppendPending();
            m_state = State::Value;
            ValueChar(c);
        }
        return;
    case State::Rest:
    case State::AfterHeader:
    case State::AfterComment:
    case State::ContinuedComment:
        return;
    }
}

void InfLineScanner::ValueChar(char c)
{
    switch (c) {
    case ';':
        EndValue(false);
        m_state = State::AfterComment;
        return;
    case ',':
        EndValue(false);
        return;
    case '=':
        if (!m_haveKey && m_valuesEnded == 0) {
            EndValue(true);
            return;
        }
        break;
    case '"':
        m_valueSize = m_value.size();
        m_valueQuoted = true;
        m_state = State::Quoted;
        return;
    case '\\':
        m_pending.assign(1, c);
        m_state = State::Backslash;
        return;
    default:
        break;
    }
    if (IsBlank(c)) {
        // Blanks before a value are not part of it; blanks after it count once more follows.
        if (m_value.empty() && !m_valueQuoted) return;
        Append(c, false);
        return;
    }
    Append(c, true);
}

void InfLineScanner::Append(char c, bool counts)
{
    if (!ValueCounts()) return;
    if (m_value.size() >= kMaxNameSize) {
        m_valueTooLong = true;
        return;
    }
    m_value += c;
    if (counts) m_valueSize = m_value.size();
}

void InfLineScanner::AppendRun(std::string_view run)
{
    // As Append for each character that counts, in one go.
    const std::size_t room = kMaxNameSize - std::min(kMaxNameSize, m_value.size());
    const std::size_t taken = std::min(room, run.size());
    m_value.append(run.data(), taken);
    if (taken > 0) m_valueSize = m_value.size();
    if (run.size() > room) m_valueTooLong = true;
}

void InfLineScanner::AppendBlanks(std::string_view run)
{
    // As ValueChar for each blank, in one go: none before the value's first character (outside
    // quotes); after it each one, counting only once more follows.
    if (m_value.empty() && !m_valueQuoted) return;
    const std::size_t room = kMaxNameSize - std::min(kMaxNameSize, m_value.size());
    m_value.append(run.data(), std::min(room, run.size()));
    if (run.size() > room) m_valueTooLong = true;
}

void InfLineScanner::AppendPending()
{
    for (const char c : m_pending) Append(c, true);
    m_pending.clear();
}

void InfLineScanner::EndValue(bool isKey)
{
    if (isKey) {
        m_haveKey = true;
        if (m_onKey) {
            m_value.resize(m_valueSize);
            m_onKey(m_valueTooLong ? std::string_view() : std::string_view(m_value));
        }
    } else {
        if (ValuePassed()) {
            m_value.resize(m_valueSize);
            m_onValue(m_valuesEnded, m_valueTooLong ? std::string_view() : std::string_view(m_value));
        }
        ++m_valuesEnded;
    }
    m_value.clear();
    m_valueSize = 0;
    m_valueQuoted = m_valueTooLong = false;
}

void InfLineScanner::EndEntry()
{
    // A comment has ended the last value already.
    if (m_state != State::AfterComment) EndValue(false);
}

void InfLineScanner::EndLine()
{
    const bool continued = m_state == State::Backslash || m_state == State::ContinuedComment;
    m_ended = continued ? Ended::Continues : m_state == State::AfterHeader ? Ended::Header : Ended::Other;
    if (continued) {
        // The value goes on after the next line's leading blanks, without the "\" and the
        // blanks before and after it.
        m_pending.clear();
        m_value.resize(m_valueSize);
        m_state = State::ContinuedBlanks;
    } else {
        if (InEntry()) EndEntry();
        m_state = State::LineStart;
    }
}

void InfLineScanner::StartLine(bool continued)
{
    m_pending.clear();
    m_value.clear();
    m_valueSize = 0;
    m_valueQuoted = m_valueTooLong = false;
    m_state = continued ? State::ContinuedBlanks : State::LineStart;
}

void InfLineScanner::EndText()
{
    if (InEntry()) EndEntry();
    m_state = State::LineStart;
}

std::optional<std::string_view> InfLineScanner::Header() const
{
    if (m_ended != Ended::Header) return std::nullopt;
    // Blanks inside the brackets belong to the name, as the system's INF parser reads it:
    // "[ Strings ]" is a section of its own, not [Strings].
    return std::string_view(m_name);
}

namespace {

// The start of the line that holds at: just after the LF before it, or begin.
const char* LineStartOf(const char* begin, const char* at)
{
    while (at > begin && at[-1] != '\n') --at;
    return at;
}

// The LF that ends the line of the "[" at open (the text up to end holds one), and the first
// "]" before that LF, or null. A header line mostly ends within 64 bytes of its "[": one look at
// those bytes finds both, where two searches would each pay for starting.
const char* CloseAndLineFeed(const char* open, const char* end, const char** lf)
{
    if (end - open >= 64) {
        if (const std::uint64_t lineFeeds = bytescan::MaskOf64(open, '\n')) {
            const int at = bytescan::LowestBit(lineFeeds);
            *lf = open + at;
            const std::uint64_t closes = bytescan::MaskOf64(open, ']') & ((std::uint64_t{1} << at) - 1);
            return closes != 0 ? open + bytescan::LowestBit(closes) : nullptr;
        }
    }
    *lf = platform::FindByte(open, '\n', static_cast<std::size_t>(end - open));
    return platform::FindByte(open, ']', static_cast<std::size_t>(*lf - open));
}

// Whether [p, at) is only blanks.
bool OnlyBlanks(const char* p, const char* at)
{
    for (; p < at; ++p)
        if (!IsBlank(*p)) return false;
    return true;
}

// Where the blanks and backslashes from p on end (end is the text's end). A "\" may continue
// its line only when what follows it is such a run up to the line's end or a ";"; every "\"
// inside the run is followed by the same.
const char* PastBlanksAndBackslashes(const char* p, const char* end)
{
    while (p < end && (IsBlank(*p) || *p == '\\')) ++p;
    return p;
}

// Whether the line [p, lf) holds a "\" followed by nothing but blanks and backslashes up to its
// end or a ";": only such a line may continue its entry on the next line.
bool MayContinue(const char* p, const char* lf)
{
    while (const auto* bs = platform::FindByte(p, '\\', static_cast<std::size_t>(lf - p))) {
        p = PastBlanksAndBackslashes(bs + 1, lf);
        if (p == lf || *p == ';') return true;
    }
    return false;
}

}  // namespace

SizedKeyFinder::SizedKeyFinder(std::vector<std::size_t> sizes, InfLineScanner::KeySink sink)
    : m_sink(std::move(sink))
{
    for (const std::size_t size : sizes) {
        if (size == 0 || std::find(m_sizes.begin(), m_sizes.end(), size) != m_sizes.end()) continue;
        m_sizes.push_back(size);
        m_largest = std::max(m_largest, size);
    }
    m_smallest = m_sizes.empty() ? 0 : *std::min_element(m_sizes.begin(), m_sizes.end());
    m_onlySize = m_sizes.size() == 1 ? m_smallest : 0;
    m_quickLook = !m_sizes.empty() && m_largest < 32;
    m_quoteWithin = bytescan::FirstBits(m_largest + 1);
    m_scan.PassKeysTo([this](std::string_view key) {
        if (std::find(m_sizes.begin(), m_sizes.end(), key.size()) != m_sizes.end()) m_sink(key);
    });
}

void SizedKeyFinder::StartLine()
{
    m_scan.StartLine(false);
    m_lineBegun = m_continued = false;
}

inline bool SizedKeyFinder::HoldsNoKeyAsked(const char* p, const char* end) const
{
    while (p < end && IsBlank(*p)) ++p;
    // A comment, a header (or a "[" line that is none) and a blank line begin no entry.
    if (p == end || *p == ';' || *p == '[') return true;
    const auto room = static_cast<std::size_t>(end - p);
    if (room <= m_smallest) return true;
    for (const std::size_t size : m_sizes)
        if (room > size && (p[size] == '=' || IsBlank(p[size]))) return false;
    return std::memchr(p, '"', std::min(room, m_largest + 1)) == nullptr;
}

inline bool SizedKeyFinder::PlainlyHoldsNoKey(const char* p, const char* lf, const char* lastQuickStart,
                                              const char* backslash) const
{
    // A line that begins with a blank, a ";" or a "[", or that is empty, and one with a "\" is
    // looked at closer.
    static constexpr auto kCloser = ByteTable([](char c) { return IsBlank(c) || c == '\n' || c == ';' || c == '['; });
    static constexpr auto kMayEndKey = ByteTable([](char c) { return IsBlank(c) || c == '='; });
    if (kCloser[static_cast<unsigned char>(*p)] || backslash < lf || p > lastQuickStart) return false;
    // The room counts a CR before the LF: where a key would end on it, the closer look tells.
    const auto room = static_cast<std::size_t>(lf - p);
    if (m_onlySize != 0) {
        if (room > m_onlySize && kMayEndKey[static_cast<unsigned char>(p[m_onlySize])]) return false;
    } else {
        for (const std::size_t size : m_sizes)
            if (room > size && kMayEndKey[static_cast<unsigned char>(p[size])]) return false;
    }
    return !bytescan::HasWithin32(p, m_quoteWithin, '"');
}

void SizedKeyFinder::Feed(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    // The next "\" from p on (end: none); behind p once a line with one has been passed.
    const char* backslash = platform::FindByte(p, '\\', text.size());
    if (!backslash) backslash = end;
    bytescan::Finder lineFeeds(p, end, '\n');
    // The first look reads 32 bytes from a line's start.
    const bool quickLook = m_quickLook && text.size() >= 32;
    const char* const lastQuickStart = quickLook ? end - 32 : p;
    while (p < end) {
        const char* lf = lineFeeds.Next();
        if (!lf) {
            // A line that goes on in the next piece: the scanner reads it.
            m_scan.Feed(std::string_view(p, static_cast<std::size_t>(end - p)));
            m_lineBegun = true;
            return;
        }
        const bool whole = !m_lineBegun && !m_continued;
        if (whole && quickLook) {
            while (PlainlyHoldsNoKey(p, lf, lastQuickStart, backslash)) {
                p = lf + 1;
                lf = lineFeeds.Next();
                if (!lf) break;
            }
            if (!lf) continue;
        }
        const char* lineEnd = lf > p && lf[-1] == '\r' ? lf - 1 : lf;
        if (whole && HoldsNoKeyAsked(p, lineEnd)) {
            if (backslash < p) {
                const auto* found = platform::FindByte(p, '\\', static_cast<std::size_t>(end - p));
                backslash = found ? found : end;
            }
            if (backslash >= lineEnd || !MayContinue(p, lineEnd)) {
                p = lf + 1;
                continue;
            }
        }
        m_scan.Feed(std::string_view(p, static_cast<std::size_t>(lineEnd - p)));
        m_scan.EndLine();
        m_continued = m_scan.Continues();
        m_lineBegun = false;
        p = lf + 1;
    }
}

namespace {

// How common a byte (with its bit 0x20 set) is in the lines of a models section, from 0 (rare)
// up: blanks, hexadecimal digits and the punctuation of keys and hardware ids stand in every
// line, as do the letters of "VEN", "DEV", "SUBSYS", "REV" and of the key's and the install
// section's usual words.
constexpr std::array<unsigned char, 256> kCommonness = [] {
    std::array<unsigned char, 256> common{};
    for (const char c : std::string_view("vinsuyprg")) common[static_cast<unsigned char>(c)] = 1;
    for (const char c : std::string_view("0123456789abcdef %_.&=,\\\x7f")) common[static_cast<unsigned char>(c)] = 2;
    return common;
}();

// The bytes of text (lower-case, not empty) that the search looks for first.
bytescan::FoldedPair AnchorsOf(std::string_view text)
{
    bytescan::FoldedPair pair;
    pair.secondAt = text.size() - 1;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (kCommonness[static_cast<unsigned char>(text[i] | 0x20)] < kCommonness[static_cast<unsigned char>(text[pair.firstAt] | 0x20)]) pair.firstAt = i;
    pair.first = static_cast<char>(text[pair.firstAt] | 0x20);
    pair.second = static_cast<char>(text[pair.secondAt] | 0x20);
    return pair;
}

}  // namespace

TextLineFinder::TextLineFinder(std::vector<std::string> texts, LineSink onLine) : m_onLine(std::move(onLine))
{
    for (std::string& text : texts) {
        if (text.empty()) continue;
        // A text that holds another one is found wherever that one is looked for.
        const bool held = std::any_of(texts.begin(), texts.end(), [&](const std::string& other) {
            return !other.empty() && &other != &text && text.size() > other.size() && text.find(other) != std::string::npos;
        });
        if (!held && std::find(m_texts.begin(), m_texts.end(), text) == m_texts.end()) m_texts.push_back(text);
    }
    m_places.single = '"';
    m_places.lead = '\\';
    for (const std::string& text : m_texts) m_places.pairs.push_back(AnchorsOf(text));
    m_reach = m_places.Reach();
}

void TextLineFinder::StartLine()
{
    m_scan.StartLine(false);
    m_lineBegun = m_continued = m_stopped = false;
}

inline bool TextLineFinder::IsPlace(const char* at, const char* end) const
{
    if (*at == '"') return true;
    if (*at == '\\') {
        // A "\" may continue its line only when nothing but blanks and backslashes follow it up
        // to the line's end (or the piece's) or a ";".
        const char* after = PastBlanksAndBackslashes(at + 1, end);
        if (after == end || *after == '\n' || *after == ';') return true;
    }
    const auto room = static_cast<std::size_t>(end - at);
    for (const std::string& text : m_texts) {
        if (room < text.size()) continue;
        // Where the anchors stand by chance, the bytes before the last one mostly differ: they
        // are compared first, with their bit 0x20 set (equal so wherever they are equal but for
        // the case of a letter).
        std::size_t i = text.size();
        while (i > 0 && static_cast<char>(at[i - 1] | 0x20) == static_cast<char>(text[i - 1] | 0x20)) --i;
        if (i == 0 && EqualsIgnoringAsciiCase(std::string_view(at, text.size()), text)) return true;
    }
    return false;
}

const char* TextLineFinder::NextPlace(const char* p, const char* end)
{
    // The places the search gives are looked at closer: the first place is the first of them
    // that is one. (Of a run of backslashes that may continue a line, the last one is given:
    // the entry that holds it is the same.)
    if (end - p >= static_cast<std::ptrdiff_t>(64 + m_reach)) {
        const char* const last = end - 64 - m_reach + 1;
        std::uint64_t places = 0;
        while (const char* block = bytescan::NextPlaces(p, last, m_places, &places)) {
            for (; places != 0; places &= places - 1) {
                const char* at = block + bytescan::LowestBit(places);
                if (IsPlace(at, end)) return at;
            }
            p = block + 64;
        }
        // The blocks went up to the first place not before last.
        while (p < last) p += 64;
    }
    for (; p < end; ++p)
        if (IsPlace(p, end)) return p;
    return end;
}

void TextLineFinder::Feed(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && !m_stopped) {
        if (!m_lineBegun && !m_continued) {
            // The lines before the next quote, text or "\" that may continue a line are passed
            // over without a look. A line that runs on into the next piece counts as one too.
            const char* place = NextPlace(p, end);
            if (place == end) {
                place = LineStartOf(p, end);
                if (place == end) return;
            }
            // The entry that holds it begins on its line, or on an earlier one that continues to
            // it (in lines without quotes, a "\" followed by nothing but blanks and backslashes up
            // to the line's end or a ";" is the only one that may continue).
            const char* start = LineStartOf(p, place);
            while (start > p) {
                const char* before = LineStartOf(p, start - 1);
                if (!MayContinue(before, start - 1)) break;
                start = before;
            }
            p = start;
        }
        m_onLine(p);
        const auto* lf = platform::FindByte(p, '\n', static_cast<std::size_t>(end - p));
        if (!lf) {
            // A line that goes on in the next piece: the scanner reads it.
            m_scan.Feed(std::string_view(p, static_cast<std::size_t>(end - p)));
            m_lineBegun = true;
            return;
        }
        m_scan.FeedLine(p, lf);
        m_continued = m_scan.Continues();
        m_lineBegun = false;
        p = lf + 1;
    }
}

HeaderWatch::HeaderWatch(std::string_view name)
    : m_name(name), m_finder([this](std::string_view header, const char*, const char*) {
          if (!EqualsIgnoringAsciiCase(header, m_name)) return true;
          m_seen = true;
          return false;
      })
{
}

void HeaderFinder::Found(std::string_view name, const char* afterBracket, const char* lineFeed)
{
    if (m_filter && !m_filter->Passes(name)) return;
    if (!m_sink(name, afterBracket, lineFeed)) m_stopped = true;
}

void HeaderFinder::Feed(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    if (m_stopped || p == end) return;
    if (m_inLine) {
        // The rest of a line begun in an earlier run.
        const auto* lf = platform::FindByte(p, '\n', static_cast<std::size_t>(end - p));
        const char* lineEnd = lf ? lf : end;
        WatchPiece(p, lineEnd, lf);
        if (m_stopped) return;
        m_lines.Feed(std::string_view(p, static_cast<std::size_t>(lineEnd - p)));
        if (!lf) return;
        EndLine();
        p = lf + 1;
    }
    const char* lastLf = end;
    while (lastLf > p && lastLf[-1] != '\n') --lastLf;
    if (lastLf > p) {
        WatchWholeLines(p, lastLf);
        if (m_stopped) return;
        p = lastLf;
    }
    if (p == end) return;
    // A line that goes on in the next run.
    m_inLine = true;
    m_lines.StartLine(m_lineContinued);
    WatchPiece(p, end, nullptr);
    if (m_stopped) return;
    m_lines.Feed(std::string_view(p, static_cast<std::size_t>(end - p)));
}

void HeaderFinder::EndLine()
{
    if (m_inLine) {
        m_lines.EndLine();
        m_lineContinued = m_lines.Continues();
    } else {
        m_lineContinued = false;  // an empty line ends an entry
    }
    m_inLine = false;
    m_state = LineState::Blank;
    m_name.clear();
}

void HeaderFinder::WatchPiece(const char* p, const char* end, const char* lineFeed)
{
    while (p < end) {
        switch (m_state) {
        case LineState::Blank:
            while (p < end && IsBlank(*p)) ++p;
            if (p == end) return;
            if (*p != '[') {
                m_state = LineState::Done;
                return;
            }
            m_state = LineState::Name;
            m_name.clear();
            ++p;
            break;
        case LineState::Name: {
            const auto* close = platform::FindByte(p, ']', static_cast<std::size_t>(end - p));
            const char* nameEnd = close ? close : end;
            // One byte more than a name may hold tells a name too long.
            const std::size_t room = InfLineScanner::kMaxNameSize + 1 - m_name.size();
            m_name.append(p, std::min(room, static_cast<std::size_t>(nameEnd - p)));
            if (!close) return;
            m_state = LineState::Done;
            if (!m_lineContinued && m_name.size() <= InfLineScanner::kMaxNameSize) Found(m_name, close + 1, lineFeed);
            return;
        }
        case LineState::Done:
            return;
        }
    }
}

void HeaderFinder::WatchWholeLines(const char* begin, const char* end)
{
    // Which lines continue an entry is worked out in order, as far as a header needs it: cont
    // is the LF of the last line found to continue, known is where that reading stands.
    const bool firstContinued = m_lineContinued;
    const char* cont = nullptr;
    const char* known = begin;
    const auto continuedAt = [&](const char* lineStart) { return lineStart == begin ? firstContinued : cont == lineStart - 1; };
    const auto readUpTo = [&](const char* to) {
        if (known >= to) return;
        // Whether the line that ends just before `to` continues is all that is asked. A line
        // without a "\" that may continue it continues nothing, whatever came before: the lines
        // up to it need not be read. Otherwise they are, in order from where the reading stands.
        if (!MayContinue(LineStartOf(begin, to - 1), to - 1)) {
            known = to;
            cont = nullptr;
            return;
        }
        while (known < to) {
            const auto* bs = platform::FindByte(known, '\\', static_cast<std::size_t>(to - known));
            if (!bs) {
                known = to;
                return;
            }
            const char* after = PastBlanksAndBackslashes(bs + 1, end);
            if (after != end && *after != '\n' && *after != ';') {
                known = after;
                continue;
            }
            const char* lineStart = LineStartOf(begin, bs);
            const auto* lf = platform::FindByte(bs, '\n', static_cast<std::size_t>(end - bs));
            m_lines.StartLine(continuedAt(lineStart));
            m_lines.Feed(std::string_view(lineStart, static_cast<std::size_t>(lf - lineStart)));
            m_lines.EndLine();
            if (m_lines.Continues()) cont = lf;
            known = lf + 1;
        }
    };

    for (const char* p = begin; p < end;) {
        const auto* open = platform::FindByte(p, '[', static_cast<std::size_t>(end - p));
        if (!open) break;
        const char* lineStart = LineStartOf(begin, open);
        const char* lf = nullptr;
        const char* close = CloseAndLineFeed(open, end, &lf);
        // Any other "[" on this line stands after text.
        p = lf + 1;
        if (!close || !OnlyBlanks(lineStart, open)) continue;
        const std::string_view name(open + 1, static_cast<std::size_t>(close - open - 1));
        if (name.size() > InfLineScanner::kMaxNameSize) continue;
        // Whether the lines before it tell it no header is asked only for a header the sink
        // hears of (the reading of them goes on from where it stands at the next one).
        if (m_filter && !m_filter->Passes(name)) continue;
        readUpTo(lineStart);
        if (continuedAt(lineStart)) continue;
        Found(name, close + 1, lf);
        if (m_stopped) return;
    }
    readUpTo(end);
    m_lineContinued = cont == end - 1;
    m_state = LineState::Blank;
    m_name.clear();
}
