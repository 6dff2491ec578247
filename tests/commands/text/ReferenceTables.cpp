/*
 * Loads tables of tab-separated cells for the tests and turns them into rows of optional texts. A
 * line is first split at its tabs and then unescaped cell by cell, so an escaped tab or line break
 * in a cell cannot be mistaken for a border. Tests that need cells in their raw form can take them
 * before the second step. The printing function at the end lets a failed comparison show script
 * values in readable form.
 */
#include "ReferenceTables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tarvel::testing_support {

namespace {

std::vector<std::string> splitOn(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(line);
  while (std::getline(stream, part, separator)) parts.push_back(part);
  // getline gives no part after a final separator: "a" and a tab would yield one part. The empty
  // cell is added by hand so that the row keeps its number of columns.
  if (!line.empty() && line.back() == separator) parts.emplace_back();
  return parts;
}

}  // namespace

std::string unescapeCell(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A backslash that ends the cell has nothing to escape and is kept as it is.
    if (raw[i] != '\\' || i + 1 >= raw.size()) {
      out.push_back(raw[i]);
      continue;
    }
    char next = raw[++i];
    if (next == 't') {
      out.push_back('\t');
    } else if (next == 'n') {
      out.push_back('\n');
    } else if (next == 'x' && i + 2 < raw.size()) {
      // Two hexadecimal digits give one byte: "\x41" becomes "A". Bytes that are not valid UTF-8
      // can be written this way too.
      out.push_back(static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(next);
    }
  }
  return out;
}

std::vector<std::vector<std::string>> rawReferenceTable(const std::string& name) {
  const std::string path =
      std::string(TARVEL_SOURCE_DIR) + "/tests/commands/text/reference/" + name;
  std::ifstream file(path);
  EXPECT_TRUE(file.good()) << "missing reference table " << path;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("#", 0) == 0) continue;
    rows.push_back(splitOn(line, '\t'));
  }
  // The tests loop over the rows, so an empty table would let them pass without checking anything.
  EXPECT_FALSE(rows.empty()) << path;
  return rows;
}

std::vector<Row> referenceTable(const std::string& name) {
  std::vector<Row> rows;
  for (const auto& raw : rawReferenceTable(name)) {
    Row row;
    for (const auto& cell : raw) {
      if (cell == "<none>")
        row.emplace_back(std::nullopt);
      else
        row.emplace_back(unescapeCell(cell));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> listCell(const std::string& raw) {
  std::vector<std::string> items;
  // The split takes no notice of backslashes, so a "|" inside an item has to be written as "\x7c".
  for (const auto& item : splitOn(raw, '|')) items.push_back(unescapeCell(item));
  return items;
}

}  // namespace tarvel::testing_support

#include "values/Description.h"

namespace tarvel {
// Googletest finds this function through the namespace of ScriptValue, so it has to stay in
// tarvel.
void PrintTo(const ScriptValue& value, std::ostream* out) {
  *out << (value.isMissing() ? std::string("<missing value>") : describe(value));
}
}  // namespace tarvel
