// One run per package: the lock of the folder a job names, held for the whole job, and whether
// another run is at work in that folder or in one inside or around it.
#pragma once

#include "platform/platform.h"
#include "rewriter/report/JobReport.h"

#include <optional>
#include <string>
#include <string_view>

// Why a job does not run: another run works in its folder, or inside or around it.
inline constexpr std::string_view kAnotherRun =
    "another run of this program is rewriting this folder: nothing was written (run again once it has ended)";

// A run refuses, with nothing written, when another run holds the lock of its folder, of a
// folder it lists, or of a folder above it. Each run takes its own folder's lock before it
// lists anything and only then looks at the others: of two runs that start at once in folders
// inside one another, at least one finds the other (both may, and then both refuse). The lock
// goes with the process, so a run that was killed blocks no later one.
class PackageLock {
public:
    // Takes the lock of root, the real form of the folder the job names.
    void Take(const std::string& root);
    // A folder that the scan lists below the root.
    void NoteListed(const std::string& folder);
    // After the scan: the folders above the root, up to the root of its file system.
    void LookAbove(const std::string& root);

    // The job's refusal as a failed entry: the folder in which another run was found, or the
    // root whose lock could not be taken. None while the job may run.
    const std::optional<FileReport>& Refusal() const { return m_refusal; }

private:
    void Refuse(const std::string& folder, std::string reason);

    platform::FolderLock m_lock;
    std::optional<FileReport> m_refusal;
};
