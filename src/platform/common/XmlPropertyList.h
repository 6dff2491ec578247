#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "values/ScriptValue.h"

namespace tarvel::platform::xmlplist {

// XML property lists read and written in one pass over the text, without building the
// property-list library's node tree first (for a store of a million entries that tree,
// and the library's lookup of every dictionary key as it is added, cost most of the time
// and memory). The tests hold both roads to the library's own: the text written is byte
// for byte what the library writes for the same value, and a text read gives what the
// library's reading gives.

// Texts XML cannot carry (control characters other than tab and line ends, NUL) are
// written as data, which reading turns back into text.
bool needsDataForm(const std::string& text);
// True when the bytes are well-formed UTF-8 (NUL bytes allowed).
bool validUtf8Bytes(const char* data, std::size_t size);

// The file's text for a value: null, codes, scripts and records that no plain dictionary
// can hold in their reserved forms (PropertyListEncoding.h).
std::string write(const ScriptValue& value);

enum class ReadOutcome {
  Read,        // `out` holds the value
  TooDeep,     // a container lies more than `deepestLevel` levels below the top one
  NotHandled,  // not the plain XML this reader takes (binary, dates, CDATA, malformed...):
               // the library decides
};
// `consumed`, when given, is called now and then with an offset below which the reader
// looks at the text no more, so that the caller can free that part while values are made.
ReadOutcome read(std::string_view text, int deepestLevel, ScriptValue& out,
                 const std::function<void(std::size_t)>& consumed = {});

}  // namespace tarvel::platform::xmlplist
