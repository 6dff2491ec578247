/*
 * Performs a named operation on a record by looking the name up in a table of small functions.
 * These share one signature, so the dispatcher can pass the record and both arguments along
 * without knowing which of them an operation uses. Queries answer a value, while operations that
 * change the record answer none. A caller therefore cannot tell a finished change from an unknown
 * name or an absent key by the reply alone.
 */
#include "commands/collections/RecordOperations.h"

#include <unordered_map>
#include <unordered_set>

#include "commands/collections/CollectionArguments.h"
#include "commands/store/DictCommands.h"
#include "commands/store/ValueText.h"
#include "values/RecordHelpers.h"

namespace tarvel {

namespace {

using Result = std::optional<ScriptValue>;
using Operation = Result (*)(ScriptRecord&, const ScriptValue&, const ScriptValue&);

Result objectForKey(ScriptRecord& record, const ScriptValue& v1, const ScriptValue&) {
  if (const ScriptValue* value = record.find(recordKeyFor(v1))) return *value;
  return std::nullopt;
}

// Compares v1 with each entry in turn, since there is no index by value; without a match the
// answer is an empty list, not an absent value.
Result allKeysForObject(ScriptRecord& record, const ScriptValue& v1, const ScriptValue&) {
  ScriptList keys;
  for (const auto& [key, value] : record)
    if (value == v1) keys.push_back(valueForRecordKey(key));
  return ScriptValue(std::move(keys));
}

// The value comes first and the key second, the reverse of the order that set takes.
Result setObjectForKey(ScriptRecord& record, const ScriptValue& v1, const ScriptValue& v2) {
  record.set(recordKeyFor(v2), v1);
  return std::nullopt;
}

Result removeObjectForKey(ScriptRecord& record, const ScriptValue& v1, const ScriptValue&) {
  record.erase(recordKeyFor(v1));
  return std::nullopt;
}

Result count(ScriptRecord& record, const ScriptValue&, const ScriptValue&) {
  return ScriptValue::integer(static_cast<std::int64_t>(record.size()));
}

Result setDictionary(ScriptRecord& record, const ScriptValue& v1, const ScriptValue&) {
  // An argument that is not a record leaves the old contents in place instead of clearing them.
  if (const ScriptRecord* other = recordArgument(v1)) record = *other;
  return std::nullopt;
}

Result removeAllObjects(ScriptRecord& record, const ScriptValue&, const ScriptValue&) {
  record.clear();
  return std::nullopt;
}

// One text per key, so that code keys and text keys never collide.
std::string keyText(const RecordKey& key) {
  // The text key "name" becomes a zero byte plus "name", the code key of the same spelling a one
  // byte plus "name", so removing one keeps the other.
  return key.isCode ? std::string(1, '\1') + fourCharCodeText(key.code)
                    : std::string(1, '\0') + key.text;
}

Result removeObjectsForKeys(ScriptRecord& record, const ScriptValue& v1, const ScriptValue&) {
  const ScriptList* keys = listArgument(v1);
  if (!keys || keys->empty()) return std::nullopt;
  // Duplicate keys in the argument collapse here, and keys that the record lacks simply match
  // nothing in the pass below.
  std::unordered_set<std::string> unwanted;
  for (const ScriptValue& key : *keys) unwanted.insert(keyText(recordKeyFor(key)));
  // One pass builds the kept record; erasing key by key would re-index every time.
  ScriptRecord kept;
  kept.reserve(record.size());
  for (const auto& [key, value] : record)
    if (!unwanted.count(keyText(key))) kept.set(key, value);
  record = std::move(kept);
  return std::nullopt;
}

Result allKeys(ScriptRecord& record, const ScriptValue& v1, const ScriptValue&) {
  return ScriptValue(sortedKeys(record, v1));
}

Result allValues(ScriptRecord& record, const ScriptValue& v1, const ScriptValue&) {
  return ScriptValue(sortedValues(record, v1));
}

Result isEqualToDictionary(ScriptRecord& record, const ScriptValue& v1, const ScriptValue&) {
  const ScriptRecord* other = recordArgument(v1);
  // The null test must come first: a v1 that is no record answers 0 and is never dereferenced.
  return ScriptValue::integer(other && *other == record ? 1 : 0);
}

// Built once, on first use. Names must be entered here in lower case, because the fallback lookup
// lower-cases what it is given and would miss any other spelling.
const std::unordered_map<std::string, Operation>& operationTable() {
  static const std::unordered_map<std::string, Operation> table = {
      {"objectforkey", objectForKey},
      {"allkeysforobject", allKeysForObject},
      {"setobjectforkey", setObjectForKey},
      {"removeobjectforkey", removeObjectForKey},
      {"count", count},
      {"setdict", setDictionary},
      {"setdictionary", setDictionary},
      {"removeallobjects", removeAllObjects},
      {"removeobjectsforkeys", removeObjectsForKeys},
      {"allkeys", allKeys},
      {"allvalues", allValues},
      {"isequaltodictionary", isEqualToDictionary},
      {"isequaltorecord", isEqualToDictionary},
  };
  return table;
}

}  // namespace

std::optional<ScriptValue> handleNSMutableDictionary(ScriptRecord& record,
                                                     const std::string& operation,
                                                     const ScriptValue& v1, const ScriptValue& v2) {
  const auto& table = operationTable();
  auto found = table.find(operation);
  // "count" is found at once, without making a lower-cased copy; "allKeys" misses first and is
  // then found as "allkeys".
  if (found == table.end()) found = table.find(lowercaseText(operation));
  if (found == table.end()) return std::nullopt;
  return found->second(record, v1, v2);
}

}  // namespace tarvel
