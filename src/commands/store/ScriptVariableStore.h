#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "platform/UserDefaults.h"
#include "values/ScriptValue.h"

namespace tarvel {

// The script variable store: named dictionaries that scripts fill and read through the
// Dict commands, kept across launches in the user default "Dict" when asked to.
//
// Dictionary names and keys are record keys as the script passed them: a text matches only
// an equal text (letter case included), a four-char code stays a code key, and any other
// value is keyed by its text form (see recordKeyFor).
class ScriptVariableStore {
 public:
  // The user default that holds the store.
  static constexpr const char* kDefaultsKey = "Dict";

  // The dictionary under a name; an empty one is put there first when the name is new.
  ScriptRecord& dictionaryNamed(const RecordKey& name);
  ScriptRecord& dictionaryNamed(const ScriptValue& name);

  // Every name with its dictionary (each a record value), in the order names came in.
  const ScriptRecord& scriptVarDic() const { return scriptVarDic_; }

  // Removes every dictionary.
  void removeAll();

  // Puts a copy of every dictionary of a "Dict" value into the store under its name,
  // undoing the encoding of valueForDefaults. Entries that are not records are skipped; a
  // value that is not a record changes nothing.
  void loadFromDefaultsValue(const ScriptValue& dict);
  // The whole store in property-list kinds (see DefaultsEncoding.h), ready for "Dict".
  ScriptValue valueForDefaults() const;

  // Start-up: loads "Dict" when the defaults have it.
  void loadFromDefaults(const platform::UserDefaults& defaults);
  // Writes the store to "Dict" and flushes the defaults at once; false when that failed.
  bool saveToDefaults(platform::UserDefaults& defaults) const;

  // Whether the store is saved when the host quits (the control record's "savedict").
  bool save_scriptVarDic = false;

  // Number results are stored as reals, which hold about 16 digits; the exact decimal
  // result is kept beside the stored value so that the next number operation on the same
  // variable goes on from all its digits. It is used only while the variable still holds
  // exactly the real that was stored with it.
  void rememberExactNumber(const RecordKey& name, const RecordKey& key, double stored,
                           std::string exact);
  std::optional<std::string> exactNumber(const RecordKey& name, const RecordKey& key,
                                         double stored) const;
  void forgetExactNumber(const RecordKey& name, const RecordKey& key);
  void forgetExactNumbers(const RecordKey& name);

 private:
  struct ExactNumber {
    double stored = 0;
    std::string exact;
  };
  using ExactNumbers = std::unordered_map<std::string, ExactNumber>;

  ScriptRecord scriptVarDic_;
  std::unordered_map<std::string, ExactNumbers> exactNumbers_;
};

}  // namespace tarvel
