#pragma once

#include <string>

#include "values/ScriptValue.h"

namespace tarvel {

// The text form of a value where an operation needs a text: texts as they are, integers
// and booleans in decimal ("1", "0"), reals in their shortest form that reads back as the
// same number ("0.1", "2", "1e+20"), anything else as its log description.
std::string textForm(const ScriptValue& value);

// The shortest decimal text that reads back as the same double.
std::string shortestRealText(double value);

// The record key a script value names: a four-char code names a code key, a text the text
// key, and any other value the text key of its text form (so 1, 1.0 and "1" name one key).
RecordKey recordKeyFor(const ScriptValue& value);

// A record key back as a script value: a text, or a four-char code.
ScriptValue valueForRecordKey(const RecordKey& key);

}  // namespace tarvel
