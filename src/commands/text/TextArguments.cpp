/*
 * Runs a named operation from a table on a command's items. runTextOperation finds and calls the
 * entry; onText and onTexts build entries that check for texts before calling the wrapped
 * operation.
 */
#include "commands/text/TextArguments.h"

#include "values/RecordHelpers.h"

namespace tarvel {

std::optional<ScriptValue> runTextOperation(const ScriptList& arguments,
                                            const TextOperationTable& table) {
  // An empty optional means no reply at all, while later failures reply with a missing value.
  if (arguments.size() < 2) return std::nullopt;
  if (!arguments[0].isText()) return ScriptValue::missing();
  const std::string name = lowercaseText(arguments[0].text());
  static const ScriptValue kAbsent("");
  const ScriptValue& argument = arguments.size() > 2 ? arguments[2] : kAbsent;
  // Only the incoming name is lower-cased, so an entry with capitals in the table would never
  // match. The first match wins.
  for (const auto& [operationName, operation] : table) {
    if (operationName != name) continue;
    auto result = operation(arguments[1], argument);
    return result ? std::move(*result) : ScriptValue::missing();
  }
  return ScriptValue::missing();
}

TextOperation onTexts(std::function<std::optional<ScriptValue>(const std::string& subject,
                                                               const std::string& argument)>
                          operation) {
  return
      [operation = std::move(operation)](
          const ScriptValue& subject, const ScriptValue& argument) -> std::optional<ScriptValue> {
        // An argument left out arrives as "", which is a text, so the operation still runs.
        if (!subject.isText() || !argument.isText()) return std::nullopt;
        return operation(subject.text(), argument.text());
      };
}

}  // namespace tarvel

namespace tarvel {

TextOperation onText(
    std::function<std::optional<ScriptValue>(const std::string& subject)> operation) {
  return [operation = std::move(operation)](const ScriptValue& subject,
                                            const ScriptValue&) -> std::optional<ScriptValue> {
    if (!subject.isText()) return std::nullopt;
    return operation(subject.text());
  };
}

}  // namespace tarvel
