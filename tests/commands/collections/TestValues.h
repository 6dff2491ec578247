/*
 * Short builders for script values that keep the test tables readable; pair makes the two-item
 * reply of ListHandle, with the changed list first and the operation's result second.
 */
#pragma once

#include <initializer_list>

#include "values/ScriptValue.h"

namespace tarvel::testvalues {

inline ScriptValue t(const char* text) {
  return ScriptValue(text);
}
inline ScriptValue i(std::int64_t value) {
  return ScriptValue::integer(value);
}
inline ScriptValue l(std::initializer_list<ScriptValue> items) {
  return ScriptValue(ScriptList(items));
}
inline ScriptValue missing() {
  return ScriptValue::missing();
}
inline ScriptValue pair(ScriptValue changed, ScriptValue result) {
  return ScriptValue(ScriptList{std::move(changed), std::move(result)});
}

}  // namespace tarvel::testvalues
