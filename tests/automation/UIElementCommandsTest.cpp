/*
 * Drives the accessibility command handlers: a test picks a target element through a path, then
 * reads, saves, searches or changes it, and checks both the reply and the target. The target lives
 * in slots, which the handlers and the assertions share, so a call works on whatever the one
 * before it left there. Too few items for selecting, finding or performing give no reply at all,
 * while items of a wrong kind still get a number, 0 or -1.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "automation/AccessibilityFixture.h"
#include "automation/UIElementCommands.h"

namespace tarvel::testing {
namespace {

class ElementCommands : public ::testing::Test, public AccessibilityFixture {
 protected:
  // Members are built after the base classes, so slots and utilities from AccessibilityFixture
  // exist by the time they are handed over here.
  UIElementCommands commands{slots, utilities};

  std::optional<ScriptValue> select(ScriptValue application, ScriptList path) {
    return commands.handleAppleEvent_setUIElement({std::move(application), ScriptValue(path)});
  }
  // An absent or non-list reply turns into a list holding one text, so a test can index the result
  // and still tell "no reply" from an empty list.
  ScriptList get(ScriptList names) {
    auto reply = commands.handleAppleEvent_getUIElementValue(names);
    return reply && reply->isList() ? reply->list() : ScriptList{ScriptValue("no reply")};
  }
};

TEST_F(ElementCommands, SelectingCountsWhatThePathFindsAndTargetsTheFirst) {
  // The path goes in pairs of attribute and pattern: first the focused window, then the elements
  // whose role matches. Three match, yet only the first becomes the target.
  EXPECT_EQ(select("Editor", {"AXFocusedWindow", "", "AXRole", "^AXButton$"}), ScriptValue(3));
  EXPECT_EQ(slots.targetUIElementRef, at("ok"));
  EXPECT_EQ(select("Viewer", {"AXFocusedWindow", ""}), ScriptValue(0));
  EXPECT_EQ(slots.targetUIElementRef, std::nullopt);
  // The failed selection above left no target, so reading gives no reply instead of a list of
  // missing values.
  EXPECT_EQ(commands.handleAppleEvent_getUIElementValue({"AXRole"}), std::nullopt);
  // A wrong number of items empties the target and answers nothing.
  select("Editor", {"AXFocusedWindow", ""});
  // The selection just before filled the target, so the next check shows that this call emptied
  // it.
  EXPECT_EQ(commands.handleAppleEvent_setUIElement({"Editor"}), std::nullopt);
  EXPECT_EQ(slots.targetUIElementRef, std::nullopt);
}

TEST_F(ElementCommands, ReadingGivesTextsNumbersDescriptionsAndMissingValues) {
  select("Editor", {"AXFocusedWindow", "", "AXTitle", "^OK$"});
  // Answers keep the order and number of the names: an unknown attribute or a name that is no text
  // yields a missing value in its own place.
  ScriptList values = get(
      {"AXRole", "AXPosition", "AXEnabled", "AXNothing", "lineage", ScriptValue(5), "AXParent"});
  ASSERT_EQ(values.size(), 7u);
  EXPECT_EQ(values[0], ScriptValue("AXButton"));
  EXPECT_EQ(values[1], ScriptValue("x=100 y=200"));
  EXPECT_EQ(values[2], ScriptValue(1));
  EXPECT_TRUE(values[3].isMissing());
  EXPECT_TRUE(values[4].isMissing());  // "lineage" is not a listed attribute
  EXPECT_TRUE(values[5].isMissing());
  // An attribute that holds an element is read as a description built from its role and title, not
  // as a reference.
  EXPECT_EQ(values[6], ScriptValue("<AXWindow: \u201CDoc\u201D>"));
  select("Editor", {"AXFocusedWindow", ""});
  ScriptList children = get({"AXChildren"});
  ASSERT_TRUE(children[0].isList());
  EXPECT_EQ(children[0].list().size(), 5u);
  EXPECT_EQ(children[0].list()[0], ScriptValue("<AXButton: \u201COK\u201D>"));
  EXPECT_EQ(get({}), ScriptList{});
}

TEST_F(ElementCommands, SavedElementsComeBackAndUnknownNamesEmptyTheTarget) {
  select("Editor", {"AXFocusedWindow", "", "AXRole", "^AXTextField$"});
  commands.handleAppleEvent_UIElSave({"A", "UIEl"});
  // Moves the target away from the text field, so that the load has to bring it back from the
  // saved entry.
  select("Editor", {"AXFocusedWindow", ""});
  commands.handleAppleEvent_UIElLoad({"A"});
  EXPECT_EQ(slots.targetUIElementRef, at("field"));
  // An empty slot or another source saves nothing.
  commands.handleAppleEvent_UIElSave({"B", "AXEl"});
  // The source name must match in case, and the next call shows that the name to save under must
  // be a text.
  commands.handleAppleEvent_UIElSave({"C", "uiel"});
  commands.handleAppleEvent_UIElSave({ScriptValue(1), "UIEl"});
  EXPECT_EQ(commands.targetUIElementDic().size(), 1u);
  commands.handleAppleEvent_UIElLoad({"never saved"});
  EXPECT_EQ(slots.targetUIElementRef, std::nullopt);
  slots.setHadleAXNotificationElementRef(at("bold"));
  commands.handleAppleEvent_AXELToUIEl();
  EXPECT_EQ(slots.targetUIElementRef, at("bold"));
}

TEST_F(ElementCommands, FindingAncestors) {
  select("Editor", {"AXFocusedWindow", "", "AXRole", "^AXGroup$", "AXTitle", "Bold"});
  EXPECT_EQ(commands.handleAppleEvent_UIElFind({"PARENT", ScriptList{"AXRole", "AXWindow", ""}}),
            ScriptValue(1));
  EXPECT_EQ(slots.targetUIElementRef, at("doc"));
  // A plain parent search leaves out the starting element. The target is already the window, so
  // nothing is found, and unlike a failed selection this keeps the target. "ParentAndSelf" below
  // accepts the window itself.
  EXPECT_EQ(commands.handleAppleEvent_UIElFind({"parent", ScriptList{"AXRole", "AXWindow", ""}}),
            ScriptValue(0));
  EXPECT_EQ(slots.targetUIElementRef, at("doc"));
  EXPECT_EQ(
      commands.handleAppleEvent_UIElFind({"ParentAndSelf", ScriptList{"AXRole", "AXWindow", ""}}),
      ScriptValue(1));
  EXPECT_EQ(commands.handleAppleEvent_UIElFind({"up", ScriptList{"AXRole", "AXWindow", ""}}),
            ScriptValue(0));
  EXPECT_EQ(commands.handleAppleEvent_UIElFind({"parent", ScriptList{"AXRole", "AXWindow"}}),
            ScriptValue(0));
  EXPECT_EQ(commands.handleAppleEvent_UIElFind({"parent"}), std::nullopt);
}

TEST_F(ElementCommands, SettingPairsAndActions) {
  select("Editor", {"AXFocusedWindow", ""});
  // AXSize has no partner value, so the pair before it is applied and the size stays as it was.
  commands.handleAppleEvent_setUIElementValue({"AXPosition", "x=0 y=0", "AXSize"});
  EXPECT_EQ(get({"AXPosition", "AXSize"}), (ScriptList{"x=0 y=0", "w=300 h=200"}));
  select("Editor", {"AXFocusedWindow", "", "AXTitle", "^OK$"});
  // Here 0 means the action was performed; an action that fails, a name that is no text and an
  // empty target all give -1.
  EXPECT_EQ(commands.handleAppleEvent_UIElPerformAction({"AXPress"}), ScriptValue(0));
  EXPECT_EQ(commands.handleAppleEvent_UIElPerformAction({"AXRaise"}), ScriptValue(-1));
  EXPECT_EQ(commands.handleAppleEvent_UIElPerformAction({ScriptValue(3)}), ScriptValue(-1));
  EXPECT_EQ(commands.handleAppleEvent_UIElPerformAction({}), std::nullopt);
  EXPECT_EQ(commands.handleAppleEvent_UIElPerformAction({"click", "not a record"}), ScriptValue(0));
  slots.setTargetUIElementRef(std::nullopt);
  EXPECT_EQ(commands.handleAppleEvent_UIElPerformAction({"AXPress"}), ScriptValue(-1));
}

TEST_F(ElementCommands, HostileParametersGetNeutralAnswers) {
  // Each call is stored as a function and runs only in the loop below, so all cases share one
  // fixture, and the last one needs the notification slot still empty.
  struct Case {
    const char* what;
    std::function<std::optional<ScriptValue>()> call;
    std::optional<ScriptValue> answer;
  } cases[] = {
      {"path that is no list",
       [&] {
         return commands.handleAppleEvent_setUIElement({"Editor", 5});
       },
       ScriptValue(0)},
      {"application that is a record",
       [&] {
         return commands.handleAppleEvent_setUIElement({ScriptRecord{}, ScriptList{}});
       },
       ScriptValue(0)},
      {"invalid regex",
       [&] {
         return select("Editor", {"AXFocusedWindow", "", "AXRole", "(["});
       },
       ScriptValue(0)},
      {"pid beyond range",
       [&] {
         // 1e20 does not fit a process id, so it must be refused before any conversion to an
         // integer.
         return select(1e20, {"AXFocusedWindow", ""});
       },
       ScriptValue(0)},
      {"find with a record mode",
       [&] {
         return commands.handleAppleEvent_UIElFind({ScriptRecord{}, ScriptList{"", "", ""}});
       },
       ScriptValue(0)},
      {"notification read with an empty slot",
       [&] { return commands.handleAppleEvent_getHadleAXNotificationElementRefValue({"AXRole"}); },
       std::nullopt},
  };
  for (const auto& [what, call, answer] : cases) EXPECT_EQ(call(), answer) << what;
}

}  // namespace
}  // namespace tarvel::testing
