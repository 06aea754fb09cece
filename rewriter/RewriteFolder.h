// Running one rewrite job on a folder, with its failures reported through the caller's sink.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Shows one message (code page 932 text) and returns once the user has seen it: the dialog
// shows a message box, the command line prints, tests record.
using MessageSink = std::function<void(std::string_view message)>;

// Collects and rewrites the INF files below folder. On failure shows "no INF file found" or
// "rewriting failed" through show and returns false; on success shows nothing and returns
// true (the caller then shows the completion message).
bool RewriteFolder(const std::string& folder, const MessageSink& show);
