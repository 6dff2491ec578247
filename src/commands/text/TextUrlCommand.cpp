/*
 * Answers URL and HTML text commands through a table of operations that is handed to
 * runTextOperation together with the script's arguments. Escaping and parsing are done by the
 * included helpers; the code here turns their optional texts and records into script values, and
 * an absent value stays an absent result. Only the URL record is reshaped on the way, so that its
 * query part appears under another key.
 */
#include "commands/text/HtmlEscaping.h"
#include "commands/text/TextArguments.h"
#include "commands/text/TextCommands.h"
#include "commands/text/UrlEscaping.h"
#include "commands/text/UrlParsing.h"

namespace tarvel {

namespace {

using Text = const std::string&;

std::optional<ScriptValue> textOrNone(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  return ScriptValue(std::move(*text));
}

// Steps 3 and 4 of "parseurl": the parsed query moves to "queryRecord", "URL" is the text.
std::optional<ScriptValue> parseURL(Text text) {
  auto record = parseURLToDictionary(text);
  if (!record) return std::nullopt;
  ScriptValue query = ScriptValue::missing();
  // The value has to be copied before the erase below, because the pointer refers to an entry
  // inside the record. For a URL without "?" the copied value is missing value, so "queryRecord"
  // is present either way.
  if (const ScriptValue* components = record->find("queryComponents")) query = *components;
  record->erase("queryComponents");
  record->set("queryRecord", std::move(query));
  record->set("URL", ScriptValue(text));
  return ScriptValue(std::move(*record));
}

const TextOperationTable& urlOperations() {
  static const TextOperationTable table = {
      {"encodeuricomponent", onTexts([](Text text, Text encodingName) {
         // An empty name selects the overload whose encoding defaults to UTF-8. Any other name is
         // looked up, and an unknown one ends as no result instead of falling back to UTF-8.
         return textOrNone(encodingName.empty()
                               ? encodeURIComponent(text)
                               : encodeURIComponentWithEncodingName(text, encodingName));
       })},
      {"decodeuricomponent", onTexts([](Text text, Text encodingName) {
         return textOrNone(encodingName.empty()
                               ? decodeURIComponent(text)
                               : decodeURIComponentWithEncodingName(text, encodingName));
       })},
      {"parseurl", onText(parseURL)},
      {"htmlspecialchars", onText([](Text text) -> std::optional<ScriptValue> {
         return ScriptValue(htmlSpecialchars(text));
       })},
  };
  return table;
}

}  // namespace

std::optional<ScriptValue> textURL(const ScriptList& arguments) {
  return runTextOperation(arguments, urlOperations());
}

}  // namespace tarvel
