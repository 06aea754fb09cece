#include "rewriter/text/StreamSearch.h"

#include "platform/platform.h"
#include "rewriter/text/ByteScan.h"

#include <algorithm>
#include <cstring>

void StreamSearch::Feed(std::string_view piece)
{
    if (m_found || m_needle.empty()) {
        m_found = true;
        return;
    }
    const std::size_t keep = m_needle.size() - 1;
    if (!m_tail.empty()) {
        // An occurrence across the border lies within the tail and the piece's first bytes.
        const std::string border = m_tail + std::string(piece.substr(0, keep));
        if (border.find(m_needle) != std::string::npos) {
            m_found = true;
            return;
        }
    }
    if (piece.find(m_needle) != std::string_view::npos) {
        m_found = true;
        return;
    }
    if (piece.size() >= keep) {
        m_tail.assign(piece.substr(piece.size() - keep));
    } else {
        m_tail.append(piece);
        if (m_tail.size() > keep) m_tail.erase(0, m_tail.size() - keep);
    }
}

StreamReplace::StreamReplace(std::string_view needle, std::string_view replacement)
    : m_needle(needle), m_replacement(replacement)
{
    // Digits and blanks are the commonest bytes around a mode list: the search looks for the
    // needle's first other byte (the "x" of "640x480 ") and compares the rest around it.
    const auto common = [](char c) { return (c >= '0' && c <= '9') || c == ' ' || c == '\t'; };
    while (m_anchor < m_needle.size() && common(m_needle[m_anchor])) ++m_anchor;
    if (m_anchor == m_needle.size()) m_anchor = 0;
}

bool StreamReplace::MatchesAt(const char* start) const
{
    // The anchor byte stands often in text without the needle (the "x" of "0x..." values): the
    // bytes after it tell most such places at once, without a call.
    const std::size_t size = m_needle.size();
    for (std::size_t i = m_anchor + 1; i < size; ++i)
        if (start[i] != m_needle[i]) return false;
    for (std::size_t i = 0; i < m_anchor; ++i)
        if (start[i] != m_needle[i]) return false;
    return true;
}

std::size_t StreamReplace::Find(std::string_view text) const
{
    if (m_needle.empty()) return 0;
    // An occurrence at pos has its anchor byte at pos + m_anchor.
    const std::size_t size = m_needle.size();
    if (text.size() < size) return std::string_view::npos;
    // Held here: the text's bytes might be the members' for all the compiler knows.
    const std::size_t anchorAt = m_anchor;
    const char anchor = m_needle[anchorAt];
    // The byte after the anchor, which may be read at every place found (the anchor's own where
    // the needle ends with it).
    const std::size_t afterAnchor = anchorAt + 1 < size ? 1 : 0;
    const char nextByte = m_needle[anchorAt + afterAnchor];
    const char* const data = text.data();
    // The last place where the anchor byte of an occurrence may stand.
    const char* const last = data + (text.size() - size) + anchorAt;
    const char* from = data + anchorAt;
    // The anchor alone is looked for first: while it stands seldom, that search reads the bytes
    // fastest. Where it stands often, mostly where no needle does (the "x" of 0x... values,
    // every few hundred bytes of many an INF file), each stop costs more than the reading: once
    // kMisses of them have come within kMisses * kShortGap bytes, the anchor and the byte after
    // it are looked for together for the rest of the text, which passes over most such places.
    constexpr std::size_t kMisses = 16;
    constexpr std::ptrdiff_t kShortGap = 512;
    bool pairs = false;
    std::size_t misses = 0;
    const char* missesFrom = from;
    while (from <= last) {
        const auto* hit = pairs ? bytescan::FindPair(from, last + 2, anchor, nextByte)
                                : platform::FindByte(from, anchor, static_cast<std::size_t>(last - from) + 1);
        if (!hit) break;
        if (hit[afterAnchor] == nextByte && MatchesAt(hit - anchorAt)) return static_cast<std::size_t>(hit - anchorAt - data);
        if (afterAnchor != 0 && !pairs && ++misses == kMisses) {
            pairs = hit - missesFrom < static_cast<std::ptrdiff_t>(kMisses) * kShortGap;
            misses = 0;
            missesFrom = hit;
        }
        from = hit + 1;
    }
    return std::string_view::npos;
}

void StreamReplace::ReplaceAt(std::string_view text, std::size_t pos, LineWriter& out)
{
    out.Write(text.substr(0, pos));
    out.Write(m_replacement);
    out.Write(text.substr(pos + m_needle.size()));
    m_replaced = true;
}

void StreamReplace::Feed(std::string_view piece, LineWriter& out)
{
    if (m_replaced) {
        out.Write(piece);
        return;
    }
    const std::size_t keep = m_needle.size() - 1;
    if (piece.size() < m_needle.size()) {
        // Small pieces gather in the held-back bytes, which stay short.
        m_pending.append(piece);
        const auto pos = m_pending.find(m_needle);
        if (pos != std::string::npos) {
            const std::string text = std::move(m_pending);
            m_pending.clear();
            ReplaceAt(text, pos, out);
        } else if (m_pending.size() > keep) {
            out.Write(std::string_view(m_pending).substr(0, m_pending.size() - keep));
            m_pending.erase(0, m_pending.size() - keep);
        }
        return;
    }
    if (!m_pending.empty()) {
        // An occurrence that begins in the held-back bytes ends within the piece's first bytes.
        const std::string border = m_pending + std::string(piece.substr(0, keep));
        const auto pos = border.find(m_needle);
        if (pos != std::string::npos) {
            out.Write(std::string_view(border).substr(0, pos));
            out.Write(m_replacement);
            out.Write(piece.substr(pos + m_needle.size() - m_pending.size()));
            m_pending.clear();
            m_replaced = true;
            return;
        }
        out.Write(m_pending);
        m_pending.clear();
    }
    const auto pos = Find(piece);
    if (pos != std::string_view::npos) {
        ReplaceAt(piece, pos, out);
        return;
    }
    out.Write(piece.substr(0, piece.size() - keep));
    m_pending.assign(piece.substr(piece.size() - keep));
}

void StreamReplace::EndLine(LineWriter& out)
{
    out.Write(m_pending);
    m_pending.clear();
}
