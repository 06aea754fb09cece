// The device rule (RewriteRule.h): the file as it stands, with the lines that the named
// devices add after the header of each models section that takes them and of [Strings] (each
// header's first occurrence), as decided before the write (DeviceDecision.h).
#pragma once

#include "rewriter/rules/InfFacts.h"
#include "rewriter/rules/RewriteRule.h"

#include <memory>

// The write copies the text between the headers that take lines where the reading before it
// found them (ManufacturerSection::places), else reads every line.
std::unique_ptr<RewriteRule> MakeDeviceRule(DeviceInsertions insertions, const ManufacturerSection& manufacturer);
