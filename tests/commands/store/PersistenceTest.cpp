/*
 * Checks that a ScriptVariableStore comes back unchanged, kinds included, after it was saved to
 * user defaults and loaded into another store. fill builds the original, saveToDefaults writes it
 * as one record under the key "Dict", loadFromDefaults reads that into a second store, and
 * expectSameStore compares the two. The trip is made once through a map in memory and once through
 * a property list file. The other tests pin the written form and what loading does with unsuitable
 * or absent data.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "commands/store/DictCommands.h"
#include "platform/PropertyListFile.h"
#include "platform/common/PlistUserDefaults.h"

namespace tarvel {
namespace {

// User defaults held in memory, as a backend without files would keep them.
class MemoryDefaults : public platform::UserDefaults {
 public:
  std::optional<ScriptValue> value(const std::string& key) const override {
    auto found = values.find(key);
    // An absent key gives an empty optional, which keeps it apart from a key whose stored value is
    // missing value.
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  void setValue(const std::string& key, const ScriptValue& value) override { values[key] = value; }
  void removeValue(const std::string& key) override { values.erase(key); }
  bool synchronize() override {
    // Counts the calls, so a test can tell that one save flushes exactly once.
    ++synchronized;
    return true;
  }
  std::map<std::string, ScriptValue> values;
  int synchronized = 0;
};

ScriptValue text(const char* t) {
  return ScriptValue(t);
}

// A store holding every kind of value, the awkward ones among them.
void fill(ScriptVariableStore& store) {
  // Property list dictionaries have only strings as keys, so a code as key cannot be written as it
  // is and still has to come back as a code.
  ScriptRecord codeKeyed;
  codeKeyed.set(RecordKey::ofCode(fourCharCode("pnam")), text("by code"));
  codeKeyed.set(RecordKey("text"), ScriptValue::missing());
  // An ordinary record that a script could build itself. Its odd key must not make loading turn it
  // into another kind of value.
  ScriptRecord lookalike{{"$tarvel-bytes", text("6869")}};
  ScriptRecord badKey;
  // The key holds a byte that is not valid UTF-8, so the trouble lies in the key and not in the
  // value.
  badKey.set(RecordKey(std::string("k\xff", 2)), ScriptValue::integer(1));
  // Property lists have no null and their strings are Unicode text, so null and the texts with
  // stray bytes need a form of their own. Texts with a zero byte are given with their length:
  // "tab\tnul\0x" has 9 bytes, and without the 9 it would end after the seventh.
  const std::pair<const char*, ScriptValue> values[] = {
      {"text", text("héllo")},
      {"integer", ScriptValue::integer(-42)},
      {"big", ScriptValue::int64(1LL << 60)},
      {"real", ScriptValue::real(0.1)},
      {"true", ScriptValue::boolean(true)},
      {"missing", ScriptValue::missing()},
      {"code", ScriptValue::code(fourCharCode("abcd"))},
      {"odd code", ScriptValue::code(0x01020304)},
      {"null", ScriptValue::null()},
      {"nan", ScriptValue::real(std::nan(""))},
      {"inf", ScriptValue::real(-HUGE_VAL)},
      {"bytes", ScriptValue(std::string("a\xff\xfe", 3))},
      {"control", ScriptValue(std::string("tab\tnul\0x", 9))},
      {"list", ScriptValue(ScriptList{text("a"), ScriptValue::missing(), ScriptList{}})},
      {"code keys", ScriptValue(codeKeyed)},
      {"lookalike", ScriptValue(lookalike)},
      {"bad key", ScriptValue(badKey)},
      {"empty", ScriptValue(ScriptRecord())},
  };
  for (const auto& [key, value] : values) DictsetValue(store, {text("all"), text(key), value});
  // Reading a new name creates the dictionary, which puts one without any keys into the saved
  // store.
  DictgetValue(store, {text("empty dictionary"), text("k")});
  // Here the name of the dictionary is itself a code, so codes are tried as names as well as keys.
  DictsetValue(store, {ScriptValue::code(fourCharCode("name")), text("k"), text("v")});
}

// Equality that also holds for NaN, which equals nothing.
void expectSameStore(const ScriptVariableStore& loaded, const ScriptVariableStore& original) {
  // Equal sizes, together with finding each original name below, rule out extra dictionaries in
  // the loaded store.
  ASSERT_EQ(loaded.scriptVarDic().size(), original.scriptVarDic().size());
  for (const auto& [name, dictionary] : original.scriptVarDic()) {
    const ScriptValue* other = loaded.scriptVarDic().find(name);
    ASSERT_TRUE(other) << name.text;
    ASSERT_TRUE(other->isRecord());
    for (const auto& [key, value] : dictionary.record()) {
      const ScriptValue* loadedValue = other->record().find(key);
      ASSERT_TRUE(loadedValue) << key.text;
      // The kind is checked apart from the value, because an integer that came back as an equal
      // real would pass the comparison below.
      EXPECT_EQ(loadedValue->kind(), value.kind()) << key.text;
      if (value.isReal() && std::isnan(value.realValue()))
        EXPECT_TRUE(std::isnan(loadedValue->realValue()));
      else
        EXPECT_EQ(*loadedValue, value) << key.text;
    }
    // The loop visits only the original keys, so the size is what reveals a key that loading
    // added.
    EXPECT_EQ(other->record().size(), dictionary.record().size());
  }
}

TEST(PersistenceTest, SavedStoreComesBackThroughMemoryDefaults) {
  ScriptVariableStore original;
  fill(original);
  MemoryDefaults defaults;
  EXPECT_TRUE(original.saveToDefaults(defaults));
  EXPECT_EQ(defaults.synchronized, 1);
  ScriptVariableStore loaded;
  loaded.loadFromDefaults(defaults);
  expectSameStore(loaded, original);
}

TEST(PersistenceTest, SavedStoreComesBackThroughAPropertyListFile) {
  // The process number keeps test runs at the same time out of each other's folder.
  std::string folder = testing::TempDir() + "store-plist-" + std::to_string(::getpid());
  // Clears what an earlier run with the same process number may have left, and does nothing if the
  // folder is not there.
  std::filesystem::remove_all(folder);
  ScriptVariableStore original;
  fill(original);
  {
    // The writing object is gone before the next one opens the folder, so the values have to come
    // from the file and not from its memory.
    platform::PlistUserDefaults defaults("org.example.store", folder);
    ASSERT_TRUE(original.saveToDefaults(defaults));
  }
  platform::PlistUserDefaults reread("org.example.store", folder);
  ScriptVariableStore loaded;
  loaded.loadFromDefaults(reread);
  expectSameStore(loaded, original);
  // A loaded dictionary changes like a new one.
  DictsetValue(loaded, {text("all"), text("text"), text("changed")});
  EXPECT_EQ(DictgetValue(loaded, {text("all"), text("text")}), text("changed"));
  std::filesystem::remove_all(folder);
}

TEST(PersistenceTest, PlainValuesAreWrittenAsTheyAre) {
  ScriptVariableStore store;
  DictsetValue(store,
               {text("d"), text("k"), ScriptValue(ScriptList{text("a"), ScriptValue::integer(1)})});
  ScriptValue expected(ScriptRecord{
      {"d", ScriptValue(ScriptRecord{
                {"k", ScriptValue(ScriptList{text("a"), ScriptValue::integer(1)})}})}});
  // Dictionaries are saved as records under their names, and plain lists, texts and integers gain
  // no wrapper.
  EXPECT_EQ(store.valueForDefaults(), expected);
}

TEST(PersistenceTest, LoadingSkipsEntriesThatAreNoDictionaries) {
  ScriptVariableStore store;
  // A saved value that is no record at all leaves the store empty.
  store.loadFromDefaultsValue(text("not a record"));
  EXPECT_TRUE(store.scriptVarDic().empty());
  store.loadFromDefaultsValue(
      ScriptValue(ScriptRecord{{"good", ScriptValue(ScriptRecord{{"k", text("v")}})},
                               {"bad", text("text")},
                               {"empty", ScriptValue(ScriptList{})}}));
  EXPECT_EQ(DictgetValue(store, {text("good"), text("k")}), text("v"));
  // The saved entry was an empty list, yet it is loaded as an empty dictionary. The text under
  // "bad" is left out instead, without harm to the other entries.
  EXPECT_TRUE(store.scriptVarDic().find(RecordKey("empty"))->isRecord());
  EXPECT_FALSE(store.scriptVarDic().find(RecordKey("bad")));
}

TEST(PersistenceTest, MissingDictLeavesTheStoreEmptyAndInitSavesAnEmptyDict) {
  MemoryDefaults defaults;
  ScriptVariableStore store;
  // Nothing has been saved yet, so there is no value to read, and the store simply stays empty.
  store.loadFromDefaults(defaults);
  EXPECT_TRUE(store.scriptVarDic().empty());
  // Gives Dictinit something to remove, so that the empty record saved below is its doing.
  DictsetValue(store, {text("d"), text("k"), text("v")});
  Dictinit(store, {});
  store.saveToDefaults(defaults);
  ASSERT_TRUE(defaults.value("Dict"));
  // The empty record is written out and not skipped. Otherwise dictionaries from an earlier save
  // would return with the next load.
  EXPECT_EQ(*defaults.value("Dict"), ScriptValue(ScriptRecord()));
}

}  // namespace
}  // namespace tarvel
