// Running one rewrite job on a folder.
#pragma once

#include "rewriter/report/JobReport.h"

#include <functional>
#include <string>
#include <string_view>

// Whether a path the user named (dropped, or given on a command line) is a folder a job can
// take: an existing folder, and not a file.
bool IsFolderToRewrite(const std::string& path);

// Collects and rewrites the INF files below folder, and tells how it went. Shows nothing: the
// caller shows MessageOf(report.result).
JobReport RunRewriteJob(const std::string& folder, const JobOptions& options = JobOptions());

// Shows one message (code page 932 text) and returns once the user has seen it: the dialog
// shows a message box, the command line prints, tests record.
using MessageSink = std::function<void(std::string_view message)>;

// One job whose failure is shown through show ("no INF file found" or "rewriting failed");
// true on success, when nothing is shown and the caller shows the completion message.
bool RewriteFolder(const std::string& folder, const MessageSink& show, const JobOptions& options = JobOptions());
