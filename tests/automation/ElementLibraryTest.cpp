/*
 * Checks how element attributes are described, matched, searched, set from text and acted on,
 * using the simulated "Editor" application. Each test gets a fresh fixture, calls the utilities,
 * and compares element ids, attribute values or recorded input events. Ids such as "ok" are set by
 * the fixture, while "0/1" is an index path given to an element without one. Tests that need other
 * elements replace the tree first, which removes the standard ones. The recorder keeps adding
 * lines, so a test that acts twice clears it in between.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "automation/AccessibilityFixture.h"
#include "automation/ElementDescriptions.h"

namespace tarvel::testing {
namespace {

using ::testing::ElementsAre;
using Kind = AccessibilityValue::Kind;

class ElementLibrary : public ::testing::Test, public AccessibilityFixture {
 protected:
  // Reduces elements to their ids so that a failed match prints something readable; the pid is
  // dropped.
  std::vector<std::string> ids(const std::vector<AccessibilityElement>& elements) {
    std::vector<std::string> out;
    for (const auto& element : elements) out.push_back(element.id);
    return out;
  }
  // The path is a flat list of attribute and value pairs. The first pair picks the starting
  // element or elements, and each later pair filters the children of what was found so far.
  std::vector<std::string> walk(const ScriptList& path,
                                const std::optional<AccessibilityElement>& start = std::nullopt,
                                const ScriptValue& application = ScriptValue("Editor")) {
    return ids(utilities.getElementFromApp(application, path, start));
  }
};

TEST_F(ElementLibrary, GeometryValuesHaveTheFormsSettingReadsBack) {
  struct Case {
    AccessibilityValue value;
    const char* text;
  } cases[] = {
      {AccessibilityValue::ofPoint(10, 20.5), "x=10 y=20.5"},
      {AccessibilityValue::ofSize(300, 1e7), "w=300 h=1e+07"},
      {AccessibilityValue::ofRect(-1, 2, 3.25, 4), "x=-1 y=2 w=3.25 h=4"},
      {AccessibilityValue::ofRange(5, 12), "pos=5 len=12"},
      {AccessibilityValue::ofText("no geometry"), "AXValue???"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(stringDescriptionOfAXValue(value), text);
}

TEST_F(ElementLibrary, CommandDescriptionsUseTypographicQuotesAndLineageStraightOnes) {
  auto ok = AccessibilityValue::ofElement(at("ok"));
  EXPECT_EQ(descriptionOfValueForCommand(utilities, ok), "<AXButton: \u201COK\u201D>");
  EXPECT_EQ(descriptionOfValue(utilities, ok), "<AXButton: \"OK\">");
  // Without a title the lineage line falls back on the description; the command form
  // does not.
  auto field = AccessibilityValue::ofElement(at("field"));
  EXPECT_EQ(descriptionOfValueForCommand(utilities, field), "<AXTextField>");
  EXPECT_EQ(descriptionOfValue(utilities, field), "<AXTextField: \"Name\">");
  // A list is described by its length alone, whatever kinds of value it holds.
  EXPECT_EQ(descriptionOfValueForCommand(
                utilities, AccessibilityValue::ofList({ok, ok, AccessibilityValue::ofText("x")})),
            "<array of size 3>");
  // No value gives no description, which differs from an empty text.
  EXPECT_EQ(descriptionOfValueForCommand(utilities, std::nullopt), std::nullopt);
}

TEST_F(ElementLibrary, LineageListsAncestorsRootFirstEachLineIndentedOneMore) {
  // The element itself is the last line, and that line ends in a newline too. The group has no
  // title, so its line has no colon or quotes.
  EXPECT_EQ(lineageDescriptionOfUIElement(utilities, at("bold")),
            "<AXApplication: \"Editor\">\n"
            " <AXWindow: \"Doc\">\n"
            "  <AXGroup>\n"
            "   <AXCheckBox: \"Bold\">\n");
}

TEST_F(ElementLibrary, ListedReadsOnlySeeListedAttributesRawReadsSeeMore) {
  // The lineage is computed text, not a listed attribute: the listed read finds nothing where the
  // raw read below answers.
  EXPECT_FALSE(utilities.valueOfAttribute("lineage", at("ok")));
  auto lineage = utilities.copyValueOfExistingAttribute("lineage", at("ok"));
  ASSERT_TRUE(lineage);
  // The button's own line is only part of the text, since its ancestors come before it.
  EXPECT_THAT(lineage->text, ::testing::HasSubstr("<AXButton: \"OK\">\n"));
  auto actions = utilities.copyValueOfExistingAttribute("actions", at("ok"));
  ASSERT_TRUE(actions);
  // Each action name ends in a newline, even when there is just one.
  EXPECT_EQ(actions->text, "AXPress\n");
  EXPECT_FALSE(utilities.copyValueOfExistingAttribute("", at("ok")));
  EXPECT_FALSE(utilities.valueOfAttribute("AXTitle", at("no such element")));
}

TEST_F(ElementLibrary, MatchModesAreCaseSensitiveSubstringTests) {
  auto text = [](const char* t) { return std::optional(AccessibilityValue::ofText(t)); };
  struct Case {
    // An absent value is unequal to any text, so it matches under "not".
    std::optional<AccessibilityValue> value;
    ScriptValue wanted;
    // The mode is searched for the words "regex" and "not", and "notregex" has both: "^$" then
    // accepts "anything" and rejects the empty text.
    const char* mode;
    bool matches;
  } cases[] = {
      {text("OK"), "OK", "", true},
      {text("OK"), "ok", "", false},
      {text("Save As"), "^Save", "regex", true},
      {text("Save As"), "^Save", "REGEX", false},  // no "regex" in it: equality
      {text("anything"), "^$", "notregex", true},
      {text(""), "^$", "notregex", false},
      {text("OK"), "OK", "not", false},
      {AccessibilityValue::ofInteger(1), 1, "", true},
      {AccessibilityValue::ofInteger(1), "1", "", false},
      {AccessibilityValue::ofInteger(1), "1", "regex", false},  // regex tests texts only
      {text("x"), "(", "regex", false},                         // a bad pattern finds nothing
      {std::nullopt, "OK", "not", true},
  };
  for (const auto& [value, wanted, mode, matches] : cases)
    EXPECT_EQ(UIElementUtilities_matchString(value, wanted, mode), matches) << mode;
}

TEST_F(ElementLibrary, AncestorSearchSkipsOrIncludesTheElementItself) {
  // The search climbs from the check box through the group to the window.
  EXPECT_EQ(utilities.parentElementOfUIElement(at("bold"), "AXRole", "AXWindow", ""), at("doc"));
  // The window's only ancestor is the application, whose role differs, so leaving out the start
  // element finds nothing.
  EXPECT_EQ(utilities.parentElementOfUIElement(at("doc"), "AXRole", "AXWindow", ""), std::nullopt);
  EXPECT_EQ(utilities.parentAndMeElementOfUIElement(at("doc"), "AXRole", "AXWindow", ""),
            at("doc"));
  // An empty attribute name ends the search at once with the start element, even in the form that
  // otherwise skips it.
  EXPECT_EQ(utilities.parentElementOfUIElement(at("bold"), "", "anything", ""), at("bold"));
  // The empty id stands for the application, the root above the windows.
  EXPECT_EQ(utilities.parentElementOfUIElement(at("bold"), "AXRole", "^AXApp", "regex"), at(""));
}

TEST_F(ElementLibrary, PathPairsFilterTheChildrenOfTheCurrentSet) {
  // The empty value in the first pair sets no condition on the focused window. The pattern then
  // keeps three of its five children.
  EXPECT_THAT(walk({"AXFocusedWindow", "", "AXRole", "^AXButton$"}),
              ElementsAre("ok", "0/1", "0/2"));
  // A third pair filters the children of the buttons, which have none.
  EXPECT_THAT(walk({"AXFocusedWindow", "", "AXRole", "^AXButton$", "AXTitle", "^OK$"}),
              ElementsAre());
  // The group does have a child, so here the third pair has something to filter.
  EXPECT_THAT(walk({"AXFocusedWindow", "", "AXRole", "^AXGroup$", "AXTitle", "^Bold$"}),
              ElementsAre("bold"));
  // An odd last attribute is not walked.
  EXPECT_THAT(walk({"AXWindows", "", "AXTitle", "OK", "AXRole"}), ElementsAre("ok", "0/2"));
  // A pair can test the computed lineage as well. Of the window's children only the group has
  // "AXGroup" in its own lineage.
  EXPECT_THAT(walk({"AXFocusedWindow", "", "lineage", "AXGroup"}), ElementsAre("0/4"));
}

TEST_F(ElementLibrary, PathStartsAndApplications) {
  // This start word refers to the element passed as the start argument, so without one the walk is
  // empty.
  EXPECT_THAT(walk({"CreatedWindow", "", "AXRole", "Button"}), ElementsAre());
  EXPECT_THAT(walk({"CreatedWindow", "", "AXTitle", "^OK$"}, at("doc")), ElementsAre("ok", "0/2"));
  // This start word reads the target slot, which is still empty here; the same path finds the
  // field once the slot is set.
  EXPECT_THAT(walk({"UIEl", ""}), ElementsAre());
  slots.setTargetUIElementRef(at("field"));
  EXPECT_THAT(walk({"UIEl", ""}), ElementsAre("field"));
  // The application can be given by pid as well as by name. An unknown pid, an unknown name or a
  // value of another kind gives an empty result.
  EXPECT_THAT(walk({"AXFocusedWindow", ""}, std::nullopt, ScriptValue(kPid)), ElementsAre("doc"));
  EXPECT_THAT(walk({"AXFocusedWindow", ""}, std::nullopt, ScriptValue(999)), ElementsAre());
  EXPECT_THAT(walk({"AXFocusedWindow", ""}, std::nullopt, ScriptValue("Viewer")), ElementsAre());
  EXPECT_THAT(walk({"AXFocusedWindow", ""}, std::nullopt, ScriptValue(ScriptList{})),
              ElementsAre());
  // A first pair whose value is no element contributes nothing.
  EXPECT_THAT(walk({"AXTitle", "", "AXRole", "."}), ElementsAre());
  EXPECT_THAT(walk({ScriptValue(5), "", "AXRole", "."}), ElementsAre());
  // A wanted value that is not a text matches nothing.
  EXPECT_THAT(walk({"AXFocusedWindow", "", "AXRole", ScriptValue(3)}), ElementsAre());
}

TEST_F(ElementLibrary, SettingFromTextReadsTheFormOfTheCurrentValue) {
  // The current position is a point, so the text is read in the "x= y=" form.
  utilities.setStringValue("x=0 y=5.5", "AXPosition", at("doc"));
  EXPECT_EQ(accessibility.attributeValue(at("doc"), "AXPosition"),
            AccessibilityValue::ofPoint(0, 5.5));
  // What a read describes sets the value back unchanged.
  utilities.setStringValue(stringDescriptionOfAXValue(AccessibilityValue::ofPoint(10, 20)),
                           "AXPosition", at("doc"));
  EXPECT_EQ(accessibility.attributeValue(at("doc"), "AXPosition"),
            AccessibilityValue::ofPoint(10, 20));
  // A text that does not fit the form sets nothing.
  utilities.setStringValue("w=1 h=2", "AXPosition", at("doc"));
  utilities.setStringValue("x=7", "AXPosition", at("doc"));
  // Still the point set before: neither a size text nor half a point changes it.
  EXPECT_EQ(accessibility.attributeValue(at("doc"), "AXPosition"),
            AccessibilityValue::ofPoint(10, 20));
  // The current value is a text, so the new text is stored as it stands.
  utilities.setStringValue("bye", "AXValue", at("field"));
  EXPECT_EQ(attribute(at("field"), "AXValue"), "bye");
}

TEST_F(ElementLibrary, NumbersAndRangesFromText) {
  Element slider = element("AXSlider");
  slider.id = "slider";
  slider.value = AccessibilityValue::ofInteger(3);
  // The current value is a list of ranges, which decides how a range text is stored later on.
  slider.attributes.emplace_back("AXSelectedTextRanges",
                                 AccessibilityValue::ofList({AccessibilityValue::ofRange(0, 1)}));
  slider.settable = std::vector<std::string>{"AXValue", "AXSelectedTextRanges"};
  // The slider takes the place of a window and replaces the fixture's tree, so ids such as "ok" no
  // longer exist in this test.
  setTree({slider});
  // The number at the start is used and the rest ignored. The result is a real although the value
  // was an integer.
  utilities.setStringValue("2.5 apples", "AXValue", at("slider"));
  EXPECT_EQ(accessibility.attributeValue(at("slider"), "AXValue"), AccessibilityValue::ofReal(2.5));
  // A text without a number sets 0; it does not leave the old 2.5 in place.
  utilities.setStringValue("none", "AXValue", at("slider"));
  EXPECT_EQ(accessibility.attributeValue(at("slider"), "AXValue"), AccessibilityValue::ofReal(0));
  // A single range in the text becomes a list of one range, the form the attribute already had.
  utilities.setStringValue("pos=4 len=2", "AXSelectedTextRanges", at("slider"));
  EXPECT_EQ(accessibility.attributeValue(at("slider"), "AXSelectedTextRanges"),
            AccessibilityValue::ofList({AccessibilityValue::ofRange(4, 2)}));
}

TEST_F(ElementLibrary, ClickActionsClickTheCentreOfTheElement) {
  ScriptRecord options{{"clickCount", 2}, {"modifierKeys", "command shift"}};
  // The button starts at 100,200 and measures 50 by 21, so its centre is 125,210.5; the event has
  // 210.
  EXPECT_EQ(utilities.performAction("click", at("ok"), options), 0);
  EXPECT_THAT(synthesis.events, ElementsAre("down 0 125,210 count 2 flags " +
                                                std::to_string(platform::modifier::kCommand |
                                                               platform::modifier::kShift),
                                            "up 0 125,210"));
  synthesis.events.clear();
  ScriptRecord right{{"clickButton", "right"}, {"pressSec", 0.25}, {"modifierKeys", "Command"}};
  // Another action name that begins with "click" is also carried out as a click. The window's
  // centre is 10 + 300 / 2 = 160 and 20 + 200 / 2 = 120. The capital in "Command" keeps it from
  // counting as a modifier, hence flags 0.
  EXPECT_EQ(utilities.performAction("clickTwice", at("doc"), right), 0);
  EXPECT_THAT(synthesis.events,
              ElementsAre("down 1 160,120 count 0 flags 0", "wait 0.25", "up 1 160,120"));
}

TEST_F(ElementLibrary, ClickWithoutSizeOrPosition) {
  Element loose = element("AXButton", "Loose");
  loose.id = "loose";
  loose.position = AccessibilityValue::ofPoint(7.9, 3);
  setTree({loose, element("AXButton", "Nowhere")});
  EXPECT_EQ(utilities.performAction("click", at("loose"), {{"clickButton", "middle"}}), 0);
  // With a position but no size there is no centre to compute, so the click lands at 8,4, just
  // inside the corner at 7.9,3.
  EXPECT_THAT(synthesis.events, ElementsAre("down 2 8,4 count 0 flags 0", "up 2 8,4"));
  synthesis.events.clear();
  // The second element has no position: the action reports an error and posts no events.
  EXPECT_NE(utilities.performAction("click", at("1"), {}), 0);
  EXPECT_TRUE(synthesis.events.empty());
}

TEST_F(ElementLibrary, OtherActionsAreHeldInTheirModifierKeys) {
  EXPECT_EQ(utilities.performAction("AXPress", at("ok"), {{"modifierKeys", "control+command"}}), 0);
  // Command (55) comes before control (59) whatever their order in the text, and the keys are
  // released in that same order.
  EXPECT_THAT(synthesis.events,
              ElementsAre("key down 55", "key down 59", "key up 55", "key up 59"));
  // Must stop the test on failure, because the next line reads the first entry.
  ASSERT_EQ(accessibility.performedActions().size(), 1u);
  EXPECT_EQ(accessibility.performedActions()[0].action, "AXPress");
  // The button lists only AXPress among its actions.
  EXPECT_EQ(utilities.performAction("AXShowMenu", at("ok"), {}),
            platform::axerror::kActionUnsupported);
}

TEST_F(ElementLibrary, PressTimesThatAreNoTimeWaitNothing) {
  // A negative number, a NaN, a text without a number and a list each leave out the wait, but the
  // click still happens.
  for (ScriptValue press : {ScriptValue(-1), ScriptValue(std::nan("")), ScriptValue("soon"),
                            ScriptValue(ScriptList{1})}) {
    // The recorder is shared by the rounds, and each comparison expects the events of one click.
    synthesis.events.clear();
    utilities.performAction("click", at("ok"), {{"pressSec", press}});
    EXPECT_THAT(synthesis.events, ElementsAre("down 0 125,210 count 0 flags 0", "up 0 125,210"));
  }
}

}  // namespace
}  // namespace tarvel::testing
