#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/JsonValues.h"

namespace tarvel {

// One argument of a driver command: a bare word, or one JSON value.
struct DriverArgument {
  std::string word;  // the bare word, or the JSON text
  std::optional<Json> json;
};

// Splits a driver command line into its command word and arguments. Arguments that start
// like JSON ('"', '{', '[', a digit, '-') are read as one JSON value each; anything else
// is a word up to the next blank. No value when a JSON argument is malformed.
std::optional<std::vector<DriverArgument>> tokenizeDriverLine(const std::string& line,
                                                              std::string& command,
                                                              std::string& error);

}  // namespace tarvel
