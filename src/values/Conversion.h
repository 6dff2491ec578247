#pragma once

#include <optional>

#include "values/Descriptor.h"
#include "values/ScriptValue.h"

namespace tarvel {

// Script value -> host value. No value when the descriptor (or an item that makes the
// whole value fail) cannot be coerced to text. Lists with such an item become null, term
// records with such a field null, user-field records with such a field an empty record.
std::optional<ScriptValue> scriptValueFromDescriptor(const Descriptor& descriptor);

// The same with every record's labels lower-cased as lowercaseKeyDictionary does it (records
// in fields too, records in lists not), in one pass instead of two.
std::optional<ScriptValue> scriptValueWithLowercaseKeys(const Descriptor& descriptor);

// Host value -> script value. No value for a record with mixed key kinds, or a list or
// record holding something that cannot be converted.
std::optional<Descriptor> descriptorFromScriptValue(const ScriptValue& value);

// The platform's coercion of a descriptor to text, used for types with no host form of
// their own; no value when it fails.
std::optional<std::string> coerceDescriptorToText(const Descriptor& descriptor);

}  // namespace tarvel
