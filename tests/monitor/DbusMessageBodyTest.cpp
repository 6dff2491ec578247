/*
 * Checks that messageBody turns the arguments of a D-Bus message into a GVariant tuple without
 * losing their types. Each test appends values to a Signal through its iterator, then compares the
 * printed tuple with GVariant text. The last test also checks that file descriptors carried by a
 * message do not stay open.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "monitor/DbusMessageBody.h"

namespace tarvel::monitor {
namespace {

// A signal whose body dbus-send would write from the given arguments is built with the
// library's own message functions; its body is then read back in GVariant text form.
struct Signal {
  DBusMessage* message = dbus_message_new_signal("/p", "com.example.I", "M");
  DBusMessageIter iter;
  // The iterator appends to this message, so it is usable just as long as the Signal lives.
  Signal() { dbus_message_iter_init_append(message, &iter); }
  ~Signal() { dbus_message_unref(message); }
  std::string body() const {
    // The caller owns the returned value and has to unref it. Printing with TRUE adds type
    // annotations, which lets the tests tell an int16 from an int32.
    GVariant* value = messageBody(message);
    gchar* text = g_variant_print(value, TRUE);
    std::string out = text;
    g_free(text);
    g_variant_unref(value);
    return out;
  }
};

void appendString(DBusMessageIter& iter, const char* text) {
  // libdbus takes the address of the value. For a string the value is the pointer itself, hence
  // the address of text.
  dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &text);
}

TEST(DbusMessageBody, AnEmptyBodyIsTheEmptyTuple) {
  EXPECT_EQ(Signal().body(), "()");
}

TEST(DbusMessageBody, BasicValuesKeepTheirTypes) {
  Signal signal;
  unsigned char byte = 7;
  dbus_bool_t yes = TRUE;
  dbus_int16_t i16 = -3;
  dbus_uint16_t u16 = 3;
  dbus_int32_t i32 = -70000;
  dbus_uint32_t u32 = 70000;
  // Two to the power of 40 is 1099511627776, too large for 32 bits, so a narrowed value would
  // show. The next value is the largest 64-bit unsigned number.
  dbus_int64_t i64 = -(dbus_int64_t{1} << 40);
  dbus_uint64_t u64 = 18446744073709551615ull;
  double real = 2.5;
  const char* path = "/org/example";
  const char* signature = "a{sv}";
  dbus_message_iter_append_basic(&signal.iter, DBUS_TYPE_BYTE, &byte);
  dbus_message_iter_append_basic(&signal.iter, DBUS_TYPE_BOOLEAN, &yes);
  dbus_message_iter_append_basic(&signal.iter, DBUS_TYPE_INT16, &i16);
  dbus_message_iter_append_basic(&signal.iter, DBUS_TYPE_UINT16, &u16);
  dbus_message_iter_append_basic(&signal.iter, DBUS_TYPE_INT32, &i32);
  dbus_message_iter_append_basic(&signal.iter, DBUS_TYPE_UINT32, &u32);
  dbus_message_iter_append_basic(&signal.iter, DBUS_TYPE_INT64, &i64);
  dbus_message_iter_append_basic(&signal.iter, DBUS_TYPE_UINT64, &u64);
  dbus_message_iter_append_basic(&signal.iter, DBUS_TYPE_DOUBLE, &real);
  dbus_message_iter_append_basic(&signal.iter, DBUS_TYPE_OBJECT_PATH, &path);
  dbus_message_iter_append_basic(&signal.iter, DBUS_TYPE_SIGNATURE, &signature);
  appendString(signal.iter, "grüß");
  // Booleans, int32, doubles and strings are printed without a type word because GVariant text
  // assumes those types; the others need one.
  EXPECT_EQ(signal.body(),
            "(byte 0x07, true, int16 -3, uint16 3, -70000, uint32 70000, int64 -1099511627776, "
            "uint64 18446744073709551615, 2.5, objectpath '/org/example', signature 'a{sv}', "
            "'grüß')");
}

TEST(DbusMessageBody, ContainersNestAndEmptyArraysKeepTheirElementType) {
  Signal signal;
  DBusMessageIter dict, entry, variant, inner, innerEntry, innerVariant, empty, structure;
  // a{sv} {"k": <{"inner": <int32 5>}>}
  dbus_message_iter_open_container(&signal.iter, DBUS_TYPE_ARRAY, "{sv}", &dict);
  // Arrays and variants need the signature of their contents when opened, while dict entries and
  // structs take null. Containers are closed from the innermost outwards, each through its
  // parent's iterator, and a parent must not be appended to while its child is open.
  dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  appendString(entry, "k");
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "a{sv}", &variant);
  dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "{sv}", &inner);
  dbus_message_iter_open_container(&inner, DBUS_TYPE_DICT_ENTRY, nullptr, &innerEntry);
  appendString(innerEntry, "inner");
  dbus_message_iter_open_container(&innerEntry, DBUS_TYPE_VARIANT, "i", &innerVariant);
  dbus_int32_t five = 5;
  dbus_message_iter_append_basic(&innerVariant, DBUS_TYPE_INT32, &five);
  dbus_message_iter_close_container(&innerEntry, &innerVariant);
  dbus_message_iter_close_container(&inner, &innerEntry);
  dbus_message_iter_close_container(&variant, &inner);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(&dict, &entry);
  dbus_message_iter_close_container(&signal.iter, &dict);
  // a(su) with no element
  dbus_message_iter_open_container(&signal.iter, DBUS_TYPE_ARRAY, "(su)", &empty);
  dbus_message_iter_close_container(&signal.iter, &empty);
  // (s as) ("x", ["a", "b"])
  dbus_message_iter_open_container(&signal.iter, DBUS_TYPE_STRUCT, nullptr, &structure);
  appendString(structure, "x");
  DBusMessageIter strings;
  dbus_message_iter_open_container(&structure, DBUS_TYPE_ARRAY, "s", &strings);
  appendString(strings, "a");
  appendString(strings, "b");
  dbus_message_iter_close_container(&structure, &strings);
  dbus_message_iter_close_container(&signal.iter, &structure);
  EXPECT_EQ(signal.body(), "({'k': <{'inner': <5>}>}, @a(su) [], ('x', ['a', 'b']))");
}

TEST(DbusMessageBody, AFileDescriptorIsAHandleAndIsClosed) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  std::string body;
  {
    // The inner scope releases the message, and with it the duplicate descriptor, before the pipe
    // is tested.
    Signal signal;
    dbus_message_iter_append_basic(&signal.iter, DBUS_TYPE_UNIX_FD, &pipeEnds[0]);
    ::close(pipeEnds[0]);  // the message holds a duplicate
    body = signal.body();
  }
  // The handle is printed as -1, and the trailing comma marks a tuple of one element.
  EXPECT_EQ(body, "(handle -1,)");
  // With every copy of the read end closed, writing fails: nothing was left open.
  signal(SIGPIPE, SIG_IGN);
  char byte = 0;
  EXPECT_EQ(::write(pipeEnds[1], &byte, 1), -1);
  ::close(pipeEnds[1]);
}

}  // namespace
}  // namespace tarvel::monitor
