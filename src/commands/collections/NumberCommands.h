#pragma once

#include <optional>

#include "commands/store/ScriptVariableStore.h"
#include "values/ScriptValue.h"

namespace tarvel {

// {name, key, operation, [operand]}: decimal arithmetic on the number stored under the key
// ("+", "-", "*", "/" and "not"; an absent key counts as 0, an absent operand as 0).
// The four arithmetic operations store their result and reply it as a real; "not" stores
// and replies the integer 1 or 0. Missing value, with the variable unchanged, for a stored
// value that is not a number, an operand that reads as no number (a text counts when the
// whole text is one decimal number), division by zero, a result out of the decimal range
// and any other operation name. Fewer than 3 items: no reply.
std::optional<ScriptValue> DictHandleNumber(ScriptVariableStore& store, const ScriptList& items);

// {name, key, operation, [text]}: "append" stores the stored text (absent: "") followed by
// the given one (absent: ""; numbers in their text form) and replies it. Missing value, with
// the variable unchanged, for a stored value that is not a text, a text argument that is a
// list, record or code, and any other operation name. Fewer than 3 items: no reply.
std::optional<ScriptValue> DictHandleText(ScriptVariableStore& store, const ScriptList& items);

}  // namespace tarvel
