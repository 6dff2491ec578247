// Decodes fuzz bytes into a sequence of commands with hostile direct parameters and runs
// them against one store: the store commands, the list, record, number and text operations,
// the regex command and the text commands. A crash, a sanitizer report or a broken
// invariant (checked below) is a finding.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "commands/collections/Decimal.h"
#include "commands/collections/HandleCommands.h"
#include "commands/collections/NumberCommands.h"
#include "commands/regex/RegexCommand.h"
#include "commands/store/DictCommands.h"
#include "commands/text/TextCommands.h"

namespace {

using tarvel::RecordKey;
using tarvel::ScriptList;
using tarvel::ScriptRecord;
using tarvel::ScriptValue;

// Words the commands look for, so that the fuzzer reaches the operations quickly.
const char* const kWords[] = {"vars",
                              "queue",
                              "objectatindex",
                              "indexofobject",
                              "containsobject",
                              "count",
                              "pop",
                              "shift",
                              "push",
                              "unshift",
                              "addobjectsfromarray",
                              "setlist",
                              "head",
                              "tail",
                              "removeobject",
                              "removeobjectsinarray",
                              "sort",
                              "join",
                              "uniq",
                              "grep",
                              "notgrep",
                              "insertaftereveryitem",
                              "insertaftertheitem",
                              "insertbefortheitem",
                              "appendtexttoeveryitem",
                              "replacetexttoeveryitem",
                              "isequaltoarray",
                              "objectforkey",
                              "allkeysforobject",
                              "setobjectforkey",
                              "removeobjectforkey",
                              "setdict",
                              "removeobjectsforkeys",
                              "allkeys",
                              "allvalues",
                              "isequaltodictionary",
                              "compare",
                              "caseInsensitiveCompare",
                              "localizedCaseInsensitiveCompare",
                              "localizedStandardCompare",
                              "+",
                              "-",
                              "*",
                              "/",
                              "not",
                              "append",
                              "ismatched",
                              "replace",
                              "split",
                              "matches",
                              "lastpathcomponent",
                              "uppercasestring",
                              "encodeuricomponent",
                              "parseurl",
                              "printfint",
                              "(a+)+$",
                              "[0-9]",
                              "$1",
                              "1e999",
                              "-0",
                              "0.1",
                              "nan",
                              "99999999999999999999999999999999999999999"};

ScriptValue makeValue(FuzzedDataProvider& data, int depth);

std::string makeText(FuzzedDataProvider& data) {
  if (data.ConsumeBool())
    return kWords[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kWords) - 1)];
  return data.ConsumeRandomLengthString(48);
}

ScriptValue makeValue(FuzzedDataProvider& data, int depth) {
  switch (data.ConsumeIntegralInRange<int>(0, depth > 6 ? 8 : 11)) {
    case 0:
    case 1:
      return ScriptValue(makeText(data));
    case 2:
      return ScriptValue::integer(data.ConsumeIntegralInRange<std::int64_t>(-5, 5));
    case 3:
      return ScriptValue::int64(data.ConsumeIntegral<std::int64_t>());
    case 4:
      return ScriptValue::real(data.ConsumeFloatingPoint<double>());
    case 5:
      return ScriptValue::boolean(data.ConsumeBool());
    case 6:
      return ScriptValue::null();
    case 7:
      return ScriptValue::missing();
    case 8:
      return ScriptValue::code(data.ConsumeIntegral<std::uint32_t>());
    case 9:
    case 10: {
      ScriptList list;
      std::size_t count = data.ConsumeIntegralInRange<std::size_t>(0, 5);
      for (std::size_t k = 0; k < count; ++k) list.push_back(makeValue(data, depth + 1));
      return ScriptValue(std::move(list));
    }
    default: {
      ScriptRecord record;
      std::size_t count = data.ConsumeIntegralInRange<std::size_t>(0, 4);
      for (std::size_t k = 0; k < count; ++k) {
        RecordKey key = data.ConsumeBool()
                            ? RecordKey(makeText(data))
                            : RecordKey::ofCode(data.ConsumeIntegral<std::uint32_t>());
        record.set(key, makeValue(data, depth + 1));
      }
      return ScriptValue(std::move(record));
    }
  }
}

void check(bool condition) {
  if (!condition) std::abort();
}

// A decimal read from a text reads back unchanged from its own text.
void checkDecimal(const std::string& text) {
  auto value = tarvel::Decimal::fromText(text);
  if (!value) return;
  auto again = tarvel::Decimal::fromText(value->text());
  check(again && *again == *value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  tarvel::ScriptVariableStore store;
  for (int step = 0; step < 12 && data.remaining_bytes() > 0; ++step) {
    int command = data.ConsumeIntegralInRange<int>(0, 19);
    ScriptList items;
    std::size_t count = data.ConsumeIntegralInRange<std::size_t>(0, 6);
    for (std::size_t k = 0; k < count; ++k) items.push_back(makeValue(data, 0));
    std::optional<ScriptValue> reply;
    switch (command) {
      case 0:
        reply = tarvel::Dictinit(store, items);
        break;
      case 1:
        reply = tarvel::DictsetValue(store, items);
        break;
      case 2:
        reply = tarvel::DictgetValue(store, items);
        break;
      case 3:
        reply = tarvel::DictgetList(store, items);
        break;
      case 4:
        reply = tarvel::DictdeleteValue(store, items);
        break;
      case 5:
        reply = tarvel::DictdeleteAllValue(store, items);
        break;
      case 6:
        reply = tarvel::DictallKeys(store, items);
        break;
      case 7:
        reply = tarvel::DictallValues(store, items);
        break;
      case 8:
        reply = tarvel::DictHandleList(store, items);
        break;
      case 9:
        reply = tarvel::DictHandleDict(store, items);
        break;
      case 10:
        reply = tarvel::DictHandleNumber(store, items);
        break;
      case 11:
        reply = tarvel::DictHandleText(store, items);
        break;
      case 12:
        reply = tarvel::ListHandle(items);
        break;
      case 13:
        reply = tarvel::DictHandle(items);
        break;
      case 14:
        reply = tarvel::regex(items);
        break;
      case 15:
        reply = tarvel::textPath(items);
        break;
      case 16:
        reply = tarvel::textURL(items);
        break;
      case 17:
        reply = tarvel::textUtil(items);
        break;
      case 18:
        if (!items.empty() && items[0].isText()) checkDecimal(items[0].text());
        break;
      default: {
        // The saved form of the store loads back into the same names.
        tarvel::ScriptVariableStore reloaded;
        reloaded.loadFromDefaultsValue(store.valueForDefaults());
        check(reloaded.scriptVarDic().size() == store.scriptVarDic().size());
        break;
      }
    }
    // Commands that never reply, and replies that are always a pair or missing value.
    if (command == 1 || command == 4 || command == 5) check(!reply);
    if (command == 12 || command == 13)
      check(!reply || reply->isMissing() || (reply->isList() && reply->list().size() == 2));
  }
  return 0;
}
