#pragma once

#include <nlohmann/json.hpp>

#include "values/ScriptValue.h"

namespace tarvel {

using Json = nlohmann::ordered_json;

// Values in the headless protocol: text -> string, integer and real -> number, boolean,
// null, a four-char code -> {"$code": "abcd"}, list -> array, record with text keys ->
// object in record order (code keys are written as "$code:abcd").
Json jsonFromScriptValue(const ScriptValue& value);
Json jsonFromScriptRecord(const ScriptRecord& record);
// The reverse; integers that fit 32 bits become 32-bit integers, larger ones 64-bit.
ScriptValue scriptValueFromJson(const Json& json);

}  // namespace tarvel
