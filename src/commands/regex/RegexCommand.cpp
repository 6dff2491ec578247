/*
 * Carries out a regex command given as values (regex) or as plain texts (regexOfTexts). Both look
 * the operation name up in one table and call its function, which runs the ICU operation and wraps
 * the result as a script value. An operation answers no value for failure, and both entry points
 * turn that into missing value, because no value from them means something else: no reply from
 * regex, and "use regex instead" from regexOfTexts.
 */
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

using Operation = std::optional<ScriptValue> (*)(std::string_view pattern, std::string_view text,
                                                 const ScriptValue& argument);

ScriptValue textOrMissing(const std::optional<std::string>& text) {
  // A group that matched an empty stretch stays an empty text; one that took no part becomes
  // missing value.
  return text ? ScriptValue(*text) : ScriptValue::missing();
}

ScriptValue textList(const std::vector<std::string>& texts) {
  ScriptList list;
  list.reserve(texts.size());
  for (const auto& text : texts) list.emplace_back(text);
  return ScriptValue(std::move(list));
}

std::optional<ScriptValue> isMatched(std::string_view pattern, std::string_view text,
                                     const ScriptValue&) {
  auto matched = regexIsMatched(pattern, text);
  if (!matched) return std::nullopt;
  return ScriptValue::integer(*matched ? 1 : 0);
}

std::optional<ScriptValue> matchedList(std::string_view pattern, std::string_view text,
                                       const ScriptValue&) {
  auto matches = regexAllMatches(pattern, text);
  // A text without matches gives an empty list; only a failed search gives no value.
  if (!matches) return std::nullopt;
  return textList(*matches);
}

// A group number as the script gave it; -1 (never a group) for something with no number.
std::int64_t groupNumber(const ScriptValue& value) {
  if (value.isText() && value.text().empty()) return 1;  // absent: the first group
  return readInteger(value).value_or(-1);                // -1 is never a group
}

std::optional<ScriptValue> capture(std::string_view pattern, std::string_view text,
                                   const ScriptValue& argument) {
  if (argument.isList()) {
    std::vector<std::int64_t> groups;
    // A bad item becomes -1 and so a missing value in its place, which keeps the answer as long as
    // the request. With "(a)(b)?" on "ac", {0, 1, 2, 9} gives "a", "a", missing value, missing
    // value.
    for (const auto& item : argument.list()) groups.push_back(readInteger(item).value_or(-1));
    auto captured = regexCaptureGroups(pattern, text, groups);
    if (!captured) return std::nullopt;
    ScriptList list;
    for (const auto& group : *captured) list.push_back(textOrMissing(group));
    return ScriptValue(std::move(list));
  }
  auto captured = regexCaptureGroups(pattern, text, {groupNumber(argument)});
  if (!captured) return std::nullopt;
  // One number was asked for, so there is exactly one place, also when nothing matched.
  return textOrMissing(captured->front());
}

std::optional<ScriptValue> split(std::string_view pattern, std::string_view text,
                                 const ScriptValue&) {
  auto pieces = regexSplit(pattern, text);
  if (!pieces) return std::nullopt;
  return textList(*pieces);
}

std::optional<ScriptValue> replace(std::string_view pattern, std::string_view text,
                                   const ScriptValue& argument) {
  if (!argument.isText()) return std::nullopt;
  auto replaced = regexReplaceAll(pattern, text, argument.text());
  if (!replaced) return std::nullopt;
  return ScriptValue(std::move(*replaced));
}

// The fourth item when it is not given.
const ScriptValue& absentArgument() {
  // Static, so the reference passed on by optionalArgument outlives the call.
  static const ScriptValue kAbsent("");
  return kAbsent;
}

const ScriptValue& optionalArgument(const ScriptList& arguments) {
  return arguments.size() > 3 ? arguments[3] : absentArgument();
}

struct OperationEntry {
  std::string_view name;
  Operation operation;
  // capture counts as one value because it answers a list only for a list argument, and
  // regexOfTexts passes texts only.
  bool answersOneValue;  // false: answers a list (whatever its fourth item)
};

// Few names: a scan is faster than hashing.
constexpr std::array<OperationEntry, 10> kOperations = {{
    {"ismatched", isMatched, true},
    {"ismatchedbyregex", isMatched, true},
    {"matchedlist", matchedList, false},
    {"componentsmatchedbyregex", matchedList, false},
    {"capture", capture, true},
    {"stringbymatching", capture, true},
    {"split", split, false},
    {"componentsseparatedbyregex", split, false},
    {"replace", replace, true},
    {"stringbyreplacingoccurrencesofregex", replace, true},
}};

// The entry for an operation name in any letter case; null for an unknown one.
const OperationEntry* findOperation(std::string_view name) {
  // Scripts mostly write the names in lower case: try them as they are first.
  for (const auto& entry : kOperations)
    if (entry.name.size() == name.size() && entry.name[0] == name[0] && entry.name == name)
      return &entry;
  // Reached when the name as written is not in the table: "Split" misses the first scan and is
  // found here as "split".
  const std::string lowered = lowercaseText(std::string(name));
  for (const auto& entry : kOperations)
    if (entry.name == lowered) return &entry;
  return nullptr;
}

}  // namespace

std::optional<ScriptValue> regex(const ScriptList& arguments) {
  if (arguments.size() < 3) return std::nullopt;
  const ScriptValue& name = arguments[0];
  const ScriptValue& pattern = arguments[1];
  const ScriptValue& text = arguments[2];
  // From here on a reply is owed, so bad input gives missing value instead of no reply.
  if (!name.isText()) return ScriptValue::missing();
  const OperationEntry* entry = findOperation(name.text());
  if (!entry) return ScriptValue::missing();
  if (!pattern.isText() || !text.isText()) return ScriptValue::missing();
  auto result = entry->operation(pattern.text(), text.text(), optionalArgument(arguments));
  return result ? std::move(*result) : ScriptValue::missing();
}

std::optional<ScriptValue> regexOfTexts(std::span<const std::string_view> items) {
  if (items.size() < 3) return std::nullopt;
  const OperationEntry* entry = findOperation(items[0]);
  if (!entry) return ScriptValue::missing();
  // Decided before the search runs, so the caller's second try through regex does not repeat the
  // work.
  if (!entry->answersOneValue) return std::nullopt;
  std::optional<ScriptValue> result =
      items.size() > 3 ? entry->operation(items[1], items[2], ScriptValue(items[3]))
                       : entry->operation(items[1], items[2], absentArgument());
  // No value here would send the caller on to regex, which would run the same failing operation
  // again.
  if (!result) return ScriptValue::missing();
  return result;
}

}  // namespace tarvel
