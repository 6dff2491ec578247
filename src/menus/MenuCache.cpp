/*
 * Turns script lists into menu lines and cache keys. Each function that takes a list filters it
 * through the rule in menuLineText, so a list and the lines extracted from it give the same key,
 * and joinedLinesEqual agrees with comparing joined keys.
 */
#include "menus/MenuCache.h"

#include "values/Description.h"

namespace tarvel {

std::optional<std::string> menuLineText(const ScriptValue& value) {
  if (value.isText()) return value.text();
  if (value.isInteger() || value.isReal()) return describe(value);
  return std::nullopt;
}

std::vector<std::string> menuLinesFromList(const ScriptList& list) {
  std::vector<std::string> lines;
  lines.reserve(list.size());
  for (const auto& value : list)
    if (auto text = menuLineText(value)) lines.push_back(std::move(*text));
  return lines;
}

std::string menuCacheKey(const ScriptList& list) {
  // Counts the texts alone; numbers may still make the key grow past the reservation.
  std::size_t size = 0;
  for (const auto& value : list)
    if (value.isText()) size += value.text().size();
  std::string key;
  key.reserve(size);
  for (const auto& value : list) {
    if (value.isText())
      key += value.text();
    else if (auto text = menuLineText(value))
      key += *text;
  }
  return key;
}

std::string menuCacheKey(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size();
  std::string key;
  key.reserve(size);
  for (const auto& line : lines) key += line;
  return key;
}

bool joinedLinesEqual(const ScriptList& list, const std::string& key) {
  std::size_t offset = 0;
  auto matches = [&](const std::string& text) {
    // The offset never passes the key's end, so the subtraction cannot wrap.
    if (key.size() - offset < text.size() || key.compare(offset, text.size(), text) != 0)
      return false;
    offset += text.size();
    return true;
  };
  for (const auto& value : list) {
    if (value.isText()) {
      if (!matches(value.text())) return false;
    } else if (auto text = menuLineText(value)) {
      if (!matches(*text)) return false;
    }
  }
  // Leftover key text means no match: "ab" and "cd" reach offset 4, which fits "abcd" but not
  // "abcde".
  return offset == key.size();
}

}  // namespace tarvel
