// Decodes fuzz bytes into a sequence of commands with hostile direct parameters and runs
// them against one store: the store commands, the list, record, number and text operations,
// the regex command and the text commands. A crash, a sanitizer report or a broken
// invariant (checked below) is a finding.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzValues.h"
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

using tarvel::fuzzing::makeValue;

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
