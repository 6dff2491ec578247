#include "commands/collections/HandleCommands.h"

#include "commands/collections/CollectionArguments.h"
#include "commands/collections/ListOperations.h"
#include "commands/collections/RecordOperations.h"
#include "commands/store/ValueText.h"

namespace tarvel {

namespace {

ScriptValue pair(ScriptValue changed, const std::optional<ScriptValue>& result) {
  return ScriptValue(ScriptList{std::move(changed), result ? *result : ScriptValue::missing()});
}

// The value under the key, made the given kind in place: an absent key gets an empty value
// of that kind, and so does an empty value of the other collection kind (an empty script
// table arrives as either). No value for anything else.
ScriptValue* storedCollection(ScriptVariableStore& store, const ScriptList& items, bool list) {
  ScriptRecord& dictionary = store.dictionaryNamed(items[0]);
  RecordKey key = recordKeyFor(items[1]);
  ScriptValue* value = dictionary.find(key);
  bool emptyOther = value && (list ? value->isRecord() && value->record().empty()
                                   : value->isList() && value->list().empty());
  if (!value || emptyOther) {
    dictionary.set(key, list ? ScriptValue(ScriptList()) : ScriptValue(ScriptRecord()));
    value = dictionary.find(key);
  }
  if (list ? !value->isList() : !value->isRecord()) return nullptr;
  return value;
}

}  // namespace

std::optional<ScriptValue> ListHandle(const ScriptList& items) {
  if (items.size() < 2) return std::nullopt;
  const ScriptList* source = listArgument(items[0]);
  if (!source) return ScriptValue::missing();
  ScriptList copy = *source;
  auto result = handleNSMutableArray(copy, operationName(items[1]), argumentAt(items, 2),
                                     argumentAt(items, 3));
  return pair(ScriptValue(std::move(copy)), result);
}

std::optional<ScriptValue> DictHandle(const ScriptList& items) {
  if (items.size() < 2) return std::nullopt;
  const ScriptRecord* source = recordArgument(items[0]);
  if (!source) return ScriptValue::missing();
  ScriptRecord copy = *source;
  auto result = handleNSMutableDictionary(copy, operationName(items[1]), argumentAt(items, 2),
                                          argumentAt(items, 3));
  return pair(ScriptValue(std::move(copy)), result);
}

std::optional<ScriptValue> DictHandleList(ScriptVariableStore& store, const ScriptList& items) {
  if (items.size() < 3) return std::nullopt;
  ScriptValue* stored = storedCollection(store, items, true);
  if (!stored) return std::nullopt;
  // list() hands out the stored list itself while nothing else shares it, so the
  // operation works in place without copying.
  auto result = handleNSMutableArray(stored->list(), operationName(items[2]), argumentAt(items, 3),
                                     argumentAt(items, 4));
  return result ? *result : ScriptValue::missing();
}

std::optional<ScriptValue> DictHandleDict(ScriptVariableStore& store, const ScriptList& items) {
  if (items.size() < 3) return std::nullopt;
  ScriptValue* stored = storedCollection(store, items, false);
  if (!stored) return std::nullopt;
  auto result = handleNSMutableDictionary(stored->record(), operationName(items[2]),
                                          argumentAt(items, 3), argumentAt(items, 4));
  return result ? *result : ScriptValue::missing();
}

}  // namespace tarvel
