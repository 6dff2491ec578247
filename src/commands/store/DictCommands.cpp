/*
 * Carries out the Dict commands on a ScriptVariableStore passed in by the caller. Each command
 * except Dictinit checks the item count first, so a refused list leaves the store untouched, then
 * reaches its dictionary through dictionaryNamed. Commands that write or remove values also drop
 * the exact digits the store keeps beside them. The two listing commands copy keys or values out
 * and sort the copy, leaving the record in its own order.
 */
#include "commands/store/DictCommands.h"

#include "commands/store/ValueOrdering.h"
#include "commands/store/ValueText.h"

namespace tarvel {

namespace {
// The fallback is static, so the returned reference stays valid for as long as the list does.
const ScriptValue& itemOrEmpty(const ScriptList& items, std::size_t index) {
  static const ScriptValue kEmptyText("");
  return index < items.size() ? items[index] : kEmptyText;
}
}  // namespace

ScriptList sortedKeys(const ScriptRecord& record, const ScriptValue& orderName) {
  ScriptList keys;
  keys.reserve(record.size());
  for (const auto& entry : record) keys.push_back(valueForRecordKey(entry.first));
  // Any name that is not an order gives None, which leaves the keys in record order.
  sortValues(keys, orderNamed(orderName, ValueOrder::None));
  return keys;
}

ScriptList sortedValues(const ScriptRecord& record, const ScriptValue& orderName) {
  ScriptList values;
  values.reserve(record.size());
  for (const auto& entry : record) values.push_back(entry.second);
  sortValues(values, orderNamed(orderName, ValueOrder::None));
  return values;
}

std::optional<ScriptValue> Dictinit(ScriptVariableStore& store, const ScriptList&) {
  store.removeAll();
  return std::nullopt;
}

std::optional<ScriptValue> DictsetValue(ScriptVariableStore& store, const ScriptList& items) {
  if (items.size() != 3) return std::nullopt;
  RecordKey name = recordKeyFor(items[0]);
  RecordKey key = recordKeyFor(items[1]);
  store.dictionaryNamed(name).set(key, items[2]);
  // Needed even though exactNumber compares the stored real: setting the very same real again
  // would match the old entry, and later arithmetic would go on from digits that the new value
  // never had.
  store.forgetExactNumber(name, key);
  return std::nullopt;
}

std::optional<ScriptValue> DictgetValue(ScriptVariableStore& store, const ScriptList& items) {
  if (items.size() < 2) return std::nullopt;
  const ScriptRecord& dictionary = store.dictionaryNamed(items[0]);
  if (const ScriptValue* value = dictionary.find(recordKeyFor(items[1]))) return *value;
  // The default is used only when the key is absent; a key that holds a null or an empty value
  // answers with that value.
  return items.size() >= 3 ? items[2] : ScriptValue::missing();
}

std::optional<ScriptValue> DictgetList(ScriptVariableStore& store, const ScriptList& items) {
  if (items.size() != 2) return std::nullopt;
  const ScriptRecord& dictionary = store.dictionaryNamed(items[0]);
  if (const ScriptValue* value = dictionary.find(recordKeyFor(items[1]))) return *value;
  return ScriptValue(ScriptList());
}

std::optional<ScriptValue> DictdeleteValue(ScriptVariableStore& store, const ScriptList& items) {
  if (items.size() != 2) return std::nullopt;
  RecordKey name = recordKeyFor(items[0]);
  RecordKey key = recordKeyFor(items[1]);
  store.dictionaryNamed(name).erase(key);
  // Without this, setting the same real again by another route could bring the removed variable's
  // digits back into use.
  store.forgetExactNumber(name, key);
  return std::nullopt;
}

std::optional<ScriptValue> DictdeleteAllValue(ScriptVariableStore& store, const ScriptList& items) {
  if (items.size() != 1) return std::nullopt;
  RecordKey name = recordKeyFor(items[0]);
  store.dictionaryNamed(name).clear();
  // Clearing the record does not reach the digits, which are kept in a separate map under the same
  // name.
  store.forgetExactNumbers(name);
  return std::nullopt;
}

std::optional<ScriptValue> DictallKeys(ScriptVariableStore& store, const ScriptList& items) {
  if (items.empty()) return std::nullopt;
  return ScriptValue(sortedKeys(store.dictionaryNamed(items[0]), itemOrEmpty(items, 1)));
}

std::optional<ScriptValue> DictallValues(ScriptVariableStore& store, const ScriptList& items) {
  if (items.empty()) return std::nullopt;
  return ScriptValue(sortedValues(store.dictionaryNamed(items[0]), itemOrEmpty(items, 1)));
}

}  // namespace tarvel
