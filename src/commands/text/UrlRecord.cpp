// The record of URL parts that "parseurl" answers.

#include "commands/text/PathOperations.h"
#include "commands/text/QueryComponents.h"
#include "commands/text/UrlEscaping.h"
#include "commands/text/UrlParsing.h"

namespace tarvel {

namespace {

// Only an absent part becomes missing value. A part that is present but empty, like the query of
// "/p?", stays an empty text.
ScriptValue textOrMissing(const std::optional<std::string>& text) {
  return text ? ScriptValue(*text) : ScriptValue::missing();
}

// The path as the URL accessors give it: escapes decoded and a trailing "/" dropped; no
// value when the escapes are not UTF-8.
std::optional<std::string> decodedPath(const std::string& path) {
  // This decoder leaves "+" alone, which is an ordinary character in a path; the decoder for URL
  // components would turn it into a space.
  auto decoded = replacingPercentEscapes(path);
  if (!decoded) return std::nullopt;
  while (decoded->size() > 1 && decoded->back() == '/') decoded->pop_back();
  return decoded;
}

}  // namespace

// Builds the record from the split URL, setting every key even when its part is absent, so scripts
// can read any of them without testing first. Only a malformed URL gives no record at all.
std::optional<ScriptRecord> parseURLToDictionary(const std::string& text) {
  auto url = parseUrl(text);
  if (!url) return std::nullopt;
  // A path whose escapes are not UTF-8 does not fail the call. The entries derived from it, such
  // as "path", "pathComponents" and "pathExtension", become missing value while the others keep
  // their contents.
  const auto path = decodedPath(url->path);
  ScriptValue components = ScriptValue::missing();
  if (path) {
    ScriptList list;
    // The components come from the decoded path, where "%2F" has already become a plain slash.
    for (auto& component : pathComponents(*path)) list.emplace_back(std::move(component));
    components = ScriptValue(std::move(list));
  }
  ScriptRecord record;
  record.set("absoluteString", ScriptValue(text));
  record.set("absoluteURL", ScriptValue(text));
  // The text is treated as a complete URL, never as relative to another, so there is no base and
  // the relative and absolute strings are the same.
  record.set("baseURL", ScriptValue::missing());
  record.set("fragment", textOrMissing(url->fragment));
  record.set("host", textOrMissing(url->host));
  record.set("lastPathComponent",
             path ? ScriptValue(lastPathComponent(*path)) : ScriptValue::missing());
  record.set("parameterString", textOrMissing(url->parameterString));
  record.set("password", textOrMissing(url->password));
  record.set("path", textOrMissing(path));
  record.set("pathComponents", components);
  record.set("pathExtension", path ? ScriptValue(pathExtension(*path)) : ScriptValue::missing());
  record.set("port", url->port ? ScriptValue::integer(*url->port) : ScriptValue::missing());
  // The query is given here as written, with its escapes; the parsed form is set separately below.
  record.set("query", textOrMissing(url->query));
  record.set("relativePath", textOrMissing(path));
  record.set("relativeString", ScriptValue(text));
  record.set("resourceSpecifier", ScriptValue(url->resourceSpecifier));
  record.set("scheme", textOrMissing(url->scheme));
  record.set("user", textOrMissing(url->user));
  record.set("queryComponents", url->query ? ScriptValue(dictionaryFromQueryComponents(*url->query))
                                           : ScriptValue::missing());
  return record;
}

}  // namespace tarvel
