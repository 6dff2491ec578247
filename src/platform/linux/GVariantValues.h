#pragma once

#include <glib.h>

#include <optional>

#include "values/ScriptValue.h"

namespace tarvel::platform {

// A D-Bus value as a script value: strings, object paths and signatures as texts, numbers
// as integers (64-bit unsigned values beyond the signed range as reals) or reals, booleans
// as booleans, variants unwrapped, dictionaries with string keys as records, other arrays
// and structures as lists, a maybe as its value or null. File descriptors (type 'h') have
// no value: none, and they are left out of lists and records.
std::optional<ScriptValue> scriptValueFromGVariant(GVariant* value);

}  // namespace tarvel::platform
