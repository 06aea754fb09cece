// The classic rule: after the signature line, the stages of kStages in table order
// (RewriteStages.h), each after its marker's line.
#pragma once

#include "rewriter/rules/RewriteRule.h"

#include <memory>

std::unique_ptr<RewriteRule> MakeClassicRule();
