#pragma once

// Reading the reference tables that generate_reference_tables.py wrote with Python's
// standard library.

#include <optional>
#include <string>
#include <vector>

namespace tarvel::testing_support {

using Cell = std::optional<std::string>;  // no value for "<none>"
using Row = std::vector<Cell>;

// The rows of reference/<name>, comment lines left out; cells unescaped.
std::vector<Row> referenceTable(const std::string& name);
// A cell holding a list written as "a|b|c".
std::vector<std::string> listCell(const std::string& raw);
// The raw (still escaped) cells of the rows, for list cells.
std::vector<std::vector<std::string>> rawReferenceTable(const std::string& name);
std::string unescapeCell(const std::string& raw);

}  // namespace tarvel::testing_support

#include <ostream>

#include "values/ScriptValue.h"

namespace tarvel {
// Readable values in test failures.
void PrintTo(const ScriptValue& value, std::ostream* out);
}  // namespace tarvel
