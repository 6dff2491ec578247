/*
 * Converts a command's optional descriptor to the form its operation expects, with an empty or
 * absent result in place of a failed conversion.
 */
#include "commands/CommandParameters.h"

#include "values/Conversion.h"

namespace tarvel {

ScriptList listParameter(const std::optional<Descriptor>& direct) {
  if (!direct) return {};
  auto value = scriptValueFromDescriptor(*direct);
  if (!value) return {};
  if (value->isList()) return value->list();
  if (direct->isList()) return {};  // a list with an unconvertible item
  // A single value 5 becomes {5}, so list operations need no case for it.
  return ScriptList{std::move(*value)};
}

std::optional<ScriptRecord> recordParameter(const std::optional<Descriptor>& direct) {
  if (!direct) return std::nullopt;
  auto value = scriptValueFromDescriptor(*direct);
  if (!value || value->isNull()) return std::nullopt;
  if (value->isRecord()) return value->record();
  return ScriptRecord();
}

std::optional<ScriptValue> anyParameter(const std::optional<Descriptor>& direct) {
  if (!direct) return std::nullopt;
  return scriptValueFromDescriptor(*direct);
}

const ScriptValue& argumentOrEmpty(const ScriptList& arguments, std::size_t index) {
  // Static because a reference is returned; an argument's own reference lasts only as long as the
  // list.
  static const ScriptValue kEmptyText("");
  return index < arguments.size() ? arguments[index] : kEmptyText;
}

}  // namespace tarvel
