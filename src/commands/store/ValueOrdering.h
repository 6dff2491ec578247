#pragma once

#include <string>

#include "values/ScriptValue.h"

namespace tarvel {

// The orders that keys, values and lists can be sorted by, named as the script names them.
enum class ValueOrder {
  None,                      // keep the given order
  Compare,                   // "compare": numbers by value, texts by character code
  CaseInsensitive,           // "caseInsensitiveCompare": case folded, then by code
  LocalizedCaseInsensitive,  // "localizedCaseInsensitiveCompare": locale collation
  LocalizedStandard,         // "localizedStandardCompare": file-browser order
};

// The order an order name stands for, compared exactly (letter case included); any other
// value, a non-text among them, stands for `otherwise`.
ValueOrder orderNamed(const ScriptValue& name, ValueOrder otherwise);

// Sorts ascending, stable (equal items keep their order). Values of different kinds never
// fail: numbers (booleans among them) come first, then texts, four-char codes, null,
// lists, records and engine objects; items of the last four kinds keep their order among
// themselves. Every order compares numbers by value and codes by code; the orders differ
// only for texts. A NaN sorts after every other number.
void sortValues(ScriptList& values, ValueOrder order);

// The key a text sorts by under an order: comparing two keys as byte strings gives the
// order of the texts. Computing keys once is what makes sorting large lists fast.
std::string textSortKey(const std::string& text, ValueOrder order);

// Releases the cached collators so that the next localized sort uses the current default
// locale (the collators are otherwise opened once, on first use).
void resetCollators();

}  // namespace tarvel
