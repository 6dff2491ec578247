/*
 * Turns the arguments of a libdbus message into one GVariant tuple by recursive descent.
 * messageBody walks the top-level arguments through valuesFrom, which calls valueAt for each;
 * containers open an iterator of their own and recurse, and basicAt ends the recursion. Inner
 * values stay floating and are taken over by the container built around them, so only the
 * outermost tuple has its reference sunk.
 */
#include "monitor/DbusMessageBody.h"

#include <unistd.h>

#include <vector>

namespace tarvel::monitor {

namespace {

GVariant* valueAt(DBusMessageIter& iter);

// The values from the iterator's position to its end (each floating).
std::vector<GVariant*> valuesFrom(DBusMessageIter& iter) {
  std::vector<GVariant*> values;
  while (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_INVALID) {
    values.push_back(valueAt(iter));
    // valueAt leaves this iterator on the value it has read, so without this step the loop would
    // never end.
    dbus_message_iter_next(&iter);
  }
  return values;
}

GVariant* arrayAt(DBusMessageIter& iter) {
  // The array's complete signature names the element type even when it is empty.
  char* signature = dbus_message_iter_get_signature(&iter);
  // Skipping the leading "a" leaves the element type: "as" gives "s" and "a{sv}" gives "{sv}".
  // GLib cannot infer it for an array without items. It copies the text, so the signature can be
  // freed at once.
  GVariantType* element = g_variant_type_new(signature + 1);
  dbus_free(signature);
  DBusMessageIter items;
  dbus_message_iter_recurse(&iter, &items);
  std::vector<GVariant*> values = valuesFrom(items);
  GVariant* array = g_variant_new_array(element, values.data(), values.size());
  g_variant_type_free(element);
  return array;
}

GVariant* basicAt(DBusMessageIter& iter, int type) {
  DBusBasicValue value;
  // Texts point into the message here; the GVariant constructors copy them, so the result may
  // outlive the message.
  dbus_message_iter_get_basic(&iter, &value);
  switch (type) {
    case DBUS_TYPE_BYTE:
      return g_variant_new_byte(value.byt);
    case DBUS_TYPE_BOOLEAN:
      return g_variant_new_boolean(value.bool_val);
    case DBUS_TYPE_INT16:
      return g_variant_new_int16(value.i16);
    case DBUS_TYPE_UINT16:
      return g_variant_new_uint16(value.u16);
    case DBUS_TYPE_INT32:
      return g_variant_new_int32(value.i32);
    case DBUS_TYPE_UINT32:
      return g_variant_new_uint32(value.u32);
    case DBUS_TYPE_INT64:
      return g_variant_new_int64(value.i64);
    case DBUS_TYPE_UINT64:
      return g_variant_new_uint64(value.u64);
    case DBUS_TYPE_DOUBLE:
      return g_variant_new_double(value.dbl);
    case DBUS_TYPE_OBJECT_PATH:
      return g_variant_new_object_path(value.str);
    case DBUS_TYPE_SIGNATURE:
      return g_variant_new_signature(value.str);
    case DBUS_TYPE_UNIX_FD:
      // libdbus hands out a duplicate of each descriptor it is asked for.
      if (value.fd >= 0) ::close(value.fd);
      return g_variant_new_handle(-1);
    default:  // DBUS_TYPE_STRING: libdbus has checked it is UTF-8
      return g_variant_new_string(value.str);
  }
}

GVariant* valueAt(DBusMessageIter& iter) {
  int type = dbus_message_iter_get_arg_type(&iter);
  DBusMessageIter inner;
  switch (type) {
    case DBUS_TYPE_ARRAY:
      return arrayAt(iter);
    case DBUS_TYPE_STRUCT: {
      dbus_message_iter_recurse(&iter, &inner);
      std::vector<GVariant*> fields = valuesFrom(inner);
      return g_variant_new_tuple(fields.data(), fields.size());
    }
    case DBUS_TYPE_DICT_ENTRY: {
      dbus_message_iter_recurse(&iter, &inner);
      GVariant* key = valueAt(inner);
      // An entry holds exactly two values, so one step leads from the key to its value.
      dbus_message_iter_next(&inner);
      return g_variant_new_dict_entry(key, valueAt(inner));
    }
    case DBUS_TYPE_VARIANT:
      dbus_message_iter_recurse(&iter, &inner);
      return g_variant_new_variant(valueAt(inner));
    default:
      return basicAt(iter, type);
  }
}

}  // namespace

GVariant* messageBody(DBusMessage* message) {
  DBusMessageIter iter;
  std::vector<GVariant*> arguments;
  // A message without arguments makes the init return false; the vector stays empty and the result
  // is the tuple "()", not null.
  if (dbus_message_iter_init(message, &iter)) arguments = valuesFrom(iter);
  return g_variant_ref_sink(g_variant_new_tuple(arguments.data(), arguments.size()));
}

}  // namespace tarvel::monitor
