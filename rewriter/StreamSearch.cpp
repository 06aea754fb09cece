/*
 * Finds a text, or replaces its first occurrence, in input that arrives in pieces of any size.
 * Both classes carry over at most one byte less than the needle, so that an occurrence split
 * between pieces is still seen. The search keeps a copy of those bytes, while the replacement
 * holds them back from the output until EndLine, which must follow the last piece.
 */
#include "rewriter/StreamSearch.h"

#include <algorithm>

void StreamSearch::Feed(std::string_view piece)
{
    // An empty needle counts as found at the first Feed, which also keeps the subtraction below
    // from wrapping.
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
        // A piece shorter than keep joins the older tail, as an occurrence may span more than two
        // pieces.
        m_tail.append(piece);
        if (m_tail.size() > keep) m_tail.erase(0, m_tail.size() - keep);
    }
}

void StreamSearch::Reset()
{
    m_tail.clear();
    m_found = false;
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
            // Skips the part of the occurrence that lies in this piece. For "640x480 " with
            // "xx640x4" held back and "80 800x600" fed, pos is 2 and 2 + 8 - 7 = 3, so "800x600"
            // follows the replacement.
            out.Write(piece.substr(pos + m_needle.size() - m_pending.size()));
            m_pending.clear();
            m_replaced = true;
            return;
        }
        out.Write(m_pending);
        m_pending.clear();
    }
    const auto pos = piece.find(m_needle);
    if (pos != std::string_view::npos) {
        ReplaceAt(piece, pos, out);
        return;
    }
    // The last keep bytes may begin an occurrence, so they wait for the next piece.
    out.Write(piece.substr(0, piece.size() - keep));
    m_pending.assign(piece.substr(piece.size() - keep));
}

void StreamReplace::EndLine(LineWriter& out)
{
    out.Write(m_pending);
    m_pending.clear();
}
