#include "rewriter/InfSyntax.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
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
        if (m_state == State::Rest) return;
        if (!m_onValue) {
            // With no values to pass on, only what opens or closes quotes, a comment or a
            // continuation matters inside an entry: the rest is passed over quickly.
            if (m_state == State::Value) {
                while (i < n && piece[i] != '"' && piece[i] != ';' && piece[i] != '\\') ++i;
            } else if (m_state == State::Quoted) {
                while (i < n && piece[i] != '"') ++i;
            }
            if (i == n) return;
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
            m_nameTooLong = false;
            m_state = State::Header;
        } else if (m_scope == Scope::Headers) {
            m_state = State::Rest;
        } else {
            m_inEntry = m_valueOpen = true;
            m_haveKey = m_skipBlanks = false;
            m_valuesEnded = 0;
            m_state = State::Value;
            ValueChar(c);
        }
        return;
    case State::Header:
        if (c == ']') {
            m_lineWasHeader = !m_nameTooLong;
            m_state = State::Rest;
        } else if (m_name.size() < kMaxNameSize) {
            m_name += c;
        } else {
            m_nameTooLong = true;
        }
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
            m_continues = true;
            m_state = State::Rest;
        } else {
            // Not the end of the line: the backslash and the blanks after it are the value's.
            AppendPending();
            m_state = State::Value;
            ValueChar(c);
        }
        return;
    case State::Rest:
        return;
    }
}

void InfLineScanner::ValueChar(char c)
{
    if (m_skipBlanks) {
        if (IsBlank(c)) return;
        m_skipBlanks = false;
    }
    switch (c) {
    case ';':
        EndValue(false);
        m_valueOpen = false;
        m_state = State::Rest;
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
    if (!m_onValue) return;
    if (m_value.size() >= kMaxNameSize) {
        m_valueTooLong = true;
        return;
    }
    m_value += c;
    if (counts) m_valueSize = m_value.size();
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
    } else {
        if (m_onValue) {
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
    if (m_valueOpen) EndValue(false);
    m_inEntry = m_valueOpen = false;
}

void InfLineScanner::EndLine()
{
    const bool continued = m_inEntry && (m_state == State::Backslash || (m_state == State::Rest && m_continues));
    if (continued) {
        // The value goes on after the next line's leading blanks, without the "\" and the
        // blanks before and after it.
        m_pending.clear();
        m_value.resize(m_valueSize);
        m_skipBlanks = true;
        m_state = State::Value;
    } else {
        if (m_inEntry) EndEntry();
        m_state = State::LineStart;
    }
    m_continues = false;
    m_headerEnded = m_lineWasHeader;
    m_lineWasHeader = false;
}

void InfLineScanner::EndText()
{
    if (m_inEntry) EndEntry();
    m_state = State::LineStart;
    m_skipBlanks = false;
}

std::optional<std::string_view> InfLineScanner::Header() const
{
    if (!m_headerEnded) return std::nullopt;
    // Blanks inside the brackets belong to the name, as the system's INF parser reads it:
    // "[ Strings ]" is a section of its own, not [Strings].
    return std::string_view(m_name);
}

HeaderWatch::HeaderWatch(std::string_view name) : m_header("[")
{
    for (const char c : name) m_header += LowerAscii(c);
    m_header += ']';
}

void HeaderWatch::Feed(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    if (m_seen || p == end) return;
    if (m_matched > 0) p = Match(p, end);
    while (!m_seen && p < end) {
        const auto* open = static_cast<const char*>(std::memchr(p, '[', static_cast<std::size_t>(end - p)));
        if (!open) {
            m_lineBlank = OnlyBlanksBefore(p, end);
            return;
        }
        if (OnlyBlanksBefore(p, open)) {
            m_matched = 1;
            p = Match(open + 1, end);
        } else {
            m_lineBlank = false;
            p = open + 1;
        }
    }
}

const char* HeaderWatch::Match(const char* p, const char* end)
{
    for (; p < end; ++p) {
        if (LowerAscii(*p) != m_header[m_matched]) {
            // No header of the name; the byte that differs is looked at again (it may be an LF).
            m_matched = 0;
            m_lineBlank = false;
            return p;
        }
        if (++m_matched == m_header.size()) {
            m_seen = true;
            return end;
        }
    }
    return end;
}

bool HeaderWatch::OnlyBlanksBefore(const char* p, const char* at) const
{
    while (at > p) {
        const char c = *--at;
        if (c == '\n') return true;
        if (!IsBlank(c)) return false;
    }
    return m_lineBlank;
}
