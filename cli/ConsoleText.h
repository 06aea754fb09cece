// What tessaly-cli writes to a console: its messages (code page 932 text) as the console
// expects them, and names made safe to show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The message as the console expects it: UTF-8 on POSIX, the bytes unchanged on Windows.
std::string ToConsoleText(std::string_view cp932);

// Standard input, output and error that the program was started without are given a stand-in
// that refuses writes, so that no file the job opens takes their place and receives what is
// printed, and a write to a closed output fails as such (POSIX). A write into a pipe that nobody
// reads any more fails with EPIPE rather than raising SIGPIPE. On Windows, where there is no
// such thing to guard, standard output and error are given a buffer instead: each message
// leaves in one write, not one per character. Called before anything is printed.
void KeepStandardStreams();

// One character of text in the ANSI code page at offset: its bytes and its code point. A byte
// that begins no character of the code page (invalid UTF-8 on POSIX) is one byte, not decoded.
struct AnsiCharacter {
    std::size_t size = 1;
    bool decoded = false;
    char32_t codePoint = 0;
};
AnsiCharacter AnsiCharacterAt(std::string_view text, std::size_t offset);

// Whether a code point is a control character: C0 (below U+0020), DEL and C1 (U+0080 to U+009F).
bool IsControl(char32_t codePoint);

// text (ANSI code page) for a terminal: each byte of a control character, and each byte that is
// no part of a character, written as \xHH; everything else unchanged.
std::string TerminalText(std::string_view text);
