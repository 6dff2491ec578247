/*
 * Builds a record of value lists from a query text: split at "&", split each piece at "=", decode
 * both sides, then append to the key's list.
 */
#include "commands/text/QueryComponents.h"

#include <string_view>
#include <vector>

#include "commands/text/UrlEscaping.h"

namespace tarvel {

namespace {

// Gives at least one part, empty ones included: "a&&b" makes "a", "" and "b". The parts are views,
// so the text must outlive them.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto found = text.find(separator, start);
    parts.push_back(text.substr(start, found == std::string_view::npos ? found : found - start));
    if (found == std::string_view::npos) return parts;
    start = found + 1;
  }
}

std::string decodedComponent(std::string_view text) {
  std::string raw(text);
  return decodeURIComponent(raw).value_or(raw);
}

}  // namespace

ScriptRecord dictionaryFromQueryComponents(const std::string& query) {
  ScriptRecord record;
  for (std::string_view piece : splitAt(query, '&')) {
    auto parts = splitAt(piece, '=');
    // "a=" has two parts and stores an empty value; "a" has one and is skipped.
    if (parts.size() < 2) continue;
    const std::string key = decodedComponent(parts[0]);
    ScriptValue value(decodedComponent(parts[1]));
    if (ScriptValue* values = record.find(key)) {
      // The record starts empty and is filled only with lists, so a value found here is a list.
      values->list().push_back(std::move(value));
    } else {
      record.set(key, ScriptValue(ScriptList{std::move(value)}));
    }
  }
  return record;
}

}  // namespace tarvel
