#pragma once
// The deletion plan (and, after a run, its outcomes) as JSON for scripts: every field
// of the plan object, enums as words ("drop-database", "done" …), sizes in bytes.
#include <string>

#include "deletion/Plan.h"

namespace qk::cli {

std::string PlanJson(const deletion::Plan& plan);

}  // namespace qk::cli
