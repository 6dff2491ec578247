#pragma once

#include <optional>
#include <string>

#include "values/ScriptValue.h"

namespace tarvel::platform::propertylist {

// The property-list library's road, which the file layer takes for what its own XML
// reader leaves (binary property lists, dates, unusual XML), and which the tests hold that
// reader and its writer to: the value a file's bytes read as, and the XML text the library
// writes for a value (the same rules for texts, reserved forms and numbers).
std::optional<ScriptValue> readWithLibrary(const std::string& bytes);
std::string xmlWithLibrary(const ScriptValue& value);

}  // namespace tarvel::platform::propertylist
