#include <gtest/gtest.h>

#include <string>

#include "BusTestSupport.h"
#include "platform/common/SdBusSource.h"
#include "platform/common/SdBusValues.h"

namespace tarvel::platform {
namespace {

using namespace testing_support;

// A started connection to the tests' private bus (messages are made on one).
sd_bus* newSdBus() {
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, privateSessionBus().c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  if (r < 0) return sd_bus_unref(bus);
  return bus;
}

class SdBusValuesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE((bus = newSdBus())); }
  void TearDown() override { sd_bus_flush_close_unref(bus); }

  // A method call carrying `tuple`, sealed as if sent and rewound for reading.
  sd_bus_message* callCarrying(GVariant* tuple, int& written) {
    sd_bus_message* call = nullptr;
    EXPECT_GE(
        sd_bus_message_new_method_call(bus, &call, "org.example.X", "/", "org.example.X", "M"), 0);
    written = appendArguments(call, tuple);
    if (written >= 0) {
      EXPECT_GE(sd_bus_message_seal(call, 1, 0), 0);
      EXPECT_GE(sd_bus_message_rewind(call, 1), 0);
    }
    return call;
  }
  sd_bus* bus = nullptr;
};

// Every kind of value an applet method takes or answers comes back as it went.
TEST_F(SdBusValuesTest, ValuesOfEveryKindCrossUnchanged) {
  const char* cases[] = {
      "()",
      "('hi', uint32 7, true, false)",
      "(byte 0xff, int16 -2, uint16 65535, -3, int64 -9223372036854775807, "
      "uint64 18446744073709551615, 2.5)",
      "(objectpath '/a/b', signature 'a{sv}', 'tab\\tand ümlaut')",
      "(@as [], @a{sv} {}, @aay [])",
      "(['file:///etc/hostname', 'probe:go?x=1'], {'k': <int64 -5>, 'n': <<'nested'>>})",
      "('Send', @av [<'x'>, <[1, 2]>], {'a': <('s', 1)>})",
      "([('x', 1), ('y', 2)], {uint32 1: [true]}, [[byte 1, 2], []])",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    GVariant* tuple = g_variant_ref_sink(g_variant_parse(nullptr, text, nullptr, nullptr, nullptr));
    ASSERT_TRUE(tuple);
    int written = 0;
    sd_bus_message* call = callCarrying(g_variant_ref(tuple), written);
    ASSERT_GE(written, 0);
    GVariant* read = messageArguments(call);
    ASSERT_TRUE(read);
    gchar* printed = g_variant_print(read, TRUE);
    EXPECT_TRUE(g_variant_equal(read, tuple)) << printed;
    g_free(printed);
    g_variant_unref(read);
    g_variant_unref(tuple);
    sd_bus_message_unref(call);
  }
}

TEST_F(SdBusValuesTest, AValueNestedTwentyThousandDeepIsRefusedNotOverflowed) {
  GVariant* value = g_variant_new_string("core");
  for (int i = 0; i < 20000; ++i) value = g_variant_new_variant(value);
  int written = 0;
  sd_bus_message* call = callCarrying(g_variant_new_tuple(&value, 1), written);
  EXPECT_LT(written, 0);
  sd_bus_message_unref(call);
}

// The source answers calls from the main context and goes away with its connection, so a
// closed bus leaves no source polling a dead socket.
TEST_F(SdBusValuesTest, TheSourceServesCallsAndEndsWithTheConnection) {
  static const sd_bus_vtable table[] = {SD_BUS_VTABLE_START(0),
                                        SD_BUS_METHOD(
                                            "Twice", "s", "s",
                                            [](sd_bus_message* call, void*, sd_bus_error*) {
                                              const char* text = nullptr;
                                              int r = sd_bus_message_read_basic(call, 's', &text);
                                              if (r < 0) return r;
                                              return sd_bus_reply_method_return(
                                                  call, "s", (std::string(text) + text).c_str());
                                            },
                                            SD_BUS_VTABLE_UNPRIVILEGED),
                                        SD_BUS_VTABLE_END};
  sd_bus_slot* slot = nullptr;
  ASSERT_GE(sd_bus_add_object_vtable(bus, &slot, "/org/example/Twice", "org.example.Twice", table,
                                     nullptr),
            0);
  const char* unique = nullptr;
  ASSERT_GE(sd_bus_get_unique_name(bus, &unique), 0);
  GSource* source = attachBusToMainContext(bus, nullptr);
  GDBusConnection* client = newBusConnection();
  CallResult twice;
  startCall(client, unique, "/org/example/Twice", "org.example.Twice", "Twice",
            g_variant_new("(s)", "ab"), twice);
  ASSERT_TRUE(waitFor(twice));
  ASSERT_TRUE(twice.reply) << twice.errorMessage;
  const gchar* text = nullptr;
  g_variant_get(twice.reply, "(&s)", &text);
  EXPECT_STREQ(text, "abab");

  sd_bus_close(bus);
  spinMainContext(50);
  EXPECT_TRUE(g_source_is_destroyed(source));
  g_source_unref(source);
  sd_bus_slot_unref(slot);
  g_object_unref(client);
}

// An idle connection lets the main context sleep: its source wakes the context only when
// the bus has something (a source that changed its poll conditions on every prepare would
// wake the context at once each time, a busy loop).
TEST_F(SdBusValuesTest, AnIdleBusLetsTheMainContextSleep) {
  GMainContext* context = g_main_context_new();
  GSource* source = attachBusToMainContext(bus, context);
  // What the bus already holds (the answer to its greeting, its name) is handled first.
  for (int i = 0; i < 100 && g_main_context_iteration(context, FALSE); ++i) {
  }
  bool done = false;
  GSource* timer = g_timeout_source_new(300);
  g_source_set_callback(
      timer,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &done, nullptr);
  g_source_attach(timer, context);
  int iterations = 0;
  while (!done && iterations < 1000) {
    g_main_context_iteration(context, TRUE);
    ++iterations;
  }
  EXPECT_TRUE(done);
  EXPECT_LE(iterations, 10) << "the context kept waking without work";
  g_source_destroy(timer);
  g_source_unref(timer);
  g_source_destroy(source);
  g_source_unref(source);
  g_main_context_unref(context);
}

}  // namespace
}  // namespace tarvel::platform
