/*
 * Checks the functions that turn window record values into style masks, levels, frames and
 * booleans, without a running applet. The geometry test feeds each record to frameForRecord
 * together with a FrameInputs holding the cursor, screen height, title bar and current frame, and
 * compares the resulting rectangle.
 */
#include <gtest/gtest.h>

#include <limits>

#include "webview/WindowRecordReading.h"

namespace tarvel {
namespace {

ScriptList texts(std::initializer_list<const char*> names) {
  ScriptList list;
  for (const char* name : names) list.push_back(ScriptValue(name));
  return list;
}

TEST(WindowStyle, NamesGiveTheirBits) {
  struct Case {
    ScriptList names;
    std::uint64_t mask;
  };
  // Bits are joined and case is ignored. The default 27 is 1 + 2 + 8 + 16, and an empty list gives
  // it too, so only borderless yields 0. Unknown names and items that are not text add nothing.
  const Case cases[] = {
      {{}, 27},
      {texts({"borderless"}), 0},
      {texts({"Titled", "CLOSABLE"}), 3},
      {texts({"hud", "utility"}), 8192 | 16},
      {texts({"default"}), 27},
      {texts({"resizable", "nonsense"}), 8},
      {ScriptList{ScriptValue(1), ScriptValue("titled")}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(styleMaskWithArray(&c.names), c.mask);
  EXPECT_EQ(styleMaskWithArray(nullptr), 27u);
}

TEST(WindowLevel, WordsAreTestedByTheirBeginning) {
  EXPECT_EQ(levelForWord("status"), 25);
  EXPECT_EQ(levelForWord("statusbar and more"), 25);
  EXPECT_EQ(levelForWord("floating"), 3);
  EXPECT_EQ(levelForWord("normal"), 0);
  // desktop is the beginning of desktopicon, so the longer word must be tried first or it would
  // get the level of the shorter.
  EXPECT_EQ(levelForWord("desktopicon"), -2147483603);
  EXPECT_EQ(levelForWord("desktop"), -2147483623);
  // An unknown word gives no level, which callers can tell from the 0 of normal.
  EXPECT_EQ(levelForWord("high"), std::nullopt);
  EXPECT_EQ(levelForWord(""), std::nullopt);
}

TEST(WindowLevel, PlusSaturates) {
  const auto max = std::numeric_limits<std::int64_t>::max();
  const auto min = std::numeric_limits<std::int64_t>::min();
  // A plain sum would overflow the signed type, which is undefined behaviour.
  EXPECT_EQ(saturatedAdd(25, max), max);
  EXPECT_EQ(saturatedAdd(-2147483623, min), min);
  EXPECT_EQ(saturatedAdd(3, -4), -1);
}

// Inputs for a window not placed yet. With the default 640 by 480 size it is centred on the
// cursor, x = 500 - 320 = 180, and touches the top of the screen, y = 900 - 480 = 420. A title bar
// of 0 stands for a borderless window.
FrameInputs newWindow(double titleBar = 22) {
  FrameInputs in;
  in.current = {-15000, -15000, 640, 480};
  in.cursor = {500, 300};
  in.menuBarScreenHeight = 900;
  in.titleBarHeight = titleBar;
  in.isNew = true;
  return in;
}

struct FrameCase {
  const char* what;
  ScriptRecord record;
  FrameInputs inputs;
  platform::Rect expected;
};

TEST(WindowGeometry, RecordsGiveFrames) {
  FrameInputs existing = newWindow();
  existing.isNew = false;
  existing.current = {10, 20, 300, 200};
  // Centring here would give 100 - 320 = -220, which is clamped to 0.
  FrameInputs nearLeft = newWindow();
  nearLeft.cursor = {100, 50};
  FrameInputs restored = newWindow();
  restored.restored = true;
  restored.current = {5, 6, 7, 8};
  // Frames have their origin at the bottom left, while y keys count from the top: y = 100 on a
  // window 200 high gives 900 - 200 - 100 = 600. Height keys mean the content, so 300 becomes 322
  // with a title bar of 22. A cursor word centres the window, 500 - 400 / 2 = 300, but "cursor
  // left" puts the left edge at 500. The initial height leaves y at 420, computed from the old
  // height.
  const FrameCase cases[] = {
      {"defaults", {}, newWindow(), {180, 420, 640, 480}},
      {"cursor near the left edge", {}, nearLeft, {0, 420, 640, 480}},
      {"initial height on a titled window",
       {{"initialheight", 300}},
       newWindow(),
       {180, 420, 640, 322}},
      {"initial height on a borderless window",
       {{"initialheight", 300}},
       newWindow(0),
       {180, 420, 640, 300}},
      {"initialx cursor",
       {{"initialx", "Cursor"}, {"initialwidth", 400}},
       newWindow(),
       {300, 420, 400, 480}},
      {"initialx cursor near the edge",
       {{"initialx", "mouse"}, {"initialwidth", 400}},
       nearLeft,
       {0, 420, 400, 480}},
      {"initialx cursor left", {{"initialx", "cursor left"}}, newWindow(), {500, 420, 640, 480}},
      {"initialx text of a number is a word",
       {{"initialx", "100"}},
       newWindow(),
       {180, 420, 640, 480}},
      {"initialx number", {{"initialx", 42}}, newWindow(), {42, 420, 640, 480}},
      {"initialy number from the top", {{"initialy", 100}}, newWindow(), {180, 320, 640, 480}},
      {"initialy cursor", {{"initialy", "cursor"}}, newWindow(), {180, 120, 640, 480}},
      {"y from the top", {{"y", 100}}, existing, {10, 600, 300, 200}},
      {"x text of a number changes nothing", {{"x", "100"}}, existing, {10, 20, 300, 200}},
      {"x unknown word", {{"x", "left"}}, existing, {10, 20, 300, 200}},
      {"width and height", {{"width", 500}, {"height", 100}}, existing, {10, 20, 500, 122}},
      {"x cursor on an existing window", {{"x", "cursor"}}, existing, {350, 20, 300, 200}},
      {"y cursor clamps at 0", {{"y", "mouse"}, {"height", 700}}, existing, {10, 0, 300, 722}},
      {"restored frame skips the initial keys", {{"initialwidth", 900}}, restored, {5, 6, 7, 8}},
      {"a list for a number is skipped",
       {{"width", ScriptValue(ScriptList{})}},
       existing,
       {10, 20, 300, 200}},
  };
  for (const auto& c : cases) {
    platform::Rect r = frameForRecord(c.record, c.inputs);
    EXPECT_EQ(r.x, c.expected.x) << c.what;
    EXPECT_EQ(r.y, c.expected.y) << c.what;
    EXPECT_EQ(r.width, c.expected.width) << c.what;
    EXPECT_EQ(r.height, c.expected.height) << c.what;
  }
}

TEST(TextBoolean, ReadsAsThePlatformDoes) {
  // Spaces, one sign and zeros are skipped, then the next character decides: "  +007" reaches 7
  // and is true, "-0t" reaches t and is true, "000" reaches the end and is false.
  const std::pair<const char*, bool> cases[] = {
      {"yes", true}, {"True", true}, {"  +007", true}, {"1", true},   {"no", false},
      {"0", false},  {"000", false}, {"", false},      {"-0t", true}, {"false", false}};
  for (const auto& [text, value] : cases) EXPECT_EQ(textBoolValue(text), value) << text;
}

}  // namespace
}  // namespace tarvel
