// The settings of a job from the program's settings file, TESSALY.ini beside TESSALY.exe
// (named after the program file, as its help file is):
//
//   [Options]
//   Rule=auto     each file the rule that fits it (also a missing or unknown value, a missing
//                 file); Rule=classic the classic rule for every file; Rule=models the models
//                 rule for every file with [Manufacturer]
//   Models=1      the same as Rule=models, where Rule= gives no known value
//
//   [Devices]
//   PCI\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA               one device a line: ID, ID=LIKE or
//   PCI\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA=PCI\VEN_...   this (this PC's display adapters);
//   this                                                with entries there, the devices are
//                                                       the whole instruction (Rule= is not
//                                                       read, nor are the data files)
//
// The file is read anew for every job, as the program folder is determined anew for each.
#pragma once

#include "rewriter/report/JobReport.h"

#include <string>

// The options that the settings file at iniPath gives.
JobOptions JobOptionsFromFile(const std::string& iniPath);
// The options from the settings file beside the running program.
JobOptions JobOptionsFromSettings();
