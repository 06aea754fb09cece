// The settings of a job from the program's settings file, TESSALY.ini beside TESSALY.exe
// (named after the program file, as its help file is):
//
//   [Options]
//   Models=1      models mode; 0, a missing key or a missing file: the classic rewrite
//
// The file is read anew for every job, as the program folder is determined anew for each.
#pragma once

#include "rewriter/JobReport.h"

#include <string>

// The options that the settings file at iniPath gives.
JobOptions JobOptionsFromFile(const std::string& iniPath);
// The options from the settings file beside the running program.
JobOptions JobOptionsFromSettings();
