#pragma once

#include <optional>

#include "commands/store/ScriptVariableStore.h"
#include "values/ScriptValue.h"

namespace tarvel {

// The Dict commands of the script variable store. Each takes the command's direct parameter
// read as a list: item 1 the dictionary name, item 2 the key. No value means no reply,
// which is also the answer to a list with a number of items the command does not allow.
// A name that is not in the store gets an empty dictionary first, read or write.

// Removes every dictionary. No items read; no reply.
std::optional<ScriptValue> Dictinit(ScriptVariableStore& store, const ScriptList& items);
// {name, key, value}, exactly: sets the key. No reply.
std::optional<ScriptValue> DictsetValue(ScriptVariableStore& store, const ScriptList& items);
// {name, key, [default], ...}: the key's value, else the default, else missing value.
std::optional<ScriptValue> DictgetValue(ScriptVariableStore& store, const ScriptList& items);
// {name, key}, exactly: the key's value whatever its kind, else an empty list.
std::optional<ScriptValue> DictgetList(ScriptVariableStore& store, const ScriptList& items);
// {name, key}, exactly: removes the key. No reply.
std::optional<ScriptValue> DictdeleteValue(ScriptVariableStore& store, const ScriptList& items);
// {name}, exactly: empties the dictionary, the name stays. No reply.
std::optional<ScriptValue> DictdeleteAllValue(ScriptVariableStore& store, const ScriptList& items);
// {name, [order], ...}: the keys (texts or codes), sorted by the order name or unsorted.
std::optional<ScriptValue> DictallKeys(ScriptVariableStore& store, const ScriptList& items);
// {name, [order], ...}: the values, sorted by the order name or unsorted.
std::optional<ScriptValue> DictallValues(ScriptVariableStore& store, const ScriptList& items);

// The keys or values of a record as a list, sorted by the order named by `orderName`
// (unsorted for any name that is not an order); shared with the record operations.
ScriptList sortedKeys(const ScriptRecord& record, const ScriptValue& orderName);
ScriptList sortedValues(const ScriptRecord& record, const ScriptValue& orderName);

}  // namespace tarvel
