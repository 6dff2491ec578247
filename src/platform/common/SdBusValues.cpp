/*
 * Converts values between sd-bus messages and GVariants in both directions, by recursion over
 * nested containers. Reading peeks at the type under the message's read position, enters
 * containers and builds floating variants from the inside out; appending classifies a variant and
 * writes it member by member between opening and closing its container. Both directions pass a
 * depth along to keep to the same nesting limit. One failure abandons the whole conversion:
 * reading then returns null, appending a negative errno value.
 */
#include "platform/common/SdBusValues.h"

#include <cerrno>
#include <string>

namespace tarvel::platform {

namespace {

// The bus carries containers (variants included) nested 64 deep at most: deeper ones
// never arrive, and a message holding one would make the bus drop the connection.
constexpr int kDeepestContainer = 64;

int appendNested(sd_bus_message* message, GVariant* value, int depth);

GVariant* readValue(sd_bus_message* message, char type, const char* contents, int depth);

// Reads the members of the container just entered into a builder of `containerType`.
GVariant* readMembers(sd_bus_message* message, const std::string& containerType, int depth) {
  // A full type such as "as" lets an empty array keep its element type. With "r", any tuple, the
  // members added decide the type.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE(containerType.c_str()));
  for (;;) {
    char type = 0;
    const char* contents = nullptr;
    // Zero means the end of the container, or of the message at the top level. A negative result
    // is an error and takes the same way out as a member that cannot be read.
    int r = sd_bus_message_peek_type(message, &type, &contents);
    if (r == 0) break;
    GVariant* member = r > 0 ? readValue(message, type, contents, depth + 1) : nullptr;
    if (!member) {
      // Releases the members added so far.
      g_variant_builder_clear(&builder);
      return nullptr;
    }
    // Takes over the member's floating reference, so nothing is to be released here.
    g_variant_builder_add_value(&builder, member);
  }
  return g_variant_builder_end(&builder);
}

GVariant* readContainer(sd_bus_message* message, char type, const char* contents, int depth) {
  // The outermost argument is read at depth 1, so the 64th nested container has depth 64 and is
  // still accepted, and the 65th is refused.
  if (depth > kDeepestContainer || sd_bus_message_enter_container(message, type, contents) <= 0)
    return nullptr;
  GVariant* value = nullptr;
  switch (type) {
    case SD_BUS_TYPE_ARRAY:
      // The peeked contents leave out the container's own characters, which GLib wants back:
      // contents "{sv}" become "a{sv}" here, and "si" becomes "(si)" for a struct.
      value = readMembers(message, std::string("a") + contents, depth);
      break;
    case SD_BUS_TYPE_STRUCT:
      value = readMembers(message, std::string("(") + contents + ")", depth);
      break;
    case SD_BUS_TYPE_DICT_ENTRY:
      value = readMembers(message, std::string("{") + contents + "}", depth);
      break;
    case SD_BUS_TYPE_VARIANT: {
      char inner = 0;
      const char* innerContents = nullptr;
      // If the held value is missing or unreadable, `value` stays null and the failure travels up
      // to the caller.
      if (sd_bus_message_peek_type(message, &inner, &innerContents) > 0)
        if (GVariant* held = readValue(message, inner, innerContents, depth + 1))
          value = g_variant_new_variant(held);
      break;
    }
  }
  // Leaving the container moves the read position on to the next sibling; if that fails, the value
  // is discarded. It is still floating, so it is sunk to get a real reference, which is then
  // dropped.
  if (sd_bus_message_exit_container(message) < 0 && value) {
    g_variant_unref(g_variant_ref_sink(value));
    value = nullptr;
  }
  return value;
}

GVariant* readValue(sd_bus_message* message, char type, const char* contents, int depth) {
  // One buffer for whatever basic type is read: sd-bus writes the member that fits the type code.
  // Booleans arrive as an int, and texts as a pointer into the message, which the g_variant_new
  // functions copy.
  union {
    uint8_t byte;
    int boolean;
    int16_t int16;
    uint16_t uint16;
    int32_t int32;
    uint32_t uint32;
    int64_t int64;
    uint64_t uint64;
    double number;
    const char* text;
  } basic{};
  // Containers have to branch off first, since the basic read below does not take them.
  switch (type) {
    case SD_BUS_TYPE_ARRAY:
    case SD_BUS_TYPE_STRUCT:
    case SD_BUS_TYPE_DICT_ENTRY:
    case SD_BUS_TYPE_VARIANT:
      return readContainer(message, type, contents, depth);
    case SD_BUS_TYPE_UNIX_FD:
      return nullptr;  // no method of ours takes descriptors
  }
  if (sd_bus_message_read_basic(message, type, &basic) <= 0) return nullptr;
  switch (type) {
    case SD_BUS_TYPE_BYTE:
      return g_variant_new_byte(basic.byte);
    case SD_BUS_TYPE_BOOLEAN:
      return g_variant_new_boolean(basic.boolean != 0);
    case SD_BUS_TYPE_INT16:
      return g_variant_new_int16(basic.int16);
    case SD_BUS_TYPE_UINT16:
      return g_variant_new_uint16(basic.uint16);
    case SD_BUS_TYPE_INT32:
      return g_variant_new_int32(basic.int32);
    case SD_BUS_TYPE_UINT32:
      return g_variant_new_uint32(basic.uint32);
    case SD_BUS_TYPE_INT64:
      return g_variant_new_int64(basic.int64);
    case SD_BUS_TYPE_UINT64:
      return g_variant_new_uint64(basic.uint64);
    case SD_BUS_TYPE_DOUBLE:
      return g_variant_new_double(basic.number);
    case SD_BUS_TYPE_STRING:
      // The bus delivers only valid UTF-8; GLib checks again.
      return g_utf8_validate(basic.text, -1, nullptr) ? g_variant_new_string(basic.text) : nullptr;
    // GLib's constructors for paths and signatures require valid text, so it is checked first and
    // a bad one fails the read.
    case SD_BUS_TYPE_OBJECT_PATH:
      return g_variant_is_object_path(basic.text) ? g_variant_new_object_path(basic.text) : nullptr;
    case SD_BUS_TYPE_SIGNATURE:
      return g_variant_is_signature(basic.text) ? g_variant_new_signature(basic.text) : nullptr;
  }
  return nullptr;
}

// `contents` is the signature inside the container, without its own brackets or "a". On an error
// the container is left open, so the message is incomplete and not fit to be sent.
int appendContainer(sd_bus_message* message, char type, const char* contents, GVariant* value,
                    int depth) {
  // Counting starts at 0 here, so the 64th nested container has depth 63 and passes, and the 65th
  // gets -ELOOP. This is the limit the reading side keeps with its count from 1.
  if (depth >= kDeepestContainer) return -ELOOP;
  int r = sd_bus_message_open_container(message, type, contents);
  if (r < 0) return r;
  if (type == SD_BUS_TYPE_VARIANT) {
    GVariant* held = g_variant_get_variant(value);
    r = appendNested(message, held, depth + 1);
    g_variant_unref(held);
  } else {
    // An empty array skips the loop and is closed at once; its element type was already given when
    // it was opened.
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    while (GVariant* member = g_variant_iter_next_value(&iter)) {
      r = appendNested(message, member, depth + 1);
      // The iterator hands out a reference of its own for each member, released before the error
      // check so that an early return does not leak it.
      g_variant_unref(member);
      if (r < 0) return r;
    }
  }
  return r < 0 ? r : sd_bus_message_close_container(message);
}

int appendNested(sd_bus_message* message, GVariant* value, int depth) {
  const GVariantType* type = g_variant_get_type(value);
  const std::string signature = g_variant_get_type_string(value);
  switch (g_variant_classify(value)) {
    case G_VARIANT_CLASS_BOOLEAN: {
      // sd-bus reads a boolean through a pointer to int, so a one-byte bool would not do. The
      // numeric cases likewise use a variable of exactly the width their type code calls for.
      int flag = g_variant_get_boolean(value);
      return sd_bus_message_append_basic(message, SD_BUS_TYPE_BOOLEAN, &flag);
    }
    case G_VARIANT_CLASS_BYTE: {
      uint8_t byte = g_variant_get_byte(value);
      return sd_bus_message_append_basic(message, SD_BUS_TYPE_BYTE, &byte);
    }
    case G_VARIANT_CLASS_INT16: {
      int16_t number = g_variant_get_int16(value);
      return sd_bus_message_append_basic(message, SD_BUS_TYPE_INT16, &number);
    }
    case G_VARIANT_CLASS_UINT16: {
      uint16_t number = g_variant_get_uint16(value);
      return sd_bus_message_append_basic(message, SD_BUS_TYPE_UINT16, &number);
    }
    case G_VARIANT_CLASS_INT32: {
      int32_t number = g_variant_get_int32(value);
      return sd_bus_message_append_basic(message, SD_BUS_TYPE_INT32, &number);
    }
    case G_VARIANT_CLASS_UINT32: {
      uint32_t number = g_variant_get_uint32(value);
      return sd_bus_message_append_basic(message, SD_BUS_TYPE_UINT32, &number);
    }
    case G_VARIANT_CLASS_INT64: {
      int64_t number = g_variant_get_int64(value);
      return sd_bus_message_append_basic(message, SD_BUS_TYPE_INT64, &number);
    }
    case G_VARIANT_CLASS_UINT64: {
      uint64_t number = g_variant_get_uint64(value);
      return sd_bus_message_append_basic(message, SD_BUS_TYPE_UINT64, &number);
    }
    case G_VARIANT_CLASS_DOUBLE: {
      double number = g_variant_get_double(value);
      return sd_bus_message_append_basic(message, SD_BUS_TYPE_DOUBLE, &number);
    }
    case G_VARIANT_CLASS_STRING:
    case G_VARIANT_CLASS_OBJECT_PATH:
    case G_VARIANT_CLASS_SIGNATURE:
      // The type strings of these three are the single characters "s", "o" and "g", the same codes
      // sd-bus uses. Text is passed as the pointer itself, not as its address.
      return sd_bus_message_append_basic(message, signature[0],
                                         g_variant_get_string(value, nullptr));
    case G_VARIANT_CLASS_VARIANT: {
      // The outer type string is just "v", so the held value has to be taken out to learn the
      // signature the bus wants. The string is a copy and outlives the reference dropped here.
      GVariant* held = g_variant_get_variant(value);
      const std::string heldSignature = g_variant_get_type_string(held);
      g_variant_unref(held);
      return appendContainer(message, SD_BUS_TYPE_VARIANT, heldSignature.c_str(), value, depth);
    }
    case G_VARIANT_CLASS_ARRAY:
      return appendContainer(message, SD_BUS_TYPE_ARRAY,
                             signature.c_str() + 1,  // the element type
                             value, depth);
    case G_VARIANT_CLASS_TUPLE:
    case G_VARIANT_CLASS_DICT_ENTRY: {
      // "(...)" or "{...}": the bus wants the member types alone.
      const std::string members = signature.substr(1, signature.size() - 2);
      // For "(si)", four characters long, the two from index 1 on are "si".
      return appendContainer(
          message, g_variant_type_is_tuple(type) ? SD_BUS_TYPE_STRUCT : SD_BUS_TYPE_DICT_ENTRY,
          members.c_str(), value, depth);
    }
    default:
      // Maybe types and descriptors have no bus form here.
      return -EINVAL;
  }
}

}  // namespace

// Reads from the current read position to the end and returns a full reference, which the caller
// must release. A message without arguments gives the empty tuple, not null.
GVariant* messageArguments(sd_bus_message* message) {
  GVariant* tuple = readMembers(message, "r", 0);
  return tuple ? g_variant_ref_sink(tuple) : nullptr;
}

int appendValue(sd_bus_message* message, GVariant* value) {
  return appendNested(message, value, 0);
}

// Appends the members one after another, without a struct around them. Sinking first lets a caller
// pass a newly made floating tuple, which is consumed; a caller that already holds a reference
// keeps it.
int appendArguments(sd_bus_message* message, GVariant* tuple) {
  g_variant_ref_sink(tuple);
  int r = 0;
  GVariantIter iter;
  g_variant_iter_init(&iter, tuple);
  while (GVariant* member = g_variant_iter_next_value(&iter)) {
    // After the first error the loop goes on just to release the remaining members, and that error
    // is what is returned.
    if (r >= 0) r = appendValue(message, member);
    g_variant_unref(member);
  }
  g_variant_unref(tuple);
  return r;
}

}  // namespace tarvel::platform
