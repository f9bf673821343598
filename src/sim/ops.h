#pragma once
// The operations a scenario step can call ({"do": OP, ...}), each mapped onto
// the engine method that the matching control calls.

#include <string>
#include <vector>

#include "engine/engine.h"
#include "screens/memo_form.h"

namespace sm::sim {

// Calls the step's operation. Throws ScenarioError for an unknown OP or a
// missing, ill-typed or out-of-range field (no control could send it).
// `form` is the memo form the screens draw.
void runOp(Engine& engine, screens::MemoForm& form, const Json& step);

// The OP names, sorted.
const std::vector<std::string>& opNames();

}  // namespace sm::sim
