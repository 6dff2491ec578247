#pragma once

#include <optional>
#include <string>

#include "values/ScriptValue.h"

namespace tarvel {

// Values between page script and the applet's script travel as JSON text: text as
// strings, numbers, booleans, null, lists as arrays, records as objects in record order.
// Four-char codes (the missing value too) and engine objects reach the page as null;
// texts that are not valid UTF-8 reach it with U+FFFD in place of the broken bytes.
std::string pageJsonFromScriptValue(const ScriptValue& value);

// A page's JSON text as a script value; none when it is not JSON or nests deeper than
// kMaxPageValueDepth. Objects become records of text keys, whatever their keys say.
inline constexpr int kMaxPageValueDepth = 200;
std::optional<ScriptValue> scriptValueFromPageJson(const std::string& json);

}  // namespace tarvel
