/*
 * Computes hash codes for script values, choosing by kind what goes into the hash so that values
 * which compare equal land together.
 */
#include "commands/collections/ValueHashing.h"

#include <functional>
#include <string>

namespace tarvel {

std::size_t ScriptValueHash::operator()(const ScriptValue& value) const {
  switch (value.kind()) {
    case ScriptValue::Kind::Boolean:
    case ScriptValue::Kind::Integer:
    case ScriptValue::Kind::Real: {
      // Integers and booleans go through double to meet equal reals; very large neighbouring
      // integers may then share a hash, which costs time but not correctness.
      double number =
          value.isReal() ? value.realValue() : static_cast<double>(value.integerValue());
      if (number == 0) number = 0;  // -0.0 equals 0
      return std::hash<double>()(number);
    }
    case ScriptValue::Kind::Text:
      return std::hash<std::string>()(value.text());
    case ScriptValue::Kind::Code:
      return std::hash<std::uint32_t>()(value.codeValue()) ^ 0x5bd1e995u;
    case ScriptValue::Kind::List:
      return value.list().size() * 31 + 7;
    case ScriptValue::Kind::Record:
      return value.record().size() * 37 + 11;
    case ScriptValue::Kind::Script:
      // Identity counts here, not content: the address of the shared descriptor is hashed.
      return std::hash<const void*>()(value.scriptDescriptor().get());
    case ScriptValue::Kind::Null:
      break;
  }
  return 0x9e3779b9u;
}

}  // namespace tarvel
