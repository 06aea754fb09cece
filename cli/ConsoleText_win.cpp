#include "cli/ConsoleText.h"

std::string ToConsoleText(std::string_view cp932)
{
    return std::string(cp932);
}
