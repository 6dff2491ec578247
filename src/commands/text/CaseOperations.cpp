/*
 * Maps the case of UTF-8 texts through one shared path: decode to an ICU string, change it in
 * place, encode it again. The root locale keeps results independent of the host's language, so "i"
 * upper-cases to "I" even on a Turkish system.
 */
#include "commands/text/CaseOperations.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tarvel {

namespace {

template <typename Mapping>
std::string mapped(const std::string& text, Mapping mapping) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  mapping(unicode);
  // toUTF8String appends, so the target has to start empty.
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

std::string lowercaseString(const std::string& text) {
  return mapped(text, [](icu::UnicodeString& s) { s.toLower(icu::Locale::getRoot()); });
}

std::string uppercaseString(const std::string& text) {
  return mapped(text, [](icu::UnicodeString& s) { s.toUpper(icu::Locale::getRoot()); });
}

std::string capitalizedString(const std::string& text) {
  // No break iterator given: ICU uses its word instance for the locale.
  return mapped(text, [](icu::UnicodeString& s) { s.toTitle(nullptr, icu::Locale::getRoot()); });
}

}  // namespace tarvel
