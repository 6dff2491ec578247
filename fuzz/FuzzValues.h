/*
 * Turns fuzzer bytes into nested script values: texts, numbers, booleans, null and missing values,
 * codes, lists and records. A target passes its data provider and a starting depth to makeValue,
 * which draws a kind, takes texts from makeText and calls itself for list items and record values.
 * Each choice is read from the one provider, so the order of the reads decides what an input
 * means, and changing it gives saved inputs another meaning. Once the bytes run out, the provider
 * yields the lowest choice, which is an empty text, so building comes to an end.
 */
#pragma once

// Hostile script values decoded from fuzz bytes, shared by the fuzz targets.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "values/ScriptValue.h"

namespace tarvel::fuzzing {

using tarvel::RecordKey;
using tarvel::ScriptList;
using tarvel::ScriptRecord;
using tarvel::ScriptValue;

// Words the commands look for, so that the fuzzer reaches the operations quickly.
inline const char* const kWords[] = {"vars",
                                     "queue",
                                     "objectatindex",
                                     "indexofobject",
                                     "containsobject",
                                     "count",
                                     "pop",
                                     "shift",
                                     "push",
                                     "unshift",
                                     "addobjectsfromarray",
                                     "setlist",
                                     "head",
                                     "tail",
                                     "removeobject",
                                     "removeobjectsinarray",
                                     "sort",
                                     "join",
                                     "uniq",
                                     "grep",
                                     "notgrep",
                                     "insertaftereveryitem",
                                     "insertaftertheitem",
                                     "insertbefortheitem",
                                     "appendtexttoeveryitem",
                                     "replacetexttoeveryitem",
                                     "isequaltoarray",
                                     "objectforkey",
                                     "allkeysforobject",
                                     "setobjectforkey",
                                     "removeobjectforkey",
                                     "setdict",
                                     "removeobjectsforkeys",
                                     "allkeys",
                                     "allvalues",
                                     "isequaltodictionary",
                                     "compare",
                                     "caseInsensitiveCompare",
                                     "localizedCaseInsensitiveCompare",
                                     "localizedStandardCompare",
                                     "+",
                                     "-",
                                     "*",
                                     "/",
                                     "not",
                                     "append",
                                     "ismatched",
                                     "replace",
                                     "split",
                                     "matches",
                                     "lastpathcomponent",
                                     "uppercasestring",
                                     "encodeuricomponent",
                                     "parseurl",
                                     "printfint",
                                     "(a+)+$",
                                     "[0-9]",
                                     "$1",
                                     "1e999",
                                     "-0",
                                     "0.1",
                                     "nan",
                                     "99999999999999999999999999999999999999999"};

inline ScriptValue makeValue(FuzzedDataProvider& data, int depth);

// A drawn boolean chooses between a known word and free bytes, so the commands meet both real
// operation names and arbitrary input.
inline std::string makeText(FuzzedDataProvider& data) {
  // The range in the next line includes both ends, hence the size minus one; a larger bound would
  // read past the table.
  if (data.ConsumeBool())
    return kWords[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kWords) - 1)];
  // At most 48 bytes, often fewer and possibly none. They are taken as they come, so the text need
  // not be valid UTF-8 and may contain zero bytes.
  return data.ConsumeRandomLengthString(48);
}

// The depth counts the containers around the value, so an outermost call normally passes 0.
inline ScriptValue makeValue(FuzzedDataProvider& data, int depth) {
  // Both ends are included. Kinds 9 to 11 are the containers, and beyond depth 6 the upper bound
  // of 8 shuts them out. Starting from 0, containers can appear at depths 0 to 6 and depth 7 holds
  // plain values only, which bounds the recursion.
  switch (data.ConsumeIntegralInRange<int>(0, depth > 6 ? 8 : 11)) {
    case 0:
    case 1:
      return ScriptValue(makeText(data));
    case 2:
      // Lists made here have at most five items, so -5 to 5 covers positions inside them, zero,
      // negative positions and some past the end of shorter lists.
      return ScriptValue::integer(data.ConsumeIntegralInRange<std::int64_t>(-5, 5));
    case 3:
      // Covers the full 64-bit range, including the extremes where arithmetic on it could
      // overflow.
      return ScriptValue::int64(data.ConsumeIntegral<std::int64_t>());
    case 4:
      // The provider gives finite numbers only, from the lowest to the highest double. Overflow
      // and not-a-number reach the commands as the texts "1e999" and "nan" from kWords.
      return ScriptValue::real(data.ConsumeFloatingPoint<double>());
    case 5:
      return ScriptValue::boolean(data.ConsumeBool());
    case 6:
      return ScriptValue::null();
    case 7:
      return ScriptValue::missing();
    case 8:
      // Takes any 32-bit pattern, so the code need not consist of printable characters.
      return ScriptValue::code(data.ConsumeIntegral<std::uint32_t>());
    case 9:
    case 10: {
      ScriptList list;
      // The count is read before the items. With no bytes left it is 0, which gives an empty list.
      std::size_t count = data.ConsumeIntegralInRange<std::size_t>(0, 5);
      for (std::size_t k = 0; k < count; ++k) list.push_back(makeValue(data, depth + 1));
      return ScriptValue(std::move(list));
    }
    // Only kind 11 gets here, so records are drawn half as often as lists, which have two kinds.
    default: {
      ScriptRecord record;
      std::size_t count = data.ConsumeIntegralInRange<std::size_t>(0, 4);
      for (std::size_t k = 0; k < count; ++k) {
        // The key is drawn in its own statement before the value. As two arguments of one call,
        // the order of their reads would be unspecified and could differ between compilers.
        RecordKey key = data.ConsumeBool()
                            ? RecordKey(makeText(data))
                            : RecordKey::ofCode(data.ConsumeIntegral<std::uint32_t>());
        // Keys are not checked for repeats, so the same word or code can be set twice in one
        // record.
        record.set(key, makeValue(data, depth + 1));
      }
      return ScriptValue(std::move(record));
    }
  }
}

}  // namespace tarvel::fuzzing
