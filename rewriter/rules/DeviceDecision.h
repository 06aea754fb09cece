// What a named device receives in one file, decided before anything is written from the lines
// the file's models sections already hold (DeviceFacts): in each models section, nothing (it
// already offers the device, or does not install its chip), or one line that installs it as
// the section installs LIKE or its siblings (the lines of the same chip), or a refusal where
// the siblings name different install sections. Each section is decided from its own lines.
#pragma once

#include "rewriter/report/DeviceReport.h"
#include "rewriter/rules/DeviceFacts.h"
#include "rewriter/rules/NamedDevice.h"

#include <optional>
#include <string>
#include <vector>

FileDecision DecideDevice(const NamedDevice& device, const DeviceFacts& facts);

// "%KEY% = INSTALL-SECTION, ID" for a section that adds the device.
std::string ModelsLineOf(const FileDecision& file, const SectionDecision& section, const NamedDevice& device);
// 'KEY = "text"' for [Strings].
std::string StringLineOf(const FileDecision& file);

// The key of a line whose id has subsystem `from`, written for subsystem `to` where the key
// shows the subsystem (NVIDIA_DEV.1C8D.3F9B.17AA for 3F9B17AA -> NVIDIA_DEV.1C8D.39D1.17AA for
// 39D117AA; the case of its hex digits kept); nullopt where it does not show it. With `to`
// nullopt, the key without the subsystem's parts (the chip's generic key, NVIDIA_DEV.1C8D).
std::optional<std::string> ReshapeKey(std::string_view key, std::uint32_t from, std::optional<std::uint32_t> to);
