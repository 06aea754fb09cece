#include "cli/ConsoleText.h"

#include <cstdio>

std::string ToConsoleText(std::string_view cp932)
{
    return std::string(cp932);
}

// The job's files are opened as system handles, never as C runtime descriptors, so none can
// take the place of a standard stream the program was started without: nothing to guard. But
// the C runtime writes an unbuffered stream, as it leaves one on a console, a character at a
// time, each write asking the console for its mode: with a buffer, each message (flushed as it
// is printed) leaves in one write.
void KeepStandardStreams()
{
    std::setvbuf(stdout, nullptr, _IOFBF, 16384);
    std::setvbuf(stderr, nullptr, _IOFBF, 16384);
}
