/*
 * Turns a GVariant tree into a script value by recursion: a container takes out its children one
 * at a time, converts each with the same function and releases it. The string-key test decides
 * whether an array becomes a record or a list. An empty optional means that the value has no
 * script form; a container leaves such a child out and goes on, while a variant or a maybe passes
 * the emptiness up.
 */
#include "platform/linux/GVariantValues.h"

namespace tarvel::platform {

namespace {
// Only the type is looked at, so an empty dictionary with string keys still becomes an empty
// record. Keys typed as object paths or signatures do not pass, and such a dictionary ends up as a
// list of two-element lists.
bool isStringKeyedDictionary(GVariant* value) {
  const GVariantType* type = g_variant_get_type(value);
  if (!g_variant_type_is_array(type)) return false;
  const GVariantType* element = g_variant_type_element(type);
  return g_variant_type_is_dict_entry(element) &&
         g_variant_type_equal(g_variant_type_key(element), G_VARIANT_TYPE_STRING);
}
}  // namespace

std::optional<ScriptValue> scriptValueFromGVariant(GVariant* value) {
  switch (g_variant_classify(value)) {
    case G_VARIANT_CLASS_BOOLEAN:
      return ScriptValue::boolean(g_variant_get_boolean(value));
    case G_VARIANT_CLASS_BYTE:
      return ScriptValue::integer(g_variant_get_byte(value));
    case G_VARIANT_CLASS_INT16:
      return ScriptValue::integer(g_variant_get_int16(value));
    case G_VARIANT_CLASS_UINT16:
      return ScriptValue::integer(g_variant_get_uint16(value));
    case G_VARIANT_CLASS_INT32:
      return ScriptValue::integer(g_variant_get_int32(value));
    case G_VARIANT_CLASS_UINT32:
      return ScriptValue::integer(g_variant_get_uint32(value));
    case G_VARIANT_CLASS_INT64:
      return ScriptValue::integer(g_variant_get_int64(value));
    case G_VARIANT_CLASS_UINT64: {
      guint64 number = g_variant_get_uint64(value);
      // 9223372036854775807 still fits and stays an integer; 9223372036854775808 goes on as a
      // real, since the cast would make it negative.
      if (number <= static_cast<guint64>(G_MAXINT64))
        return ScriptValue::integer(static_cast<std::int64_t>(number));
      return ScriptValue::real(static_cast<double>(number));
    }
    case G_VARIANT_CLASS_DOUBLE:
      return ScriptValue::real(g_variant_get_double(value));
    case G_VARIANT_CLASS_STRING:
    case G_VARIANT_CLASS_OBJECT_PATH:
    case G_VARIANT_CLASS_SIGNATURE:
      return ScriptValue(std::string(g_variant_get_string(value, nullptr)));
    case G_VARIANT_CLASS_HANDLE:
      return std::nullopt;
    case G_VARIANT_CLASS_VARIANT: {
      GVariant* inner = g_variant_get_variant(value);
      auto converted = scriptValueFromGVariant(inner);
      g_variant_unref(inner);
      return converted;
    }
    case G_VARIANT_CLASS_MAYBE: {
      GVariant* inner = g_variant_get_maybe(value);
      // Nothing inside is a null value, not a missing one, so it keeps its place in a list or
      // record.
      if (!inner) return ScriptValue::null();
      auto converted = scriptValueFromGVariant(inner);
      g_variant_unref(inner);
      return converted;
    }
    case G_VARIANT_CLASS_ARRAY:
      if (isStringKeyedDictionary(value)) {
        ScriptRecord record;
        gsize count = g_variant_n_children(value);
        for (gsize i = 0; i < count; ++i) {
          GVariant* entry = g_variant_get_child_value(value, i);
          GVariant* key = g_variant_get_child_value(entry, 0);
          GVariant* item = g_variant_get_child_value(entry, 1);
          if (auto converted = scriptValueFromGVariant(item))
            record.set(std::string(g_variant_get_string(key, nullptr)), std::move(*converted));
          g_variant_unref(item);
          g_variant_unref(key);
          g_variant_unref(entry);
        }
        return ScriptValue(std::move(record));
      }
      // Arrays of other element types, byte arrays among them, are built as lists below.
      [[fallthrough]];
    case G_VARIANT_CLASS_TUPLE:
    case G_VARIANT_CLASS_DICT_ENTRY: {
      ScriptList list;
      gsize count = g_variant_n_children(value);
      list.reserve(count);
      for (gsize i = 0; i < count; ++i) {
        GVariant* item = g_variant_get_child_value(value, i);
        // A skipped child moves the later ones up: a structure of a file descriptor and a text
        // gives a list with the text at index 0.
        if (auto converted = scriptValueFromGVariant(item)) list.push_back(std::move(*converted));
        g_variant_unref(item);
      }
      return ScriptValue(std::move(list));
    }
  }
  return std::nullopt;
}

}  // namespace tarvel::platform
