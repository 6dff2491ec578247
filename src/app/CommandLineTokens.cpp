/*
 * Splits a driver line in one pass: index i moves over the command word, then over one argument at
 * a time with blanks skipped between them. The first character of an argument decides whether it
 * is read as JSON or as a bare word. On failure error holds the reason, but command is already
 * set.
 */
#include "app/CommandLineTokens.h"

#include "app/DeepJson.h"

#include <cctype>
#include <sstream>

namespace tarvel {

namespace {
// Script values nest at most this deep; a deeper argument is refused before any command
// sees it (converting it would recurse that deep).
constexpr std::size_t kDeepestArgumentLevel = 200;

// A word beginning with '-' or a digit is taken as JSON too: -x is refused as malformed, not kept
// as a word.
bool startsJson(char c) {
  return c == '"' || c == '{' || c == '[' || c == '-' ||
         std::isdigit(static_cast<unsigned char>(c));
}
}  // namespace

std::optional<std::vector<DriverArgument>> tokenizeDriverLine(const std::string& line,
                                                              std::string& command,
                                                              std::string& error) {
  std::vector<DriverArgument> arguments;
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  };
  skipBlanks();
  std::size_t start = i;
  while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  command = line.substr(start, i - start);
  for (skipBlanks(); i < line.size(); skipBlanks()) {
    DriverArgument argument;
    if (startsJson(line[i])) {
      std::istringstream stream(line.substr(i));
      Json value;
      try {
        stream >> value;
      } catch (const Json::exception& e) {
        error = std::string("malformed JSON argument: ") + e.what();
        return std::nullopt;
      }
      if (jsonNestsDeeperThan(value, kDeepestArgumentLevel)) {
        error = "JSON argument nested deeper than 200 levels";
        return std::nullopt;
      }
      // A number at the end of the line is complete only when the stream runs out, and tellg then
      // gives -1, so the rest of the line is counted instead: for "wait 500", i is 5 and used is 8
      // - 5 = 3.
      std::streamoff used = stream.eof() ? static_cast<std::streamoff>(line.size() - i)
                                         : static_cast<std::streamoff>(stream.tellg());
      argument.word = line.substr(i, static_cast<std::size_t>(used));
      argument.json = std::move(value);
      i += static_cast<std::size_t>(used);
    } else {
      start = i;
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      argument.word = line.substr(start, i - start);
      // These three start like words but still carry a JSON value.
      if (argument.word == "true" || argument.word == "false" || argument.word == "null")
        argument.json = Json::parse(argument.word);
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace tarvel
