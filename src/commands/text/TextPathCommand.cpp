/*
 * Answers path commands by picking an operation from a fixed table and running it on the script's
 * arguments. The entry function passes the argument list and the table to runTextOperation, and
 * the table entries adapt plain path functions to the common operation type. Successful answers
 * are wrapped in a ScriptValue, while a refusal travels back as an empty optional. The table is
 * built on first use and shared by later calls.
 */
#include "commands/text/PathOperations.h"
#include "commands/text/TextArguments.h"
#include "commands/text/TextCommands.h"

namespace tarvel {

namespace {

using Text = const std::string&;

// Fits a path function that has no failure answer: whatever text it returns becomes the result.
// The function pointer is captured by value because the operation stays in the table long after
// this call has returned.
TextOperation textResult(std::string (*operation)(Text)) {
  return onText([operation](Text path) -> std::optional<ScriptValue> {
    return ScriptValue(operation(path));
  });
}

// Item 2 joined with each text of the list in item 3; no result when item 3 is not a list
// of texts.
std::optional<ScriptValue> stringsByAppendingPaths(const ScriptValue& path,
                                                   const ScriptValue& components) {
  if (!path.isText() || !components.isList()) return std::nullopt;
  ScriptList joined;
  joined.reserve(components.list().size());
  for (const auto& component : components.list()) {
    // One item that is not a text drops everything joined so far, so the script gets the full list
    // or no result. An empty list passes and gives an empty list.
    if (!component.isText()) return std::nullopt;
    joined.emplace_back(stringByAppendingPathComponent(path.text(), component.text()));
  }
  return ScriptValue(std::move(joined));
}

const TextOperationTable& pathOperations() {
  static const TextOperationTable table = {
      {"stringbyexpandingtildeinpath", textResult(stringByExpandingTildeInPath)},
      {"lastpathcomponent", textResult(lastPathComponent)},
      {"pathextension", textResult(pathExtension)},
      {"stringbydeletinglastpathcomponent", textResult(stringByDeletingLastPathComponent)},
      {"stringbydeletingpathextension", textResult(stringByDeletingPathExtension)},
      {"stringbyabbreviatingwithtildeinpath", textResult(stringByAbbreviatingWithTildeInPath)},
      {"stringbyappendingpathcomponent",
       onTexts([](Text path, Text component) -> std::optional<ScriptValue> {
         return ScriptValue(stringByAppendingPathComponent(path, component));
       })},
      {"stringbyappendingpathextension",
       onTexts([](Text path, Text extension) -> std::optional<ScriptValue> {
         // Unlike joining a component, adding an extension can be refused, and the refusal is
         // passed on as no result.
         auto extended = stringByAppendingPathExtension(path, extension);
         if (!extended) return std::nullopt;
         return ScriptValue(std::move(*extended));
       })},
      {"stringsbyappendingpaths", stringsByAppendingPaths},
      {"isabsolutepath", onText([](Text path) -> std::optional<ScriptValue> {
         // The script receives the number 1 or 0, not a boolean.
         return ScriptValue::integer(isAbsolutePath(path) ? 1 : 0);
       })},
      {"stringbyresolvingsymlinksinpath", textResult(stringByResolvingSymlinksInPath)},
      {"stringbystandardizingpath", textResult(stringByStandardizingPath)},
  };
  return table;
}

}  // namespace

std::optional<ScriptValue> textPath(const ScriptList& arguments) {
  return runTextOperation(arguments, pathOperations());
}

}  // namespace tarvel
