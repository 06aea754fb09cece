// The program's messages are code page 932 text; a console on Linux reads UTF-8.
#pragma once

#include <string>
#include <string_view>

// The message as the console expects it: UTF-8 on POSIX, the bytes unchanged on Windows.
std::string ToConsoleText(std::string_view cp932);
