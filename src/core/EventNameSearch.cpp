#include "core/EventNameSearch.h"

#include <algorithm>

#include "commands/regex/IcuRegex.h"

namespace tarvel {

namespace {

bool isAsciiWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool eventNameFoundIn(const std::string& eventName, const std::string& handlerName) {
  // Case folding maps non-ASCII characters onto ASCII letters (the Kelvin sign onto "k"),
  // so only an ASCII handler name can be compared byte by byte.
  const bool plain = std::all_of(eventName.begin(), eventName.end(), isAsciiWordCharacter) &&
                     std::all_of(handlerName.begin(), handlerName.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!plain) return regexIsMatched("(?i)" + eventName, handlerName).value_or(false);
  return std::search(handlerName.begin(), handlerName.end(), eventName.begin(), eventName.end(),
                     [](char a, char b) { return asciiLower(a) == asciiLower(b); }) !=
         handlerName.end();
}

}  // namespace tarvel
