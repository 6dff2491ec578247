#pragma once

#include <optional>
#include <string>

#include "values/ScriptValue.h"

namespace tarvel {

// The record operations, performed on `record` in place. `operation` is compared after
// lower-casing; v1 and v2 are the operation's arguments (the empty text when not given).
// Keys are read as the store reads them (recordKeyFor). Answers the operation's result, or
// no value where it has none.
std::optional<ScriptValue> handleNSMutableDictionary(ScriptRecord& record,
                                                     const std::string& operation,
                                                     const ScriptValue& v1, const ScriptValue& v2);

}  // namespace tarvel
