// The entries of INF text as InfLineScanner reads them, each handed over whole: the line it
// began on, its key (empty for an entry without "=") and its values. An entry is complete when
// the next one begins or when the caller says the entries under way have ended (Flush: at a
// section header, at the end of the text).
#pragma once

#include "rewriter/inf/InfSyntax.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class InfEntries {
public:
    using EntrySink = std::function<void(std::size_t line, const std::string& key, const std::vector<std::string>& values)>;

    // line: the number of the line the scanner is being fed, kept up to date by the caller.
    InfEntries(const std::size_t& line, EntrySink sink) : m_line(line), m_sink(std::move(sink)) {}
    InfEntries(const InfEntries&) = delete;
    InfEntries& operator=(const InfEntries&) = delete;

    // The sinks to give the scanner (PassKeysTo, PassValuesTo).
    InfLineScanner::KeySink Keys();
    InfLineScanner::ValueSink Values();
    // Hands over the entry under way, if there is one.
    void Flush();

private:
    void Begin();

    const std::size_t& m_line;
    EntrySink m_sink;
    std::size_t m_entryLine = 0;
    bool m_haveEntry = false;
    bool m_keyFresh = false;  // the key was the last thing read: the next value is its first
    std::string m_key;
    std::vector<std::string> m_values;
};
