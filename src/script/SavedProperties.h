#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "values/FourCharCode.h"

// The saved state of a script's `properties` table and the trailing block of a stored script
// that carries it. A stored script is the author's source, byte for byte, followed by
//
//   \n--[==[tarvel-properties\n{ ... }\n]==]\n
//
// The block is a Lua long comment, so the file still runs as plain Lua. Its body is data in a
// small Lua-like notation that the engine reads with its own parser and never runs:
//   integers   42, -7                 reals    0.5, 1e+300, -0.0, inf, nan (always with a
//   texts      "a\n\"b\"\x5D"                  '.', 'e', inf or nan, so they stay reals)
//   booleans   true, false            codes    code"abcd", missing (the code 'msng')
//   null       null                   tables   {1, 2}  or  {name = v, "odd key" = v, 3 = v}
// Reals are written in their shortest exact form, so they read back to the same value. Texts
// escape '"', '\\', control bytes, ']' and bytes that are not UTF-8 as \xHH, so the body
// never holds the "]==]" that would end the comment.
namespace tarvel::lua {

struct SavedEntry;

struct SavedValue {
  enum class Kind : std::uint8_t { Null, Boolean, Integer, Real, Text, Code, Table };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0;
  FourCharCode code = 0;
  std::string text;
  std::vector<SavedEntry> entries;  // a table's entries, in writing order

  static SavedValue ofBoolean(bool v);
  static SavedValue ofInteger(std::int64_t v);
  static SavedValue ofReal(double v);
  static SavedValue ofText(std::string v);
  static SavedValue ofCode(FourCharCode v);
  static SavedValue table();
};

struct SavedEntry {
  SavedValue key;
  SavedValue value;
};

// Orders keys for writing: integers (ascending) first, then reals, booleans, texts, codes,
// null; so a sequence comes out as 1..n and the block does not depend on table order.
bool savedKeyLess(const SavedValue& a, const SavedValue& b);

// A stored script split into the author's source and the body of its properties block.
struct StoredScript {
  std::string source;
  std::optional<std::string> savedBody;
};

// Splits a script file. A file without a well-formed trailing block is all source.
StoredScript splitStoredScript(std::string_view file);

// The stored form of a script: the source, then the block for `properties` (a table).
std::string composeStoredScript(std::string_view source, const SavedValue& properties);

// The body text of a block for a table value.
std::string formatSavedBody(const SavedValue& table);

// Reads a block body; no value when it is not a well-formed table (or nests too deep).
std::optional<SavedValue> parseSavedBody(std::string_view body);

}  // namespace tarvel::lua
