/*
 * Answers letter-case and number-formatting commands through one table that is run by
 * runTextOperation. Case functions take a single text and their answer is simply wrapped, while
 * the formatting entries take a format and a number, either of which can be refused. A refusal at
 * any step comes back as an empty optional.
 */
#include "commands/text/CaseOperations.h"
#include "commands/text/PrintfOperations.h"
#include "commands/text/TextArguments.h"
#include "commands/text/TextCommands.h"

namespace tarvel {

namespace {

using Text = const std::string&;

TextOperation caseOperation(std::string (*operation)(Text)) {
  return onText([operation](Text text) -> std::optional<ScriptValue> {
    return ScriptValue(operation(text));
  });
}

// The argument is converted first, but nothing is formatted unless the format is a text and the
// conversion worked. The formatter can still refuse the format itself, which also gives no result.
std::optional<ScriptValue> printfInt(const ScriptValue& format, const ScriptValue& argument) {
  auto value = printfIntegerArgument(argument);
  if (!format.isText() || !value) return std::nullopt;
  auto formatted = formatWithInteger(format.text(), *value);
  if (!formatted) return std::nullopt;
  return ScriptValue(std::move(*formatted));
}

std::optional<ScriptValue> printfDouble(const ScriptValue& format, const ScriptValue& argument) {
  auto value = printfDoubleArgument(argument);
  if (!format.isText() || !value) return std::nullopt;
  auto formatted = formatWithDouble(format.text(), *value);
  if (!formatted) return std::nullopt;
  return ScriptValue(std::move(*formatted));
}

// The float and double commands share one function, so both format the argument as a double. A
// change to printfDouble affects both.
const TextOperationTable& utilOperations() {
  static const TextOperationTable table = {
      {"lowercasestring", caseOperation(lowercaseString)},
      {"uppercasestring", caseOperation(uppercaseString)},
      {"capitalizedstring", caseOperation(capitalizedString)},
      {"printfint", printfInt},
      {"printffloat", printfDouble},
      {"printfdouble", printfDouble},
  };
  return table;
}

}  // namespace

std::optional<ScriptValue> textUtil(const ScriptList& arguments) {
  return runTextOperation(arguments, utilOperations());
}

}  // namespace tarvel
