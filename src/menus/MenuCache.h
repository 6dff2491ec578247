#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "values/ScriptValue.h"

namespace tarvel {

// Removes every element equal to the object, puts the object first, then drops elements
// from the end while there are more than arrayMaxCount.
template <class T>
void addObjectToFront(std::vector<T>& array, const T& object, std::int32_t arrayMaxCount) {
  T kept = object;  // the object may be an element of the array itself
  array.erase(std::remove(array.begin(), array.end(), kept), array.end());
  array.insert(array.begin(), std::move(kept));
  while (!array.empty() && static_cast<std::int64_t>(array.size()) > arrayMaxCount)
    array.pop_back();
}

// The text a list entry stands for as a menu line: texts as they are, numbers as the log
// command writes them; other values (records, lists, codes, null, flags) are no line.
std::optional<std::string> menuLineText(const ScriptValue& value);
std::vector<std::string> menuLinesFromList(const ScriptList& list);

// The cache key of menu lines: all lines joined with nothing in between.
std::string menuCacheKey(const ScriptList& list);
std::string menuCacheKey(const std::vector<std::string>& lines);

// Whether the lines joined are the key, found without building the joined text.
bool joinedLinesEqual(const ScriptList& list, const std::string& key);

}  // namespace tarvel
