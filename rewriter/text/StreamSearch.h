// Finding a short constant in a line that arrives in pieces, across the pieces' borders.
#pragma once

#include "rewriter/text/LineWriter.h"

#include <string>
#include <string_view>

// Tells whether a line contains the needle anywhere.
class StreamSearch {
public:
    explicit StreamSearch(std::string_view needle) : m_needle(needle) {}

    void Feed(std::string_view piece);
    bool Found() const { return m_found; }

private:
    std::string_view m_needle;
    std::string m_tail;  // the line's last needle-size - 1 bytes
    bool m_found = false;
};

// Writes a line's pieces with the needle's first occurrence replaced. Holds back at most
// needle-size - 1 bytes that might begin it, until the line ends.
class StreamReplace {
public:
    StreamReplace(std::string_view needle, std::string_view replacement);

    void Feed(std::string_view piece, LineWriter& out);
    // Writes what is held back; the next piece begins a new line.
    void EndLine(LineWriter& out);
    bool Replaced() const { return m_replaced; }

private:
    void ReplaceAt(std::string_view text, std::size_t pos, LineWriter& out);
    // Where the needle first occurs in text, or npos.
    std::size_t Find(std::string_view text) const;
    // Whether the needle stands at start, whose anchor byte is known to be the needle's.
    bool MatchesAt(const char* start) const;

    std::string_view m_needle;
    std::size_t m_anchor = 0;  // the needle's byte that the search looks for first
    std::string_view m_replacement;
    std::string m_pending;
    bool m_replaced = false;
};
