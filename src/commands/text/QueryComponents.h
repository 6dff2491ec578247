#pragma once

#include <string>

#include "values/ScriptValue.h"

namespace tarvel {

// A query text ("a=1&b=2&a=3") to a record of value lists in order of appearance
// ({a: {"1", "3"}, b: {"2"}}). Pieces without "=" are skipped; in "a=b=c" the value is
// "b". Keys and values have "+" read as a space and percent escapes decoded as UTF-8; a
// key or value that does not decode stays as written.
ScriptRecord dictionaryFromQueryComponents(const std::string& query);

}  // namespace tarvel
