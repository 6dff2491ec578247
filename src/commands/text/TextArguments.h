#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "values/ScriptValue.h"

namespace tarvel {

// One operation of a text command: the subject (item 2) and the optional argument (item 3,
// "" when absent) in, the result out; no value when the operation gives no result.
using TextOperation = std::function<std::optional<ScriptValue>(const ScriptValue& subject,
                                                               const ScriptValue& argument)>;
using TextOperationTable = std::vector<std::pair<std::string_view, TextOperation>>;

// Runs the operation that item 1 names (after lower-casing) from the table. No reply with
// fewer than 2 items; missing value for an unknown name or no result.
std::optional<ScriptValue> runTextOperation(const ScriptList& arguments,
                                            const TextOperationTable& table);

// Wraps an operation on the subject text alone; a subject that is not a text gives no
// result, the argument is not looked at.
TextOperation onText(
    std::function<std::optional<ScriptValue>(const std::string& subject)> operation);

// Wraps an operation on texts: a subject or argument that is not a text gives no result.
TextOperation onTexts(std::function<std::optional<ScriptValue>(const std::string& subject,
                                                               const std::string& argument)>
                          operation);

}  // namespace tarvel
