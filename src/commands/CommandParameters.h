#pragma once

#include <optional>

#include "values/Descriptor.h"
#include "values/ScriptValue.h"

namespace tarvel {

// Reading a command's direct parameter in the three forms of the command table.

// A list: a value that is not a list is a one-item list; a list with an item that cannot
// be converted (it converts to null) and an absent parameter are the empty list.
ScriptList listParameter(const std::optional<Descriptor>& direct);

// A record: the converted record; a single value that is neither list nor record gives
// an empty record; no parameter, or one that converts to null, gives none.
std::optional<ScriptRecord> recordParameter(const std::optional<Descriptor>& direct);

// Any value: the converted value, or none.
std::optional<ScriptValue> anyParameter(const std::optional<Descriptor>& direct);

// The argument at a position (counting from 0); an optional argument that is not given
// stands as the empty text.
const ScriptValue& argumentOrEmpty(const ScriptList& arguments, std::size_t index);

}  // namespace tarvel
