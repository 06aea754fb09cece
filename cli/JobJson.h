// A job's report as one line of JSON (UTF-8), for scripts:
//   {"folder":"pkg","result":"completed","dry_run":false,"inf_files":2,"rewritten":1,
//    "already_rewritten":1,"left_as_they_were":0,"failed":0,"not_reached":0,
//    "received":{"mfg.dat":1,"mode 1400x1050":1,"CRS.dat":1,"Strings.dat":1},
//    "absent_data_files":[],
//    "files":[{"path":"pkg/a.inf","fate":"rewritten","received":["mfg.dat",...],"absent":[]},
//             {"path":"pkg/b.inf","fate":"already_rewritten"}],
//    "failure":null}
// A failure is {"entry":"inf_file"|"temporary_file"|"data_file"|"folder","path":...,
// "reason":...}, with "file" naming the INF file when the entry is another one.
#pragma once

#include "cli/JobText.h"
#include "rewriter/report/JobReport.h"

#include <string>
#include <string_view>

// text (bytes of the ANSI code page) as a JSON string: converted to UTF-8, quotes,
// backslashes and control characters escaped, and each byte that is no part of a character
// written as the escaped lone surrogate U+DC00 + byte ("\udcff" for FF), so that two names
// never read alike and each can be had back byte for byte.
std::string JsonString(std::string_view text);

std::string JobJson(const JobReport& report, const PathDisplay& paths, const JobOptions& options);

// The object for an argument that names no folder, and why: no job ran.
std::string NotAFolderJson(const std::string& argument, const std::string& reason);
