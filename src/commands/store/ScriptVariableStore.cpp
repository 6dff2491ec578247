/*
 * Keeps the named dictionaries and, in a second map, the exact decimal text of number results. The
 * two maps are tied only by name and key, so code that replaces a dictionary or a value must also
 * forget the matching digits. Loading decodes the saved value and merges it name by name; saving
 * encodes the whole store, without the exact digits, and then flushes the defaults.
 */
#include "commands/store/ScriptVariableStore.h"

#include <cstring>

#include "commands/store/DefaultsEncoding.h"
#include "commands/store/ValueText.h"

namespace tarvel {

namespace {
// One text per record key: code keys and text keys never collide.
std::string keyText(const RecordKey& key) {
  // The first byte tells the kinds apart. Without it the code 'abcd' and the text "abcd" would
  // share one entry of exact digits.
  if (key.isCode) return std::string(1, '\1') + fourCharCodeText(key.code);
  return std::string(1, '\0') + key.text;
}

// Unlike ==, this tells 0.0 from -0.0 and lets a NaN match a NaN with the same bits.
bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
}  // namespace

ScriptRecord& ScriptVariableStore::dictionaryNamed(const RecordKey& name) {
  ScriptValue* dictionary = scriptVarDic_.find(name);
  // A value that is not a record is replaced by an empty one, so callers can count on getting a
  // record.
  if (!dictionary || !dictionary->isRecord()) {
    scriptVarDic_.set(name, ScriptValue(ScriptRecord()));
    // Looked up again because the reference handed out must be to the record inside the store, not
    // to the temporary one.
    dictionary = scriptVarDic_.find(name);
  }
  return dictionary->record();
}

ScriptRecord& ScriptVariableStore::dictionaryNamed(const ScriptValue& name) {
  return dictionaryNamed(recordKeyFor(name));
}

void ScriptVariableStore::removeAll() {
  scriptVarDic_.clear();
  exactNumbers_.clear();
}

void ScriptVariableStore::loadFromDefaultsValue(const ScriptValue& dict) {
  ScriptValue decoded = decodeFromDefaults(dict);
  if (!decoded.isRecord()) return;
  for (const auto& [name, dictionary] : decoded.record()) {
    if (dictionary.isRecord()) {
      // A loaded dictionary replaces the one of the same name as a whole; names absent from the
      // loaded value stay as they were.
      scriptVarDic_.set(name, dictionary);
    } else if (dictionary.isList() && dictionary.list().empty()) {
      // An empty dictionary can come back from a property-list layer as an empty array.
      scriptVarDic_.set(name, ScriptValue(ScriptRecord()));
    } else {
      continue;
    }
    // Digits remembered for the replaced dictionary do not belong to the loaded values.
    forgetExactNumbers(name);
  }
}

ScriptValue ScriptVariableStore::valueForDefaults() const {
  return encodeForDefaults(ScriptValue(scriptVarDic_));
}

void ScriptVariableStore::loadFromDefaults(const platform::UserDefaults& defaults) {
  if (auto dict = defaults.value(kDefaultsKey)) loadFromDefaultsValue(*dict);
}

bool ScriptVariableStore::saveToDefaults(platform::UserDefaults& defaults) const {
  defaults.setValue(kDefaultsKey, valueForDefaults());
  return defaults.synchronize();
}

void ScriptVariableStore::rememberExactNumber(const RecordKey& name, const RecordKey& key,
                                              double stored, std::string exact) {
  exactNumbers_[keyText(name)][keyText(key)] = ExactNumber{stored, std::move(exact)};
}

std::optional<std::string> ScriptVariableStore::exactNumber(const RecordKey& name,
                                                            const RecordKey& key,
                                                            double stored) const {
  auto dictionary = exactNumbers_.find(keyText(name));
  if (dictionary == exactNumbers_.end()) return std::nullopt;
  auto entry = dictionary->second.find(keyText(key));
  // A value changed behind the store's back, through the reference from dictionaryNamed, fails
  // this test, and its outdated digits are not used.
  if (entry == dictionary->second.end() || !sameBits(entry->second.stored, stored))
    return std::nullopt;
  return entry->second.exact;
}

void ScriptVariableStore::forgetExactNumber(const RecordKey& name, const RecordKey& key) {
  auto dictionary = exactNumbers_.find(keyText(name));
  // Uses find and not the index operator, so forgetting an unknown name adds no empty map.
  if (dictionary != exactNumbers_.end()) dictionary->second.erase(keyText(key));
}

void ScriptVariableStore::forgetExactNumbers(const RecordKey& name) {
  exactNumbers_.erase(keyText(name));
}

}  // namespace tarvel
