#include "commands/regex/RegexCommand.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "commands/regex/IcuRegex.h"
#include "values/NumberReading.h"
#include "values/RecordHelpers.h"

namespace tarvel {

namespace {

using Operation = std::optional<ScriptValue> (*)(const std::string& pattern,
                                                 const std::string& text,
                                                 const ScriptValue& argument);

ScriptValue textOrMissing(const std::optional<std::string>& text) {
  return text ? ScriptValue(*text) : ScriptValue::missing();
}

ScriptValue textList(const std::vector<std::string>& texts) {
  ScriptList list;
  list.reserve(texts.size());
  for (const auto& text : texts) list.emplace_back(text);
  return ScriptValue(std::move(list));
}

std::optional<ScriptValue> isMatched(const std::string& pattern, const std::string& text,
                                     const ScriptValue&) {
  auto matched = regexIsMatched(pattern, text);
  if (!matched) return std::nullopt;
  return ScriptValue::integer(*matched ? 1 : 0);
}

std::optional<ScriptValue> matchedList(const std::string& pattern, const std::string& text,
                                       const ScriptValue&) {
  auto matches = regexAllMatches(pattern, text);
  if (!matches) return std::nullopt;
  return textList(*matches);
}

// A group number as the script gave it; -1 (never a group) for something with no number.
std::int64_t groupNumber(const ScriptValue& value) {
  if (value.isText() && value.text().empty()) return 1;  // absent: the first group
  return readInteger(value).value_or(-1);                // -1 is never a group
}

std::optional<ScriptValue> capture(const std::string& pattern, const std::string& text,
                                   const ScriptValue& argument) {
  if (argument.isList()) {
    std::vector<std::int64_t> groups;
    for (const auto& item : argument.list()) groups.push_back(readInteger(item).value_or(-1));
    auto captured = regexCaptureGroups(pattern, text, groups);
    if (!captured) return std::nullopt;
    ScriptList list;
    for (const auto& group : *captured) list.push_back(textOrMissing(group));
    return ScriptValue(std::move(list));
  }
  auto captured = regexCaptureGroups(pattern, text, {groupNumber(argument)});
  if (!captured) return std::nullopt;
  return textOrMissing(captured->front());
}

std::optional<ScriptValue> split(const std::string& pattern, const std::string& text,
                                 const ScriptValue&) {
  auto pieces = regexSplit(pattern, text);
  if (!pieces) return std::nullopt;
  return textList(*pieces);
}

std::optional<ScriptValue> replace(const std::string& pattern, const std::string& text,
                                   const ScriptValue& argument) {
  if (!argument.isText()) return std::nullopt;
  auto replaced = regexReplaceAll(pattern, text, argument.text());
  if (!replaced) return std::nullopt;
  return ScriptValue(std::move(*replaced));
}

// The optional fourth item; "" when it is not given.
const ScriptValue& optionalArgument(const ScriptList& arguments) {
  static const ScriptValue kAbsent("");
  return arguments.size() > 3 ? arguments[3] : kAbsent;
}

// Few names: a scan is faster than hashing.
constexpr std::array<std::pair<std::string_view, Operation>, 10> kOperations = {{
    {"ismatched", isMatched},
    {"ismatchedbyregex", isMatched},
    {"matchedlist", matchedList},
    {"componentsmatchedbyregex", matchedList},
    {"capture", capture},
    {"stringbymatching", capture},
    {"split", split},
    {"componentsseparatedbyregex", split},
    {"replace", replace},
    {"stringbyreplacingoccurrencesofregex", replace},
}};

}  // namespace

std::optional<ScriptValue> regex(const ScriptList& arguments) {
  if (arguments.size() < 3) return std::nullopt;
  const ScriptValue& name = arguments[0];
  const ScriptValue& pattern = arguments[1];
  const ScriptValue& text = arguments[2];
  if (!name.isText()) return ScriptValue::missing();
  const std::string lowered = lowercaseText(name.text());
  const auto* operation = std::find_if(kOperations.begin(), kOperations.end(),
                                       [&](const auto& entry) { return entry.first == lowered; });
  if (operation == kOperations.end()) return ScriptValue::missing();
  if (!pattern.isText() || !text.isText()) return ScriptValue::missing();
  auto result = operation->second(pattern.text(), text.text(), optionalArgument(arguments));
  return result ? std::move(*result) : ScriptValue::missing();
}

}  // namespace tarvel
