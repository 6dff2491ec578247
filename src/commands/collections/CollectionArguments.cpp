/*
 * Turns loosely typed script values into the lower-cased names, texts, lists and records that the
 * collection operations work on. The list and record readers return pointers the caller does not
 * own: into the given value, or to a shared empty object. The given value must therefore outlive
 * the pointer.
 */
#include "commands/collections/CollectionArguments.h"

#include "commands/store/ValueText.h"
#include "values/RecordHelpers.h"

namespace tarvel {

std::string operationName(const ScriptValue& value) {
  std::string name = textForm(value);
  // Operation names are ASCII words; lower-case those directly and leave the rest to the
  // Unicode lower-casing.
  for (char& c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return lowercaseText(name);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::optional<std::string> textArgument(const ScriptValue& value) {
  if (value.isText() || value.isNumber() || value.isBoolean()) return textForm(value);
  return std::nullopt;
}

const ScriptList* listArgument(const ScriptValue& value) {
  // Static, so the returned pointer stays valid after the call; every empty record shares this one
  // list.
  static const ScriptList kEmptyList;
  if (value.isList()) return &value.list();
  if (value.isRecord() && value.record().empty()) return &kEmptyList;
  return nullptr;
}

const ScriptRecord* recordArgument(const ScriptValue& value) {
  static const ScriptRecord kEmptyRecord;
  if (value.isRecord()) return &value.record();
  if (value.isList() && value.list().empty()) return &kEmptyRecord;
  return nullptr;
}

const ScriptValue& argumentAt(const ScriptList& items, std::size_t index) {
  static const ScriptValue kEmptyText("");
  return index < items.size() ? items[index] : kEmptyText;
}

}  // namespace tarvel
