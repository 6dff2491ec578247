#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "values/ScriptValue.h"

namespace tarvel {

// The regex command: {operation, pattern, text, optional argument}. No reply (no value)
// with fewer than 3 items; missing value for an unknown operation, a pattern or template
// that ICU rejects, or a pattern or text that is not a text.
std::optional<ScriptValue> regex(const ScriptList& arguments);

// The same command for a parameter made of texts only, for callers that hold the texts
// without making values of them. Answers as regex() does, except that it gives no value
// where regex() would give no reply or a list: those callers then use regex().
std::optional<ScriptValue> regexOfTexts(std::span<const std::string_view> items);

}  // namespace tarvel
