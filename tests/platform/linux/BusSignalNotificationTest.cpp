/*
 * Checks how D-Bus signals become notifications and how GVariant values become script values. The
 * signal tests go through mapped(), which builds a BusSignal from GVariant text, runs
 * busNotificationOfSignal and prints the resulting user info. A signal on the post interface whose
 * body fits is native and names its own notification; others are foreign, named after interface
 * and member, with their arguments in the user info. Where single entries matter, the tests
 * convert that user info with scriptValueFromGVariant.
 */
#include <gtest/gtest.h>

#include "platform/linux/BusSignalNotification.h"
#include "platform/linux/GVariantValues.h"

namespace tarvel::platform {
namespace {

struct Mapped {
  BusNotification notification;
  std::string userInfo;  // GVariant text, "" for none
};

// The body has to be valid GVariant text without a stray "%": g_variant_new_parsed reads it as a
// format string and ends the program when it cannot parse it.
Mapped mapped(const char* interface, const char* member, const char* body,
              const char* sender = ":1.7", const char* bus = "session") {
  VariantRef parameters(g_variant_new_parsed(body));
  BusSignal signal;
  signal.bus = bus;
  signal.sender = sender;
  signal.path = "/a/path";
  signal.interface = interface;
  signal.member = member;
  signal.parameters = parameters.get();
  Mapped out{busNotificationOfSignal(signal), ""};
  if (out.notification.userInfo) {
    // FALSE leaves out type annotations at the top level, but values inside a variant keep theirs,
    // which is why a row below expects "<int64 1234>".
    gchar* text = g_variant_print(out.notification.userInfo.get(), FALSE);
    out.userInfo = text;
    g_free(text);
  }
  return out;
}

TEST(BusSignalNotification, TheNativeFormsNameTheirNotification) {
  struct Case {
    const char* body;
    const char* name;
    std::optional<std::string> object;
    const char* userInfo;
  };
  // The body may stop after the name or after the object. An empty object string counts as no
  // object, and an empty dictionary as no user info.
  const Case cases[] = {
      {"('com.example.note', 'obj', {'PersistentID': <int64 1234>})", "com.example.note", "obj",
       "{'PersistentID': <int64 1234>}"},
      {"('n', '', @a{sv} {})", "n", std::nullopt, ""},
      {"('n',)", "n", std::nullopt, ""},
      {"('n', 'o')", "n", "o", ""},
      // dbus-send writes a{ss}.
      {"('n', '', {'k': 'v'})", "n", std::nullopt, "{'k': <'v'>}"},
  };
  for (const auto& c : cases) {
    Mapped m = mapped(kPostInterface, kPostMember, c.body);
    EXPECT_TRUE(m.notification.native) << c.body;
    EXPECT_EQ(m.notification.name, c.name) << c.body;
    EXPECT_EQ(m.notification.object, c.object) << c.body;
    EXPECT_EQ(m.userInfo, c.userInfo) << c.body;
  }
}

TEST(BusSignalNotification, BodiesFittingNoNativeFormAreForeignSignals) {
  // Each body breaks the native form in one way: a name that is no string, an object that is no
  // string, an array instead of a dictionary, integer keys, a fourth argument, no arguments. The
  // signal is then still delivered, under interface, dot and member.
  for (const char* body : {"(5,)", "('n', 5)", "('n', 'o', [1, 2])", "('n', 'o', {1: 'x'})",
                           "('n', 'o', @a{sv} {}, 'more')", "()"}) {
    Mapped m = mapped(kPostInterface, kPostMember, body);
    EXPECT_FALSE(m.notification.native) << body;
    EXPECT_EQ(m.notification.name, "org.tarvel.DistributedNotifications1.Post") << body;
  }
}

TEST(BusSignalNotification, ForeignSignalsCarryTheirArgumentsAndDictionaryEntries) {
  // Arguments are numbered from arg0, and the entries of a dictionary argument are added beside
  // them under their own keys, nested ones behind their parent's key. The dictionary's "arg0"
  // collides with the first argument and must lose, while the one inside Metadata has a longer key
  // and stays.
  Mapped m = mapped("org.freedesktop.DBus.Properties", "PropertiesChanged",
                    "('org.mpris.MediaPlayer2.Player', {'PlaybackStatus': <'Playing'>, "
                    "'Metadata': <{'xesam:title': <'Song'>, 'arg0': <'x'>}>, 'arg0': <'no'>}, "
                    "@as [], <<7>>)",
                    "org.mpris.MediaPlayer2.vlc");
  EXPECT_EQ(m.notification.name, "org.freedesktop.DBus.Properties.PropertiesChanged");
  EXPECT_EQ(m.notification.object, "/a/path");
  auto info = scriptValueFromGVariant(m.notification.userInfo.get());
  // ASSERT leaves the test here, so record() is not reached on an empty result.
  ASSERT_TRUE(info && info->isRecord());
  const ScriptRecord& r = info->record();
  EXPECT_EQ(*r.find("arg0"), ScriptValue("org.mpris.MediaPlayer2.Player"));  // never replaced
  EXPECT_TRUE(r.find("arg1")->isRecord());
  EXPECT_EQ(*r.find("arg2"), ScriptValue(ScriptList{}));
  EXPECT_EQ(*r.find("arg3"), ScriptValue::integer(7)) << "variants unwrapped";
  EXPECT_EQ(*r.find("PlaybackStatus"), ScriptValue("Playing"));
  EXPECT_EQ(*r.find("Metadata.xesam:title"), ScriptValue("Song"));
  EXPECT_EQ(*r.find("Metadata.arg0"), ScriptValue("x"));
  EXPECT_EQ(*r.find("sender"), ScriptValue("org.mpris.MediaPlayer2.vlc"));
  EXPECT_EQ(*r.find("bus"), ScriptValue("session"));
}

TEST(BusSignalNotification, FileDescriptorsAreLeftOut) {
  // Both a bare handle and one inside a variant are dropped, yet the numbering keeps their places:
  // 'x' stays arg1 and does not move up to arg0.
  Mapped m = mapped("com.example.I", "Fd", "(handle 3, 'x', <handle 4>)", ":1.9", "system");
  auto info = scriptValueFromGVariant(m.notification.userInfo.get());
  ASSERT_TRUE(info && info->isRecord());
  EXPECT_EQ(info->record().find("arg0"), nullptr);
  EXPECT_EQ(*info->record().find("arg1"), ScriptValue("x"));
  EXPECT_EQ(info->record().find("arg2"), nullptr);
  EXPECT_EQ(*info->record().find("bus"), ScriptValue("system"));
}

TEST(BusSignalNotification, DeepValuesConvertWithoutHarm) {
  std::string body = "(";
  // Sixty variants around one string: the conversion has to strip them all and still give plain
  // 'deep'.
  for (int i = 0; i < 60; ++i) body += "<";
  body += "'deep'";
  for (int i = 0; i < 60; ++i) body += ">";
  body += ",)";
  Mapped m = mapped("com.example.I", "Deep", body.c_str());
  auto info = scriptValueFromGVariant(m.notification.userInfo.get());
  ASSERT_TRUE(info && info->isRecord());
  EXPECT_EQ(*info->record().find("arg0"), ScriptValue("deep"));
}

TEST(GVariantValues, KindsAsScriptValues) {
  auto convert = [](const char* text) {
    VariantRef value(g_variant_new_parsed(text));
    return scriptValueFromGVariant(value.get());
  };
  EXPECT_EQ(*convert("true"), ScriptValue::boolean(true));
  EXPECT_EQ(*convert("byte 200"), ScriptValue::integer(200));
  // 2^64 - 1 does not fit a signed 64-bit integer, so it becomes a real.
  EXPECT_EQ(*convert("uint64 18446744073709551615"), ScriptValue::real(18446744073709551615.0));
  EXPECT_EQ(*convert("int64 -9223372036854775807"), ScriptValue::integer(-9223372036854775807));
  EXPECT_EQ(*convert("objectpath '/o'"), ScriptValue("/o"));
  EXPECT_EQ(*convert("(1, 'a')"), ScriptValue(ScriptList{ScriptValue(1), ScriptValue("a")}));
  EXPECT_EQ(*convert("@mi nothing"), ScriptValue::null());
  // Keys that are not strings cannot name record entries, so the dictionary becomes a list of key
  // and value pairs.
  EXPECT_EQ(*convert("{1: 'a'}"),
            ScriptValue(ScriptList{ScriptValue(ScriptList{ScriptValue(1), ScriptValue("a")})}));
  // A handle gives no value at all, unlike an empty maybe, which gives a null value.
  EXPECT_FALSE(convert("handle 1"));
}

TEST(BusSignalNotification, SignalNamesSplitAtTheirLastDot) {
  std::string interface, member;
  EXPECT_TRUE(splitSignalName("org.freedesktop.login1.Manager.PrepareForSleep", interface, member));
  EXPECT_EQ(interface, "org.freedesktop.login1.Manager");
  EXPECT_EQ(member, "PrepareForSleep");
  // Only the first name splits. The others have no dot, an empty member, an empty interface, an
  // element starting with a digit, and a hyphen, which D-Bus interface names do not allow.
  for (const char* name :
       {"com.apple.iTunes.playerInfo", "NoDots", "a.", ".b", "1a.b.C", "com.example-x.I.M"})
    EXPECT_EQ(splitSignalName(name, interface, member),
              std::string(name) == "com.apple.iTunes.playerInfo")
        << name;
}

}  // namespace
}  // namespace tarvel::platform
