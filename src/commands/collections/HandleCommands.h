#pragma once

#include <optional>

#include "commands/store/ScriptVariableStore.h"
#include "values/ScriptValue.h"

namespace tarvel {

// The list and record commands. Each takes the direct parameter read as a list; no value
// means no reply.

// {list, operation, [A1], [A2]}: the list operation on a copy of the list; replies
// {changed copy, result or missing value}. Fewer than 2 items: no reply; a first item that
// is not a list: missing value.
std::optional<ScriptValue> ListHandle(const ScriptList& items);
// {record, operation, [A1], [A2]}: the same for records.
std::optional<ScriptValue> DictHandle(const ScriptList& items);

// {name, key, operation, [A1], [A2]}: the list operation on the list stored under the key,
// changed in place (an absent key first gets an empty list). Replies the result or missing
// value; fewer than 3 items, or a stored value that is not a list: no reply, no change.
std::optional<ScriptValue> DictHandleList(ScriptVariableStore& store, const ScriptList& items);
// {name, key, operation, [A1], [A2]}: the same for a stored record.
std::optional<ScriptValue> DictHandleDict(ScriptVariableStore& store, const ScriptList& items);

}  // namespace tarvel
