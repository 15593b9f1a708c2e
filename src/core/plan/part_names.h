#pragma once

#include <string>

#include "quirewell/split_plan.h"

namespace quirewell::internal {

// Throws PlanError (BadTemplate) when `name` is not a name template the
// plan can fill in.
void check_name_template(const std::string& name);

// `text` with ASCII letters in lower case.
std::string fold_case(std::string text);

// Gives every part of `plan` its file name: from the plan's name template,
// or the default one, made safe for the file system and unique.
void name_parts(SplitPlan& plan);

}  // namespace quirewell::internal
