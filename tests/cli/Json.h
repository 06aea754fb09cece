// A strict JSON reader for the tests of --json (RFC 8259): whatever it accepts is JSON, and a
// string must be valid UTF-8 with every control character escaped. A lone surrogate is
// refused, except \udc80 to \udcff, which --json writes for a byte of a name that is no part
// of a character: the text gets that byte back (as Python's surrogateescape reads them).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace json {

// Reads a JSON text into a tree of Value objects by recursive descent. Document starts at the
// first byte and hands on to ReadValue, which picks a reader by the next character; objects and
// arrays call ReadValue again for what they hold. The methods share one position in the text, move
// it forward as they accept bytes, and return false at the first breach of the grammar, which ends
// the whole read. A Value owns its strings and children, so it outlives the text it came from;
// which of its fields count depends on kind.
struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // UTF-8
    std::vector<Value> items;
    std::map<std::string, Value> members;
    // The map sorts by key, so the written order is kept here. A duplicate key fails the read,
    // hence each key stands here once.
    std::vector<std::string> order;  // the members' keys as they came

    // Tells a missing member from one whose value is null, which operator[] cannot.
    bool Has(const std::string& key) const { return members.count(key) != 0; }
    // The member key, or a null value when there is none.
    const Value& operator[](const std::string& key) const
    {
        // One shared null, so the returned reference stays valid and lookups can be chained:
        // v["a"]["b"] gives null when "a" is missing or is no object.
        static const Value none;
        const auto it = members.find(key);
        return it == members.end() ? none : it->second;
    }
};

class Reader {
public:
    // Keeps a view only: the caller's text must live as long as the Reader.
    explicit Reader(std::string_view text) : m_text(text) {}

    // One whole value and nothing after it but blanks; the error says where it went wrong.
    std::optional<Value> Document(std::string* error)
    {
        Value value;
        // Blanks are skipped before the end is tested, so a trailing line end passes while a
        // second value fails.
        const bool ok = ReadValue(value, 0) && (SkipBlanks(), m_pos == m_text.size());
        if (ok) return value;
        if (error) *error = "not JSON at byte " + std::to_string(m_pos) + ": " + std::string(m_text.substr(m_pos, 40));
        return std::nullopt;
    }

private:
    void SkipBlanks()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }

    bool Literal(std::string_view word)
    {
        // substr stops at the end of the text, so a cut-off word simply compares unequal. The
        // position stays put on a mismatch, and the caller can try another word.
        if (m_text.substr(m_pos, word.size()) != word) return false;
        m_pos += word.size();
        return true;
    }

    // Expects a fresh Value, as each caller passes: the null case sets nothing.
    bool ReadValue(Value& value, int depth)
    {
        // Bounds the recursion. The outermost value has depth 0, so 65 arrays nested in each other
        // still pass, but a value inside the innermost would have depth 65 and is refused.
        if (depth > 64) return false;
        SkipBlanks();
        if (m_pos >= m_text.size()) return false;
        const char c = m_text[m_pos];
        if (c == '{') return ReadObject(value, depth);
        if (c == '[') return ReadArray(value, depth);
        if (c == '"') {
            value.kind = Value::Kind::String;
            return ReadString(value.text);
        }
        // What follows the word is not looked at here: in "truex" the x is refused by the caller,
        // which wants a comma, a closing bracket or the end.
        if (Literal("true") || Literal("false")) {
            value.kind = Value::Kind::Bool;
            value.boolean = c == 't';
            return true;
        }
        if (Literal("null")) return true;
        value.kind = Value::Kind::Number;
        return ReadNumber(value.number);
    }

    bool ReadObject(Value& value, int depth)
    {
        value.kind = Value::Kind::Object;
        ++m_pos;
        SkipBlanks();
        // The empty object is settled before the loop, so inside it a key is required each time
        // and {"a":1,} fails after the comma.
        if (m_pos < m_text.size() && m_text[m_pos] == '}') return ++m_pos, true;
        for (;;) {
            SkipBlanks();
            std::string key;
            // ReadString steps over the opening quote unchecked, so the quote must be tested
            // first.
            if (m_pos >= m_text.size() || m_text[m_pos] != '"' || !ReadString(key)) return false;
            SkipBlanks();
            if (m_pos >= m_text.size() || m_text[m_pos++] != ':') return false;
            Value member;
            if (!ReadValue(member, depth + 1) || value.members.count(key)) return false;  // no duplicate keys
            value.members.emplace(key, std::move(member));
            value.order.push_back(key);
            SkipBlanks();
            if (m_pos >= m_text.size()) return false;
            const char next = m_text[m_pos++];
            if (next == '}') return true;
            if (next != ',') return false;
        }
    }

    bool ReadArray(Value& value, int depth)
    {
        value.kind = Value::Kind::Array;
        ++m_pos;
        SkipBlanks();
        // As with objects, only an empty array may close here; in [1,] the bracket after the comma
        // reaches ReadNumber, which refuses it.
        if (m_pos < m_text.size() && m_text[m_pos] == ']') return ++m_pos, true;
        for (;;) {
            Value item;
            if (!ReadValue(item, depth + 1)) return false;
            value.items.push_back(std::move(item));
            SkipBlanks();
            if (m_pos >= m_text.size()) return false;
            const char next = m_text[m_pos++];
            if (next == ']') return true;
            if (next != ',') return false;
        }
    }

    bool ReadNumber(double& number)
    {
        const std::size_t start = m_pos;
        const auto digits = [&] {
            const std::size_t from = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') ++m_pos;
            return m_pos > from;
        };
        if (m_pos < m_text.size() && m_text[m_pos] == '-') ++m_pos;
        // A leading zero stands alone: "012" is read as 0, and the caller then refuses the 1.
        if (m_pos < m_text.size() && m_text[m_pos] == '0') {
            ++m_pos;
        } else if (!digits()) {
            return false;
        }
        if (m_pos < m_text.size() && m_text[m_pos] == '.' && (++m_pos, !digits())) return false;
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) ++m_pos;
            if (!digits()) return false;
        }
        // The grammar is checked first because stod by itself also takes forms that JSON forbids,
        // such as "+1", "0x10" or "inf".
        number = std::stod(std::string(m_text.substr(start, m_pos - start)));
        return true;
    }

    // Appends cp in one to four bytes. For 0x20AC the third branch gives E2, 82, AC. ReadString
    // passes no surrogate and nothing above 0x10FFFF.
    static void PutUtf8(std::string& out, std::uint32_t cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool Hex4(std::uint32_t& unit)
    {
        if (m_pos + 4 > m_text.size()) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = m_text[m_pos++];
            unit <<= 4;
            if (h >= '0' && h <= '9') unit |= static_cast<std::uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f') unit |= static_cast<std::uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') unit |= static_cast<std::uint32_t>(h - 'A' + 10);
            else return false;
        }
        return true;
    }

    // One UTF-8 character of the raw text, checked strictly.
    bool CopyUtf8(std::string& out)
    {
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(m_text[i]); };
        const unsigned char c = b(m_pos);
        std::size_t length = 0;
        // Bounds for the second byte, narrowed after four lead bytes: E0 and F0 would otherwise
        // allow overlong forms, ED surrogates, and F4 values above 0x10FFFF. So ED A0 80 fails, as
        // A0 is above 9F. Leads C0 and C1 could only begin overlong forms and are refused
        // outright.
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c >= 0xE0 && c <= 0xEF) length = 3, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4) length = 4, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
        else return false;
        if (m_pos + length > m_text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char x = b(m_pos + k);
            if (x < (k == 1 ? low : 0x80) || x > (k == 1 ? high : 0xBF)) return false;
        }
        out.append(m_text.substr(m_pos, length));
        m_pos += length;
        return true;
    }

    bool ReadString(std::string& out)
    {
        ++m_pos;  // the opening quote
        while (m_pos < m_text.size()) {
            // Unsigned, since a plain char may be signed and a byte from 0x80 up would then
            // compare as below 0x20.
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') return ++m_pos, true;
            if (c < 0x20) return false;  // a control character must be escaped
            if (c >= 0x80) {
                // CopyUtf8 starts at the lead byte and moves the position itself, so this comes
                // before the step forward below.
                if (!CopyUtf8(out)) return false;
                continue;
            }
            ++m_pos;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (m_pos >= m_text.size()) return false;
            const char e = m_text[m_pos++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t unit = 0;
                if (!Hex4(unit)) return false;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    std::uint32_t second = 0;
                    if (!Literal("\\u") || !Hex4(second) || second < 0xDC00 || second > 0xDFFF) return false;
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00);
                } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
                    out += static_cast<char>(unit - 0xDC00);
                    break;
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    return false;
                }
                PutUtf8(out, unit);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    std::string_view m_text;
    // Never passes m_text.size(): substr throws on a start beyond the end.
    std::size_t m_pos = 0;
};

// error is written only on failure and may be null.
inline std::optional<Value> Parse(std::string_view text, std::string* error = nullptr)
{
    return Reader(text).Document(error);
}

// The one document that a run printed on its standard output, out (the line end after it left
// off); throws, with what the run printed on out and err, when out holds none.
inline Value DocumentOf(const std::string& out, const std::string& err)
{
    // A copy is trimmed, so that the exception can show out exactly as printed.
    std::string text = out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::string error;
    const auto document = Reader(text).Document(&error);
    if (!document) throw std::runtime_error(error + "\n" + out + err);
    return *document;
}

}  // namespace json
