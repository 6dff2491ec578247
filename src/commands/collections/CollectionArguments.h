#pragma once

#include <optional>
#include <string>

#include "values/ScriptValue.h"

namespace tarvel {

// How the list, record and number operations read their arguments.

// An operation name, lower-cased; a name that is not a text is its text form.
std::string operationName(const ScriptValue& value);

// A text argument: texts as they are, numbers and booleans in their text form; no value for
// lists, records, codes and null.
std::optional<std::string> textArgument(const ScriptValue& value);

// A list argument, or null when the value is no list. An empty record counts as an empty
// list: an empty script table arrives as either.
const ScriptList* listArgument(const ScriptValue& value);
// A record argument, or null when the value is no record; an empty list counts as an empty
// record.
const ScriptRecord* recordArgument(const ScriptValue& value);

// The argument at a position (counting from 0), or the empty text when it is not given.
const ScriptValue& argumentAt(const ScriptList& items, std::size_t index);

}  // namespace tarvel
