/*
 * Gathers the scanner's keys and values into whole entries, each handed to the sink when the next
 * one begins or on Flush.
 */
#include "rewriter/inf/InfEntries.h"

InfLineScanner::KeySink InfEntries::Keys()
{
    return [this](std::string_view key) {
        Begin();
        m_key.assign(key);
        m_keyFresh = true;
    };
}

InfLineScanner::ValueSink InfEntries::Values()
{
    return [this](std::size_t index, std::string_view value) {
        // The first value of an entry without a key begins it.
        if (index == 0 && !m_keyFresh) Begin();
        m_keyFresh = false;
        m_values.emplace_back(value);
    };
}

void InfEntries::Begin()
{
    // The previous entry must go out first, while m_entryLine still holds its own line.
    Flush();
    m_haveEntry = true;
    m_entryLine = m_line;
}

void InfEntries::Flush()
{
    if (m_haveEntry) m_sink(m_entryLine, m_key, m_values);
    m_haveEntry = false;
    m_key.clear();
    m_values.clear();
}
