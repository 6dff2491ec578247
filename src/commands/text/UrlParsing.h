#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "values/ScriptValue.h"

namespace tarvel {

// A URL split into its parts the way RFC 1808 splits it: the fragment after the first "#",
// the scheme before the first ":" (when it is one), the network location after "//" up to
// the next "/" or "?", the query after the first "?", the parameters after the first ";"
// of the path. Texts are as written (escapes kept) unless a name says otherwise.
struct ParsedUrl {
  std::optional<std::string> scheme;
  std::string resourceSpecifier;  // after "scheme:", or the whole text without a scheme
  std::optional<std::string> netLocation;
  std::optional<std::string> user;      // decoded
  std::optional<std::string> password;  // decoded
  std::optional<std::string> host;      // decoded, without the brackets of an IPv6 address
  std::optional<std::int64_t> port;
  std::string path;  // escaped, parameters excluded
  std::optional<std::string> parameterString;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// No value when the text is not a well-formed URL: empty, a character that a URL may not
// hold (blank, control, non-ASCII, one of "<>\"\\^`{|}", a second "#", brackets outside the
// host), a "%" without two hexadecimal digits, or a port that is not a number.
std::optional<ParsedUrl> parseUrl(const std::string& text);

// The record of all URL parts, keyed as the platform's URL accessors, with the parsed query
// under "queryComponents"; absent parts are missing value. No value for a malformed URL.
std::optional<ScriptRecord> parseURLToDictionary(const std::string& text);

}  // namespace tarvel
