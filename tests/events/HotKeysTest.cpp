/*
 * Feeds script records to HotKeys and checks which key combinations end up registered, held by the
 * simulated service and dispatched to handlers. The fixture connects one HotKeys to a simulated
 * keyboard and service, and its callbacks store what comes back in handlers, arguments and
 * logLines. The fixture's tests go through apply, which registers, removes and then confirms, so
 * that order decides what a record leaves behind. Comparing the registered list with the service's
 * held grabs shows that both sides agree.
 */
#include <gtest/gtest.h>

#include "events/HotKeys.h"
#include "platform/sim/SimHotKeys.h"
#include "platform/sim/SimKeyboard.h"

namespace tarvel {
namespace {

using platform::KeyCombination;

ScriptValue entry(std::initializer_list<std::pair<const char*, ScriptValue>> fields) {
  ScriptRecord record;
  for (const auto& [key, value] : fields) record.set(key, value);
  return ScriptValue(record);
}

ScriptValue texts(std::initializer_list<const char*> items) {
  ScriptList list;
  for (const char* item : items) list.push_back(ScriptValue(item));
  return ScriptValue(list);
}

class HotKeysTest : public ::testing::Test {
 protected:
  // The callbacks capture this and write into the fixture's own vectors, so they must not be
  // called once the fixture is gone.
  HotKeysTest() {
    HotKeys::Collaborators parts;
    parts.service = &service;
    parts.layout = &keyboard;
    parts.runHandler = [this](const std::string& name, const ScriptList& argv) {
      handlers.push_back(name);
      arguments.push_back(argv.size());
      // The call is recorded before the hook runs, so handlers keeps the name even when the hook
      // withdraws the hot key.
      if (onHandler) onHandler();
    };
    parts.log = [this](const std::string& line) { logLines.push_back(line); };
    hotKeys = std::make_unique<HotKeys>(std::move(parts));
  }

  // One control record's hot-key keys.
  void apply(const ScriptList& entries, const ScriptList& removals = {}) {
    // Registration comes before removal so that a name in removals can match an entry of the same
    // record. Confirmation comes last, so an entry already removed by then causes no report.
    hotKeys->registerHotKey(entries);
    hotKeys->removeHotKey(removals);
    hotKeys->confirmRegistrations();
  }

  std::vector<KeyCombination> registered() const {
    std::vector<KeyCombination> combinations;
    for (const auto& hotKey : hotKeys->registeredHotKeys())
      combinations.push_back(hotKey.combination);
    return combinations;
  }

  bool press(const std::string& name) {
    const auto* hotKey = hotKeys->hotKeyWithIdentifier(name);
    // An unknown name gives a null pointer, and the && then skips the press and yields false.
    // hotKey is not used after the press, because the handler may have withdrawn the entry it
    // points to.
    return hotKey && service.press(hotKey->grab);
  }

  // Declaration order matters: service is built from keyboard, and hotKeys, declared after both,
  // is destroyed before them.
  platform::SimKeyboard keyboard;
  platform::SimHotKeys service{keyboard};
  std::unique_ptr<HotKeys> hotKeys;
  std::vector<std::string> handlers;
  std::vector<std::size_t> arguments;
  std::vector<std::string> logLines;
  std::function<void()> onHandler;
};

TEST_F(HotKeysTest, KeyCharAndModifierNamesInAnyCaseRegisterAndAPressRunsTheHandler) {
  apply({entry(
      {{"Name", "Clip"}, {"KEYCHAR", "Space"}, {"modifierKeyList", texts({"Command", "Shift"})}})});
  // 49 is the space key; 0x0300 combines 0x0100 for command with 0x0200 for shift.
  ASSERT_EQ(registered(), (std::vector<KeyCombination>{{49, 0x0300}}));
  EXPECT_EQ(hotKeys->registeredHotKeys()[0].displayName, "Clip");
  EXPECT_EQ(service.heldGrabs(), registered());
  ASSERT_TRUE(press("Clip"));
  EXPECT_EQ(handlers, std::vector<std::string>{"doHotKeyClip"});
  EXPECT_EQ(arguments, std::vector<std::size_t>{0});
  EXPECT_TRUE(logLines.empty());
}

// The cases share one HotKeys and nothing is cleaned up between them, so the first message printed
// on failure names the entry that wrongly registered; later ones may just repeat it. A keychar
// that is present decides alone: with keychar nokey or 5, the usable keycode 0 beside it is not
// used as a fallback.
TEST_F(HotKeysTest, EntriesThatRegisterNothing) {
  struct Case {
    const char* why;
    ScriptValue value;
  } cases[] = {
      {"no modifier list", entry({{"name", "k"}, {"keycode", 0}})},
      {"only fn", entry({{"name", "k"}, {"keycode", 0}, {"modifierkeylist", texts({"fn"})}})},
      {"capital letter",
       entry({{"name", "k"}, {"keychar", "A"}, {"modifierkeylist", texts({"command"})}})},
      {"keychar naming no key beats a good keycode",
       entry({{"name", "k"},
              {"keycode", 0},
              {"keychar", "nokey"},
              {"modifierkeylist", texts({"command"})}})},
      {"keychar not a text", entry({{"name", "k"},
                                    {"keycode", 0},
                                    {"keychar", 5},
                                    {"modifierkeylist", texts({"command"})}})},
      {"no name", entry({{"keycode", 0}, {"modifierkeylist", texts({"command"})}})},
      {"name not a text",
       entry({{"name", 5}, {"keycode", 0}, {"modifierkeylist", texts({"command"})}})},
      {"no key", entry({{"name", "k"}, {"modifierkeylist", texts({"command"})}})},
      {"keycode a list", entry({{"name", "k"},
                                {"keycode", ScriptValue(ScriptList{1})},
                                {"modifierkeylist", texts({"command"})}})},
      {"modifier list not a list",
       entry({{"name", "k"}, {"keycode", 0}, {"modifierkeylist", "command"}})},
      {"modifier names not texts",
       entry({{"name", "k"},
              {"keycode", 0},
              {"modifierkeylist", ScriptValue(ScriptList{1, ScriptValue::null()})}})},
      {"key code outside the keyboard",
       entry({{"name", "k"}, {"keycode", 128}, {"modifierkeylist", texts({"command"})}})},
      {"negative key code",
       entry({{"name", "k"}, {"keycode", -1}, {"modifierkeylist", texts({"command"})}})},
      {"huge key code", entry({{"name", "k"},
                               {"keycode", ScriptValue::real(1e300)},
                               {"modifierkeylist", texts({"command"})}})},
      {"code without a key",
       entry({{"name", "k"}, {"keycode", 52}, {"modifierkeylist", texts({"command"})}})},
      {"not a record", ScriptValue("k")},
      {"a list", ScriptValue(ScriptList{"name", "k"})},
      {"null", ScriptValue::null()},
  };
  for (const auto& c : cases) {
    apply({c.value});
    EXPECT_TRUE(registered().empty()) << c.why;
  }
  EXPECT_TRUE(service.heldGrabs().empty());
  EXPECT_TRUE(logLines.empty());
}

TEST_F(HotKeysTest, ASmallLetterAndAKeyCodeAsTextResolve) {
  apply(
      {entry({{"name", "a"}, {"keychar", "a"}, {"modifierkeylist", texts({"control", "OPTION"})}}),
       entry({{"name", "b"},
              {"keycode", "11"},
              {"modifierkeylist", texts({"shift", "shift", "x"})}})});
  // The letter a is key code 0, so 0 counts as a real key. Control and option together give
  // 0x1800; shift named twice still gives a single 0x0200, and the unknown name x is ignored.
  EXPECT_EQ(registered(), (std::vector<KeyCombination>{{0, 0x1800}, {11, 0x0200}}));
}

TEST_F(HotKeysTest, EnableZeroWithdrawsOneRegistrationAndEnableOneRegisters) {
  ScriptValue mods = texts({"command"});
  // A missing enable, 1 and true all register, and reusing the name adds an entry instead of
  // replacing the earlier one.
  apply({entry({{"name", "k"}, {"keycode", 1}, {"modifierkeylist", mods}}),
         entry({{"name", "k"}, {"keycode", 2}, {"modifierkeylist", mods}, {"enable", 1}}),
         entry({{"name", "k"},
                {"keycode", 3},
                {"modifierkeylist", mods},
                {"enable", ScriptValue::boolean(true)}})});
  ASSERT_EQ(registered().size(), 3u);
  // With enable 0 the name alone matters: key code 4 is not registered, and the oldest k, on code
  // 1, goes, leaving 2 and 3.
  apply({entry({{"name", "k"}, {"keycode", 4}, {"modifierkeylist", mods}, {"enable", 0}})});
  EXPECT_EQ(registered(), (std::vector<KeyCombination>{{2, 0x100}, {3, 0x100}}))
      << "the first registration is withdrawn and nothing registered";
  apply({entry({{"name", "k"}, {"enable", "0"}})});
  EXPECT_EQ(registered(), (std::vector<KeyCombination>{{3, 0x100}}));
  EXPECT_EQ(service.heldGrabs(), registered()) << "withdrawn grabs are released";
}

TEST_F(HotKeysTest, SameNameTwiceGivesTwoRegistrationsAndOneWithdrawalLeavesOne) {
  ScriptValue mods = texts({"command"});
  apply({entry({{"name", "k"}, {"keycode", 1}, {"modifierkeylist", mods}}),
         entry({{"name", "k"}, {"keycode", 2}, {"modifierkeylist", mods}})});
  ASSERT_EQ(registered().size(), 2u);
  // Both run the same handler.
  for (const auto& hotKey : std::vector(hotKeys->registeredHotKeys())) service.press(hotKey.grab);
  EXPECT_EQ(handlers, (std::vector<std::string>{"doHotKeyk", "doHotKeyk"}));
  // The single k removes the entry on code 1; an unknown name, a number and null match nothing and
  // leave the entry on code 2 alone.
  apply({}, {ScriptValue("k"), ScriptValue("nothing"), ScriptValue(5), ScriptValue::null()});
  EXPECT_EQ(registered(), (std::vector<KeyCombination>{{2, 0x100}}));
}

TEST_F(HotKeysTest, RemovalAfterRegistrationInOneRecordEndsWithoutIt) {
  apply({entry({{"name", "k"}, {"keycode", 1}, {"modifierkeylist", texts({"command"})}})},
        {ScriptValue("k")});
  EXPECT_TRUE(registered().empty());
  EXPECT_TRUE(service.heldGrabs().empty());
}

TEST_F(HotKeysTest, ACombinationAnotherProgramHoldsIsNotRegisteredAndLogsOnce) {
  service.setHeldElsewhere({{49, 0x0300}});
  apply({entry({{"name", "Clip"},
                {"keychar", "space"},
                {"modifierkeylist", texts({"command", "shift"})}}),
         entry({{"name", "Free"}, {"keychar", "space"}, {"modifierkeylist", texts({"command"})}})});
  EXPECT_EQ(registered(), (std::vector<KeyCombination>{{49, 0x0100}}));
  EXPECT_EQ(logLines,
            std::vector<std::string>{
                "Hot key 'Clip' not registered: the key combination is taken by another program"});
  EXPECT_EQ(service.heldGrabs(), registered());
  // Withdrawn in the same record before the answer came: nothing to report.
  apply({entry({{"name", "Gone"},
                {"keychar", "space"},
                {"modifierkeylist", texts({"command", "shift"})}})},
        {ScriptValue("Gone")});
  EXPECT_EQ(logLines.size(), 1u);
}

TEST_F(HotKeysTest, AHandlerMayWithdrawTheHotKeyBeingPressed) {
  apply({entry({{"name", "once"}, {"keycode", 1}, {"modifierkeylist", texts({"command"})}})});
  // Runs inside the press, so HotKeys is changed while it is still dispatching to that very hot
  // key.
  onHandler = [this] { apply({}, {ScriptValue("once")}); };
  ASSERT_TRUE(press("once"));
  EXPECT_EQ(handlers, std::vector<std::string>{"doHotKeyonce"});
  EXPECT_TRUE(registered().empty());
  EXPECT_FALSE(press("once"));
}

TEST_F(HotKeysTest, ManyCyclesLeaveNoGrabBehind) {
  // i % 50 runs through codes 0 to 49, asking for each 200 times. A grab missed by a withdrawal
  // would still be held at the end.
  for (int i = 0; i < 10000; ++i) {
    apply({entry({{"name", "k"}, {"keycode", i % 50}, {"modifierkeylist", texts({"command"})}})});
    apply({}, {ScriptValue("k")});
  }
  EXPECT_TRUE(registered().empty());
  EXPECT_TRUE(service.heldGrabs().empty());
}

// Uses TEST instead of the fixture, whose constructor always connects a service. Each call must
// cope with default collaborators and leave the list empty.
TEST(HotKeysWithoutService, NothingRegisters) {
  HotKeys hotKeys({});
  hotKeys.registerHotKey(
      {entry({{"name", "k"}, {"keycode", 1}, {"modifierkeylist", texts({"command"})}})});
  hotKeys.removeHotKey({ScriptValue("k")});
  hotKeys.confirmRegistrations();
  EXPECT_TRUE(hotKeys.registeredHotKeys().empty());
}

}  // namespace
}  // namespace tarvel
