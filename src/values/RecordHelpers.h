#pragma once

#include <optional>
#include <string>

#include "values/ScriptValue.h"

namespace tarvel {

// Lower-cases every text key, and the keys of records nested as values at any depth;
// records inside lists keep their keys. A later key wins over an earlier one that
// differs only in letter case. The source is not changed.
ScriptRecord lowercaseKeyDictionary(const ScriptRecord& record);

// Unicode lower-casing, locale-independent.
std::string lowercaseText(const std::string& text);

// Store the value, or the record substitute when there is none.
void setObjectOrNull(ScriptRecord& record, const std::optional<ScriptValue>& value,
                     const RecordKey& key);
// Append the value, or the list substitute when there is none.
void addObjectOrNull(ScriptList& list, const std::optional<ScriptValue>& value);

// The process-wide substitutes; no value stands for the platform's null.
void setSetObjectNullValue(std::optional<ScriptValue> value);
void setAddObjectOrNullObject(std::optional<ScriptValue> value);

}  // namespace tarvel
