/*
 * Checks how the record a script sends to start an external command is turned into settings: the
 * polling interval, argument texts, working folder, output choice and the key a run is registered
 * under. The helper functions are tested alone first and then through readCommandSettings. Tests
 * that depend on the home folder hold a HomeFolder object, which replaces HOME for the whole
 * process until the test ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "commands/external/CommandSettings.h"

namespace tarvel {
namespace {

class HomeFolder {
 public:
  explicit HomeFolder(const char* home) {
    // The old value is copied because the pointer from getenv may no longer be valid after setenv.
    if (const char* old = std::getenv("HOME")) saved_ = old;
    setenv("HOME", home, 1);
  }
  ~HomeFolder() {
    // saved_ stays empty when HOME was not set, and HOME is then removed again instead of being
    // left as an empty text.
    if (saved_.empty())
      unsetenv("HOME");
    else
      setenv("HOME", saved_.c_str(), 1);
  }

 private:
  std::string saved_;
};

// Zero, negative numbers, NaN, missing value, lists and texts without a number give one second,
// while a text holding a number, such as "0.25", is used.
TEST(CommandSettingsTest, PollingIntervalFallsBackToOneSecond) {
  struct Case {
    ScriptValue value;
    double seconds;
  };
  const Case cases[] = {
      {ScriptValue::integer(0), 1.0},
      {ScriptValue::integer(-3), 1.0},
      {ScriptValue::real(-0.5), 1.0},
      {ScriptValue("x"), 1.0},
      {ScriptValue(""), 1.0},
      {ScriptValue(ScriptList{}), 1.0},
      {ScriptValue::missing(), 1.0},
      {ScriptValue::real(0.5), 0.5},
      {ScriptValue::integer(2), 2.0},
      {ScriptValue("0.25"), 0.25},
      {ScriptValue::boolean(true), 1.0},
      {ScriptValue::real(std::nan("")), 1.0},
  };
  // Exact comparison works because 0.25, 0.5, 1 and 2 have exact binary forms.
  for (const auto& c : cases) EXPECT_EQ(pollingInterval(c.value), c.seconds);
}

TEST(CommandSettingsTest, ArgumentsAreTextsOrTheirTextForm) {
  EXPECT_EQ(argumentText(ScriptValue("a b")), "a b");
  EXPECT_EQ(argumentText(ScriptValue::integer(1)), "1");
  EXPECT_EQ(argumentText(ScriptValue::integer(-42)), "-42");
  EXPECT_EQ(argumentText(ScriptValue::real(2.5)), "2.5");
  EXPECT_EQ(argumentText(ScriptValue::boolean(true)), "1");
}

// Only a tilde at the start is expanded. "~root" gives that user's own home folder and not HOME,
// so this line needs a system where it is /root. An unknown user leaves the path as it was.
TEST(CommandSettingsTest, TildeExpandsToTheHomeFolder) {
  HomeFolder home("/home/someone");
  EXPECT_EQ(expandTildeInWorkingFolder("~"), "/home/someone");
  EXPECT_EQ(expandTildeInWorkingFolder("~/"), "/home/someone/");
  EXPECT_EQ(expandTildeInWorkingFolder("~/work/x"), "/home/someone/work/x");
  EXPECT_EQ(expandTildeInWorkingFolder("/tmp/~"), "/tmp/~");
  EXPECT_EQ(expandTildeInWorkingFolder("tmp"), "tmp");
  EXPECT_EQ(expandTildeInWorkingFolder("~root/x"), "/root/x");
  EXPECT_EQ(expandTildeInWorkingFolder("~no-such-user-here/x"), "~no-such-user-here/x");
}

// Only the keys ignore letter case; the handler keeps its capital. The integer argument becomes
// the text "1", and the interval text "0.5" becomes a number.
TEST(CommandSettingsTest, RecordKeysAreReadInAnyLetterCase) {
  HomeFolder home("/home/someone");
  ScriptRecord record{{"CommandPath", "/bin/echo"},
                      {"ARGVLIST", ScriptList{ScriptValue("a"), ScriptValue::integer(1)}},
                      {"CurrentDirectory", "~/run"},
                      {"Handler", "Echo"},
                      {"Interval", "0.5"},
                      {"OutputType", "ERROR"}};
  CommandSettings settings = readCommandSettings(record);
  ASSERT_TRUE(settings.commandPath);
  EXPECT_EQ(*settings.commandPath, "/bin/echo");
  EXPECT_EQ(settings.arguments, (std::vector<std::string>{"a", "1"}));
  EXPECT_EQ(settings.currentDirectory, "/home/someone/run");
  EXPECT_EQ(settings.handler, "Echo");
  ASSERT_TRUE(settings.interval);
  EXPECT_EQ(*settings.interval, 0.5);
  EXPECT_TRUE(settings.readStandardError);
}

// The default folder ends in a slash, like the expansion of "~/". An absent interval stays empty
// and does not become one second.
TEST(CommandSettingsTest, AbsentKeysGiveTheDefaults) {
  HomeFolder home("/home/someone");
  CommandSettings settings = readCommandSettings(ScriptRecord{});
  EXPECT_FALSE(settings.commandPath);
  EXPECT_TRUE(settings.arguments.empty());
  EXPECT_EQ(settings.currentDirectory, "/home/someone/");
  EXPECT_EQ(settings.handler, "");
  EXPECT_FALSE(settings.interval);
  EXPECT_FALSE(settings.readStandardError);
}

// The whole text must be "error" in some letter case, so "errors" does not count.
TEST(CommandSettingsTest, OnlyTheTextErrorSelectsStandardError) {
  const std::pair<ScriptValue, bool> cases[] = {
      {ScriptValue("error"), true},     {ScriptValue("Error"), true},
      {ScriptValue("ERROR"), true},     {ScriptValue("standard"), false},
      {ScriptValue("errors"), false},   {ScriptValue(""), false},
      {ScriptValue::integer(1), false},
  };
  for (const auto& [value, error] : cases) {
    ScriptRecord record{{"commandpath", "/bin/true"}, {"outputtype", value}};
    EXPECT_EQ(readCommandSettings(record).readStandardError, error);
  }
}

// Without a name the record itself is the key, so two unnamed records with equal contents give
// equal keys.
TEST(CommandSettingsTest, RegistrationKeyIsTheNameOrTheWholeRecord) {
  ScriptRecord named{{"commandpath", "/bin/true"}, {"Name", "job"}};
  EXPECT_EQ(registrationKey(named), ScriptValue("job"));
  ScriptRecord unnamed{{"commandpath", "/bin/true"}, {"handler", "X"}};
  EXPECT_EQ(registrationKey(unnamed), ScriptValue(unnamed));
}

}  // namespace
}  // namespace tarvel
