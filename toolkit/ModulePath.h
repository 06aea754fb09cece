// Names the toolkit takes from the program file's path.
#pragma once

#include <string>

// The full path of the running program (GetModuleFileNameA), whole however long; empty when
// the system gives none.
std::string ProgramFilePath();
// The file name without folder and extension: C:\Tools\TESSALY.exe gives TESSALY. Double-byte
// characters of the ANSI code page are stepped over whole, so a trail byte with the code of a
// backslash does not split a name.
std::string FileTitleOf(const std::string& path);
// The path with its extension replaced by .HLP (added when the name has none).
std::string HelpFilePathOf(const std::string& path);
// The program's settings file, named after it as its help file is: the path with its extension
// replaced by .ini (C:\Tools\TESSALY.exe gives C:\Tools\TESSALY.ini).
std::string IniFilePathOf(const std::string& path);
