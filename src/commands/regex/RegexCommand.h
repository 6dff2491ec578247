#pragma once

#include <optional>

#include "values/ScriptValue.h"

namespace tarvel {

// The regex command: {operation, pattern, text, optional argument}. No reply (no value)
// with fewer than 3 items; missing value for an unknown operation, a pattern or template
// that ICU rejects, or a pattern or text that is not a text.
std::optional<ScriptValue> regex(const ScriptList& arguments);

}  // namespace tarvel
