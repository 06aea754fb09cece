// INF syntax as the system's INF parser reads a file, as far as the models rewrite needs it:
// which lines are section headers, and what values the entries of a section hold.
//
//  - A line whose first character other than a blank is "[" is a section header. Its name is
//    what stands between that "[" and the first "]" after it, without the blanks at either end;
//    the rest of the line is ignored, so "[Strings] ; texts" is a header of Strings. A "[" line
//    without a "]" is no header.
//  - A line whose first character other than a blank is ";" is a comment.
//  - Any other line that is not blank begins an entry: "key = value, value..." or, without an
//    equals sign, "value, value...". Outside quotes, ";" begins a comment that runs to the end
//    of the line, "," ends a value, and an "=" before the first "," ends the key.
//  - '"' opens quoted text, in which ";", ",", "=" and "\" are ordinary characters and '""'
//    stands for one '"'. The next lone '"' closes it, or else the end of the line. Quotes may
//    stand anywhere in a value: a"b,c"d is the value ab,cd.
//  - Blanks (space, tab, CR, vertical tab, form feed) around a value are not part of it; blanks
//    between its characters and inside quotes are.
//  - A "\" outside quotes that is followed by nothing but blanks, further backslashes or a
//    comment up to the end of the line continues the entry on the next line: the backslash and
//    the blanks around it go, the next line's leading blanks are skipped, and the value goes on
//    there. That line begins no header, comment or entry of its own. A "\" followed by anything
//    else is an ordinary character of the value.
//  - %key% tokens are taken as they stand: the rewrite looks for section names as written and
//    substitutes no strings.
//
// Text reaches the scanner one physical line at a time, in pieces of any size; nothing but the
// current value (at most kMaxNameSize bytes) and a header's name is held.
#pragma once

#include "rewriter/text/ByteScan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whether a and b are equal with the letters A to Z counted as a to z.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

class InfLineScanner {
public:
    // Longer than any section name the INF parser takes (255 characters, up to three bytes each
    // in the 8-bit form of UTF-16 text). A longer header names no section we look for, and a
    // longer value is passed on as empty.
    static constexpr std::size_t kMaxNameSize = 1024;

    enum class Scope {
        // Headers only. Entries are not followed, so the next line of a continued entry is
        // looked at like any other line (cheap: each line is read only up to its first
        // character other than a blank, or to the end of a header).
        Headers,
        // Headers, entries and their continuations, and on request the entries' values.
        Entries,
    };

    // Receives each value of an entry as it ends: index 0 for the first value after the key
    // (or the first of all without a key), then 1, 2... The key itself is not passed on.
    using ValueSink = std::function<void(std::size_t index, std::string_view value)>;

    explicit InfLineScanner(Scope scope) : m_scope(scope) {}

    // Values go to sink from now on (Entries scope); an empty sink stops them. Only the first
    // `count` values of each entry go: the rest of an entry is then passed over as quickly as
    // where no value goes anywhere.
    void PassValuesTo(ValueSink sink, std::size_t count = SIZE_MAX)
    {
        m_onValue = std::move(sink);
        m_valuesAsked = count;
    }
    // Receives the key of an entry (what stands before its "="), as its first value comes.
    using KeySink = std::function<void(std::string_view key)>;
    void PassKeysTo(KeySink sink) { m_onKey = std::move(sink); }

    void Feed(std::string_view piece);
    // Ends the current line; Header() then tells what it was.
    void EndLine();
    // The rest of a line that ends at the line feed lf (its CR before lf, if any, is the line
    // end, not text), then its end.
    void FeedLine(const char* p, const char* lf)
    {
        const char* lineEnd = lf > p && lf[-1] == '\r' ? lf - 1 : lf;
        Feed(std::string_view(p, static_cast<std::size_t>(lineEnd - p)));
        EndLine();
    }
    // After the last line: an entry continued past it ends here.
    void EndText();

    // Whether the line just ended continues an entry on the next line.
    bool Continues() const { return m_ended == Ended::Continues; }
    // For a scanner that passes no values on: takes up reading at the start of a line, as the
    // continuation of an entry or not, whatever lines it was given before.
    void StartLine(bool continued);

    // The name of the section header that the line just ended holds (between its brackets, blanks
    // included, as written); nullopt when the line was no header or its name is too long for one.
    std::optional<std::string_view> Header() const;

private:
    // Where the reading of the current line stands. The states from AfterComment on are those
    // of a line inside an entry (begun on it or continued to it); those from Rest to
    // ContinuedComment let nothing more of the line matter.
    enum class State {
        LineStart,         // nothing but blanks yet
        Header,            // inside "[...", before the "]"
        LongHeader,        // the same, with more of a name than a section name may have
        Rest,              // after a comment, or after what begins an entry when entries are not followed
        AfterHeader,       // after a header's "]"
        AfterComment,      // an entry's comment: the entry ends with the line
        ContinuedComment,  // a comment after a "\": the entry goes on on the next line
        ContinuedBlanks,   // the blanks at the start of a line that continues an entry
        Value,             // an entry's value, outside quotes
        Quoted,            // inside quotes
        QuoteEnd,          // a '"' inside quotes: closes them unless another '"' follows
        Backslash,         // after a "\" outside quotes: continues the entry if only blanks follow
    };
    // What the line just ended was.
    enum class Ended { Other, Header, Continues };

    bool NothingMoreMatters() const { return m_state >= State::Rest && m_state <= State::ContinuedComment; }
    bool InEntry() const { return m_state >= State::AfterComment; }

    // Whether the value under way is passed on: any value to a value sink; to a key sink only
    // what may still turn out to be the key (the first value, before any "=" or ",").
    bool ValueCounts() const { return ValuePassed() || (m_onKey && !m_haveKey && m_valuesEnded == 0); }
    bool ValuePassed() const { return m_onValue && m_valuesEnded < m_valuesAsked; }

    void Step(char c);
    void ValueChar(char c);
    void Append(char c, bool counts);
    void AppendRun(std::string_view run);
    void AppendBlanks(std::string_view run);
    void AppendPending();
    void EndValue(bool isKey);
    void EndEntry();

    Scope m_scope;
    ValueSink m_onValue;
    std::size_t m_valuesAsked = SIZE_MAX;
    KeySink m_onKey;
    State m_state = State::LineStart;
    Ended m_ended = Ended::Other;

    std::string m_name;

    bool m_haveKey = false;  // the entry's key has ended
    std::size_t m_valuesEnded = 0;

    std::string m_value;
    std::size_t m_valueSize = 0;  // the value without the blanks after its last character
    bool m_valueQuoted = false;   // quotes seen: blanks after them belong to the value
    bool m_valueTooLong = false;
    std::string m_pending;        // a "\" and what followed it, until it is known what it was
};

// Passes on the keys of a section's entries that have one of a few sizes, exactly as an
// InfLineScanner in Entries scope passes them to a key sink, without reading most lines further
// than a few bytes past their start.
//
// A line that does not continue an entry of the line before, and that holds no "\" that may
// continue it on the next (see HeaderFinder), is only looked at where a key of each size would
// end: a key of n characters without quotes is followed by a blank or the "=" at n bytes from
// its first character, and one with quotes has its first quote within its first n + 1 bytes
// (every character before that quote is the key's). A line where neither may be is passed
// over; every other line, a continued one and one that runs from one piece of text into the
// next go through an InfLineScanner.
class SizedKeyFinder {
public:
    // sizes: the key sizes asked about (0 is none).
    SizedKeyFinder(std::vector<std::size_t> sizes, InfLineScanner::KeySink sink);
    SizedKeyFinder(const SizedKeyFinder&) = delete;
    SizedKeyFinder& operator=(const SizedKeyFinder&) = delete;

    // Text from the start of a line on: lines ended by LF (a CR before it is no part of the
    // line), the last one possibly going on in the next call.
    void Feed(std::string_view text);
    // The next text begins a line of its own (after a header line), not continued.
    void StartLine();
    // After the last line.
    void EndText() { m_scan.EndText(); }

private:
    // Whether the whole line [p, end), neither continued nor continuing, can hold no key of the
    // sizes asked about.
    bool HoldsNoKeyAsked(const char* p, const char* end) const;
    // A first look at the line from p to its LF at lf, neither continued nor continuing, for the
    // lines that plainly hold no key asked about (the 32 bytes from p may be read where p is not
    // after lastQuickStart; backslash: the next "\" from p on, or one behind p): true only
    // where HoldsNoKeyAsked is true and the line has no "\". Made of a few looks at fixed
    // places, it passes over most lines of a [Strings] section; the rest get the closer look.
    bool PlainlyHoldsNoKey(const char* p, const char* lf, const char* lastQuickStart, const char* backslash) const;

    std::vector<std::size_t> m_sizes;
    std::size_t m_largest = 0;
    std::size_t m_smallest = 0;
    std::size_t m_onlySize = 0;        // the size asked about, when there is one only
    bool m_quickLook = false;          // keys are asked about, none longer than 31 bytes
    std::uint32_t m_quoteWithin = 0;   // the first m_largest + 1 of 32 bytes
    InfLineScanner::KeySink m_sink;
    InfLineScanner m_scan{InfLineScanner::Scope::Entries};
    bool m_lineBegun = false;  // part of the line under way has gone to the scanner
    bool m_continued = false;  // the next line continues an entry
};

// Passes to an InfLineScanner the lines of a section that may hold an entry with one of a few
// texts (the letters A to Z in any case) in a value, so that the scanner passes on every such
// entry exactly as it would if it were fed every line. A value of a line without quotes that
// neither continues nor is continued stands in it as written, so only three kinds of place are
// looked for, all three in one reading of 64 bytes at a time: the texts, quotes, and each "\"
// followed by nothing but blanks and backslashes up to its line's end or a ";" (only such a one
// may continue a line). The lines before the next place are passed over without a look;
// the entry that holds it is read from its first line (the place's own, or an earlier one that
// continues to it) for as long as it goes on. A line that runs from one piece of text into the
// next is read too. Most lines of a models section list other devices: they cost nothing but
// the search.
class TextLineFinder {
public:
    // Receives the start of each line the scanner is given, before its first piece.
    using LineSink = std::function<void(const char* lineStart)>;

    // texts: what a value may hold (lower-case; an empty one is none).
    TextLineFinder(std::vector<std::string> texts, LineSink onLine);
    TextLineFinder(const TextLineFinder&) = delete;
    TextLineFinder& operator=(const TextLineFinder&) = delete;

    // Give it its sinks (PassKeysTo, PassValuesTo).
    InfLineScanner& Scanner() { return m_scan; }

    // Text from the start of a line on: lines ended by LF (a CR before it is no part of the
    // line), the last one possibly going on in the next call.
    void Feed(std::string_view text);
    // The next text begins a line of its own (after a header line), not continued.
    void StartLine();
    // After the last line.
    void EndText() { m_scan.EndText(); }
    // Nothing more is read, up to the next StartLine (a sink that has seen what it looked for).
    void Stop() { m_stopped = true; }

private:
    // The first place from p on in [.., end) where a quote, one of the texts or a "\" that may
    // continue its line stands; end where none does.
    const char* NextPlace(const char* p, const char* end);

    // Whether a place stands at `at` (the text ends at end).
    bool IsPlace(const char* at, const char* end) const;

    std::vector<std::string> m_texts;
    // What the search looks for first: quotes, each "\" followed by a byte that may be a blank,
    // a line end or a ";", and for each text two of its bytes: its last one, and the one least
    // common in a models section's lines (the letters of a device's key and of a hardware id
    // stand in most lines).
    bytescan::PlaceBytes m_places;
    std::size_t m_reach = 1;  // how far past a byte the search reads
    LineSink m_onLine;
    InfLineScanner m_scan{InfLineScanner::Scope::Entries};
    bool m_lineBegun = false;  // part of the line under way has gone to the scanner
    bool m_continued = false;  // the next line continues an entry
    bool m_stopped = false;
};



// Which headers a HeaderFinder tells of, by their names as written: those of the sizes marked,
// and those with a "." just after one of the sizes listed (the decorated forms of a name of that
// size). Lowering keeps a name's size and its dots, so a reader that compares names lower-cased
// or without regard to case can tell by them which headers may matter to it.
struct HeaderFilter {
    std::vector<char> sizes;
    std::vector<std::size_t> dotted;
    void Mark(std::size_t size)
    {
        if (sizes.size() <= size) sizes.resize(size + 1, 0);
        sizes[size] = 1;
    }
    bool Passes(std::string_view name) const
    {
        if (name.size() < sizes.size() && sizes[name.size()] != 0) return true;
        for (const std::size_t at : dotted)
            if (name.size() > at && name[at] == '.') return true;
        return false;
    }
};

// Finds the section header lines in text, as InfLineScanner reads headers in Entries scope: a
// line whose first character other than a blank is "[", with a "]" after it on the line and a
// name between them of at most kMaxNameSize bytes, that does not continue an entry of the line
// before it. The text may come in runs of any size and hold many lines; an LF ends a line (a CR
// before it counts as a blank here, which makes no line a header or not).
//
// Lines are not read one by one: only each "[" is looked at, with the blanks before it back to
// the line's start, and the line before it (and the last line of a run) for a "\" followed by
// nothing but blanks and backslashes up to the line's end or a ";". Only such a line may
// continue its entry; where the line before a header is one, the lines since the last header
// are read for such backslashes, and each line that has one is read whole by an
// InfLineScanner, as is a line that runs from one run into the next.
class HeaderFinder {
public:
    // Receives each header's name (between its brackets, blanks included, as written) as its
    // "]" comes, where that "]" ends in the run being fed (the rest of the header line follows
    // there or in later runs), and the LF that ends the header line when it stands in that run
    // (null when the line goes on in a later run). Returns false to stop: nothing more is
    // looked at.
    using Sink = std::function<bool(std::string_view name, const char* afterBracket, const char* lineFeed)>;

    explicit HeaderFinder(Sink sink) : m_sink(std::move(sink)) {}
    HeaderFinder(const HeaderFinder&) = delete;
    HeaderFinder& operator=(const HeaderFinder&) = delete;

    void Feed(std::string_view text);
    // Ends the current line, for text fed without its line end.
    void EndLine();
    bool Stopped() const { return m_stopped; }
    // From now on only the headers that filter passes are told of (null: every header, as at
    // first). The filter stays the caller's. A header passed over costs no look at the lines
    // before it, which only tells whether a line that is one continues an entry.
    void TellOnly(const HeaderFilter* filter) { m_filter = filter; }

private:
    enum class LineState {
        Blank,  // only blanks so far
        Name,   // after a "[" that may open a header, before its "]"
        Done,   // nothing more of the line matters here
    };

    // A piece of the line under way (no LF in it), which began in an earlier run or goes on in
    // a later one; lineFeed: the LF just after it that ends the line, or null.
    void WatchPiece(const char* p, const char* end, const char* lineFeed);
    // Lines that begin and end in this run: [begin, end) ends with an LF.
    void WatchWholeLines(const char* begin, const char* end);
    void Found(std::string_view name, const char* afterBracket, const char* lineFeed);

    Sink m_sink;
    const HeaderFilter* m_filter = nullptr;
    bool m_stopped = false;
    LineState m_state = LineState::Blank;
    std::string m_name;            // the name under way, of a line that spans runs
    bool m_lineContinued = false;  // the line under way (or the next) continues an entry
    bool m_inLine = false;         // part of a line has been fed, not yet its end
    InfLineScanner m_lines{InfLineScanner::Scope::Entries};  // reads the lines that need it
};

// Tells whether text holds the header line of one section (the letters A to Z counted as a to
// z), as HeaderFinder finds headers. Once the header has been seen nothing more is looked at.
class HeaderWatch {
public:
    // name: shorter than InfLineScanner::kMaxNameSize, without "[", "]", CR or LF.
    explicit HeaderWatch(std::string_view name);
    HeaderWatch(const HeaderWatch&) = delete;
    HeaderWatch& operator=(const HeaderWatch&) = delete;

    void Feed(std::string_view text)
    {
        if (!m_seen) m_finder.Feed(text);
    }
    // Ends the current line, for text fed without its line end.
    void EndLine() { m_finder.EndLine(); }
    bool Seen() const { return m_seen; }

private:
    std::string m_name;
    bool m_seen = false;
    HeaderFinder m_finder;
};
