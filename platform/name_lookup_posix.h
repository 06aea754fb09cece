// The case-insensitive name lookup of the POSIX platform layer: each component of a path is
// found whatever the case of its ASCII letters, as the Windows file system finds it. An exact
// match wins; among several case variants the first in the order NTFS lists a folder in.
// Shared by the folder enumeration and the file I/O; not part of the layer's interface.
#pragma once

#include "platform.h"

#include <optional>
#include <string>
#include <utility>

struct stat;

namespace platform {

// An entry's identity from what stat, lstat, fstat or fstatat found of it.
EntryIdentity IdentityFromStat(const struct stat& st);

// folder and name with one separator between them; name alone when folder is empty.
std::string Join(const std::string& folder, const std::string& name);

// Splits at the last separator: ("a/b", "c") for "a/b/c", ("/", "c") for "/c", ("", "c") for "c".
std::pair<std::string, std::string> SplitLast(const std::string& path);

// Keeps the folder listings of a FolderCache up to date with a change this process made:
// path's name now stands (present) or no longer stands in its folder. Nothing while none lives.
void NoteName(const std::string& path, bool present);

// The real spelling of an existing path, each component looked up ignoring case.
std::optional<std::string> ResolveExisting(const std::string& path);

// The path under which to create or rename to: its folder must exist; an entry that matches
// the last component ignoring case is reused (*existed is then true), otherwise the name is
// taken as given.
std::optional<std::string> ResolveTarget(const std::string& path, bool* existed);

}  // namespace platform
