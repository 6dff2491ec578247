/*
 * Applies one arithmetic step or one text append to an entry of a named dictionary and replies the
 * new value. The item list is read by position: dictionary name, key, operation, optional
 * argument. Arithmetic works on decimals throughout, and a double is made only at the end, for
 * storing and replying. The exact decimal text goes into the store beside that double, so the next
 * call continues from the unrounded number.
 */
#include "commands/collections/NumberCommands.h"

#include "commands/collections/CollectionArguments.h"
#include "commands/collections/Decimal.h"
#include "commands/store/ValueText.h"

namespace tarvel {

namespace {

std::optional<Decimal> decimalOfNumber(const ScriptValue& value) {
  if (value.isInteger() || value.isBoolean()) return Decimal::fromInteger(value.integerValue());
  if (value.isReal()) return Decimal::fromDouble(value.realValue());
  return std::nullopt;
}

// The stored number X: its exact decimal when the store still holds the real that was
// stored with one, else the value itself.
std::optional<Decimal> storedNumber(const ScriptVariableStore& store, const RecordKey& name,
                                    const RecordKey& key, const ScriptValue* stored) {
  if (!stored) return Decimal();
  // A remembered text that does not parse is no failure: the real itself is converted instead.
  if (stored->isReal())
    if (auto exact = store.exactNumber(name, key, stored->realValue()))
      if (auto decimal = Decimal::fromText(*exact)) return decimal;
  return decimalOfNumber(*stored);
}

std::optional<Decimal> operand(const ScriptList& items) {
  // Without an operand "+" and "-" keep the number, "*" gives 0 and "/" divides by 0, which ends
  // as a missing value.
  if (items.size() < 4) return Decimal();
  const ScriptValue& value = items[3];
  if (value.isText()) return Decimal::fromText(value.text());
  return decimalOfNumber(value);
}

std::optional<Decimal> arithmetic(const std::string& operation, const Decimal& x,
                                  const Decimal& y) {
  if (operation == "+") return x.plus(y);
  if (operation == "-") return x.minus(y);
  if (operation == "*") return x.times(y);
  if (operation == "/") return x.dividedBy(y);
  return std::nullopt;
}

}  // namespace

std::optional<ScriptValue> DictHandleNumber(ScriptVariableStore& store, const ScriptList& items) {
  if (items.size() < 3) return std::nullopt;
  RecordKey name = recordKeyFor(items[0]);
  RecordKey key = recordKeyFor(items[1]);
  ScriptRecord& dictionary = store.dictionaryNamed(name);
  auto x = storedNumber(store, name, key, dictionary.find(key));
  if (!x) return ScriptValue::missing();
  std::string operation = operationName(items[2]);
  // Handled before the operand is read, so a fourth item that is no number does not spoil "not".
  if (operation == "not") {
    ScriptValue result = ScriptValue::integer(x->truncatesToZero() ? 1 : 0);
    dictionary.set(key, result);
    store.forgetExactNumber(name, key);
    return result;
  }
  auto y = operand(items);
  if (!y) return ScriptValue::missing();
  auto result = arithmetic(operation, *x, *y);
  if (!result) return ScriptValue::missing();
  double real = result->toDouble();
  dictionary.set(key, ScriptValue::real(real));
  // Starting from an absent key, "+" with "0.1" remembers 0.1; a following "+" with "0.2" adds to
  // that exact decimal.
  store.rememberExactNumber(name, key, real, result->text());
  return ScriptValue::real(real);
}

std::optional<ScriptValue> DictHandleText(ScriptVariableStore& store, const ScriptList& items) {
  if (items.size() < 3) return std::nullopt;
  ScriptRecord& dictionary = store.dictionaryNamed(items[0]);
  RecordKey key = recordKeyFor(items[1]);
  const ScriptValue* stored = dictionary.find(key);
  if (stored && !stored->isText()) return ScriptValue::missing();
  if (operationName(items[2]) != "append") return ScriptValue::missing();
  auto text = textArgument(argumentAt(items, 3));
  if (!text) return ScriptValue::missing();
  // Built in full before set, because stored points into the dictionary that set changes.
  ScriptValue appended((stored ? stored->text() : std::string()) + *text);
  dictionary.set(key, appended);
  return appended;
}

}  // namespace tarvel
