// The settings of a job from the program's settings file, TESSALY.ini beside TESSALY.exe
// (named after the program file, as its help file is):
//
//   [Options]
//   Rule=auto     each file the rule that fits it (also a missing or unknown value, a missing
//                 file); Rule=classic the classic rule for every file; Rule=models the models
//                 rule for every file with [Manufacturer]
//   Models=1      the same as Rule=models, where Rule= gives no known value
//
// The file is read anew for every job, as the program folder is determined anew for each.
#pragma once

#include "rewriter/report/JobReport.h"

#include <string>

// The options that the settings file at iniPath gives.
JobOptions JobOptionsFromFile(const std::string& iniPath);
// The options from the settings file beside the running program.
JobOptions JobOptionsFromSettings();
