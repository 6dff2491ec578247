#pragma once

#include <string>

#include "values/ScriptValue.h"

namespace tarvel {

// The text description of a value as the log command writes it: texts as they are at
// the top level; lists as "(a, b)" and records as "{key = value; }", with nested texts
// quoted when they hold anything but letters, digits and underscores.
std::string describe(const ScriptValue& value);

}  // namespace tarvel
