#include "cli/ConsoleText.h"

std::string ToConsoleText(std::string_view cp932)
{
    return std::string(cp932);
}

// The job's files are opened as system handles, never as C runtime descriptors, so none can
// take the place of a standard stream the program was started without: nothing to guard.
void KeepStandardStreams() {}
