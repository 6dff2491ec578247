/*
 * Checks how subscription lists turn into observers on the elements of running applications, and
 * how their notifications come back to one handler. Settings go in through replaceSettings, and
 * the registrations they lead to are read back by key, which is the application's name or
 * identifier as the entry wrote it, or the application's name for a "*" entry. A simulated
 * notification then shows which application and element the handler was given. Starts, quits and
 * new elements are played by changing the simulated desktop and element tree between these steps.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "automation/AccessibilityFixture.h"
#include "events/AccessibilityNotifications.h"

namespace tarvel::testing {
namespace {

using ::testing::ElementsAre;

class AccessibilityNotificationsTest : public ::testing::Test, public AccessibilityFixture {
 protected:
  std::vector<std::string> handled;  // "name pid element"
  std::vector<std::string> logged;
  // The two lists above have to be declared first. The callbacks write to them, and members are
  // built in order and destroyed in reverse, so the lists are there for as long as this object is.
  AccessibilityNotifications notifications{
      &accessibility,
      desktop,
      &utilities,
      slots,
      [this](const std::string& text) { return applicationsNamed(text); },
      [](const std::optional<platform::RunningApplication>& application) {
        // The record is cut down to the pid; -1 marks a call without an application.
        return ScriptRecord{{"pid", application ? application->processIdentifier : -1}};
      },
      [this](const ScriptList& nameAndRecord) {
        // The list holds the notification's name and then the application's record. The element is
        // not among them: it is read from the slot, which must be filled while the handler runs.
        handled.push_back(nameAndRecord[0].text() + " " +
                          std::to_string(nameAndRecord[1].record().find("pid")->integerValue()) +
                          " " + slots.hadleAXNotificationElementRef->id);
      },
      [this](const std::string& line) { logged.push_back(line); }};

  // extra is taken by value, so adding the name leaves the caller's record as it was.
  static ScriptValue setting(const char* name, ScriptRecord extra) {
    extra.set("name", name);
    return ScriptValue(extra);
  }
  // Gives a list with a single entry; tests that need two entries take item 0 of two such lists.
  static ScriptList subscription(const char* appName, ScriptList settings) {
    return {ScriptValue(ScriptRecord{{"AppName", appName}, {"NotificationList", settings}})};
  }
  // Gives one "name element" text for each registration under the key, in order. The application's
  // own element has an empty id, so its text ends in a space. An unknown key and a key without
  // registrations both give an empty list.
  std::vector<std::string> registered(const std::string& key) {
    std::vector<std::string> out;
    auto found = notifications.checkSearchFieldDic().find(key);
    if (found == notifications.checkSearchFieldDic().end()) return out;
    for (const auto& registration : found->second)
      out.push_back(registration.name + " " + registration.element.id);
    return out;
  }
  void launchViewer(std::vector<Element> windows) {
    // The list from before the start is kept because update is given it along with the new tree,
    // after the desktop has already changed.
    auto before = desktop.runningApplications();
    auto running = before;
    platform::RunningApplication viewer;
    viewer.localizedName = "Viewer";
    viewer.bundleIdentifier = "org.example.Viewer";
    viewer.processIdentifier = 5151;
    viewer.bundlePath = "/apps/Viewer.app";
    running.push_back(viewer);
    desktop.setRunningApplications(running);
    platform::SimAccessibility::Application tree;
    tree.pid = 5151;
    tree.windows = std::move(windows);
    // Ids are filled in by position, so the first window becomes "0", the id a test can notify
    // with.
    platform::SimAccessibility::fillIds(tree);
    accessibility.update(before, std::vector{tree});
  }
};

TEST_F(AccessibilityNotificationsTest, AnEntryForEveryApplicationRegistersOnEachApplication) {
  launchViewer({element("AXWindow", "Pictures")});
  notifications.replaceSettings(
      subscription("*", {setting("AXFocusedWindowChanged", {{"target", "*"}})}));
  EXPECT_THAT(registered("Editor"), ElementsAre("AXFocusedWindowChanged "));
  EXPECT_THAT(registered("Viewer"), ElementsAre("AXFocusedWindowChanged "));
  // The observer sits on the application's element, yet a change in window "0" reaches it, and the
  // handler is given the window.
  accessibility.notify(5151, "AXFocusedWindowChanged", "0");
  EXPECT_THAT(handled, ElementsAre("AXFocusedWindowChanged 5151 0"));
  EXPECT_TRUE(notifications.isObservingLaunches());
}

TEST_F(AccessibilityNotificationsTest, CreatedWindowPathsApplyToNewWindowsOfTheOwnKeyOnly) {
  // The path starts at a window that is created later and goes on to the elements below it whose
  // role matches the pattern.
  ScriptValue buttons = setting(
      "AXValueChanged", {{"targetlist", ScriptList{"CreatedWindow", "", "AXRole", "^AXButton$"}}});
  notifications.replaceSettings(
      {subscription("Editor", {buttons})[0], subscription("*", {buttons})[0]});
  // The windows already open do not count as created, so nothing is registered yet.
  EXPECT_THAT(registered("Editor"), ElementsAre());
  // Save and Cancel lie directly below the window and match. Deep has the same role but sits one
  // level further down, inside the group, where this path does not reach.
  Element dialog = element("AXWindow", "Save",
                           {element("AXButton", "Save"), element("AXButton", "Cancel"),
                            element("AXGroup", "", {element("AXButton", "Deep")})});
  dialog.id = "dialog";
  auto windows = accessibility.applications()[0].windows;
  // The dialog becomes the second window, so its buttons get the ids 1/0 and 1/1 by position,
  // although the window's own id is "dialog".
  windows.push_back(dialog);
  setTree(windows);
  EXPECT_THAT(registered("Editor"), ElementsAre("AXValueChanged 1/0", "AXValueChanged 1/1"));
  // Viewer is only covered by the "*" entry, whose created-window paths are not applied.
  launchViewer({element("AXWindow", "Second", {element("AXButton", "Go")})});
  EXPECT_THAT(registered("Viewer"), ElementsAre());
}

TEST_F(AccessibilityNotificationsTest, RepeatedSubscriptionsAddNoDuplicates) {
  // The pattern "TextField" has no anchors and is found inside the role AXTextField. The last
  // setting has a target but no name and registers nothing.
  ScriptList list = subscription(
      "org.example.Editor",
      {setting("AXValueChanged",
               {{"targetlist", ScriptList{"AXFocusedWindow", "", "AXRole", "TextField"}}}),
       setting("AXValueChanged", {{"target", "AXApplication"}}),
       ScriptValue(ScriptRecord{{"target", "*"}})});
  notifications.replaceSettings(list);
  // The second pass finds both registrations in place; a duplicate would show up as a third item
  // below.
  notifications.replaceSettings(list);
  EXPECT_THAT(registered("org.example.Editor"),
              ElementsAre("AXValueChanged field", "AXValueChanged "));
  accessibility.notify(kPid, "AXValueChanged", "field");
  // Registered on the element and on an ancestor of it: the observer runs once.
  EXPECT_THAT(handled, ElementsAre("AXValueChanged 4242 field"));
}

TEST_F(AccessibilityNotificationsTest, RegistrationsOutliveTheirSettings) {
  notifications.replaceSettings(
      subscription("Editor", {setting("AXTitleChanged", {{"target", "*"}})}));
  notifications.replaceSettings({});
  // An empty list clears the settings and ends the watch for launches, but takes no observer down:
  // the notification below still reaches the handler.
  EXPECT_FALSE(notifications.isObservingLaunches());
  EXPECT_TRUE(notifications.axNotificationSettingDic().empty());
  accessibility.notify(kPid, "AXTitleChanged", "doc");
  EXPECT_THAT(handled, ElementsAre("AXTitleChanged 4242 doc"));
}

TEST_F(AccessibilityNotificationsTest, DestroyedElementsAreForgotten) {
  ScriptValue fields = setting(
      "AXValueChanged", {{"targetlist", ScriptList{"AXFocusedWindow", "", "AXRole", "TextField"}}});
  notifications.replaceSettings(subscription("Editor", {fields}));
  ASSERT_THAT(registered("Editor"), ElementsAre("AXValueChanged field"));
  auto windows = accessibility.applications()[0].windows;
  // This refers to the test's own copy of the windows, so a change here has no effect until
  // setTree hands the copy over.
  auto& children = windows[0].children;
  children.erase(std::remove_if(children.begin(), children.end(),
                                [](const Element& child) { return child.id == "field"; }),
                 children.end());
  setTree(windows);
  EXPECT_THAT(registered("Editor"), ElementsAre());
  Element replacement = element("AXTextField");
  // The role is the same but the id is new, so this counts as another element, not as the old one
  // coming back.
  replacement.id = "field2";
  children.push_back(replacement);
  setTree(windows);
  // Giving the settings again searches the path afresh. It must find the new field, and the
  // destroyed one must not turn up beside it.
  notifications.replaceSettings(subscription("Editor", {fields}));
  EXPECT_THAT(registered("Editor"), ElementsAre("AXValueChanged field2"));
}

TEST_F(AccessibilityNotificationsTest, RelaunchSetsUpKeysByBundleFileNameOnly) {
  launchViewer({element("AXWindow", "One")});
  notifications.replaceSettings(
      {subscription("Viewer", {setting("AXMoved", {{"target", "*"}})})[0],
       subscription("org.example.Editor", {setting("AXMoved", {{"target", "*"}})})[0]});
  ASSERT_THAT(registered("Viewer"), ElementsAre("AXMoved "));
  // Quit both, start both again with new windows: only Viewer is set up anew.
  auto before = desktop.runningApplications();
  desktop.setRunningApplications({});
  // No application is running at this point, so no tree is given.
  accessibility.update(before, std::nullopt);
  launchViewer({element("AXWindow", "Two")});
  // One registration, not two: the one from before the quit is gone, and the start has added its
  // own.
  EXPECT_THAT(registered("Viewer"), ElementsAre("AXMoved "));
  accessibility.notify(5151, "AXMoved", "");
  EXPECT_THAT(handled, ElementsAre("AXMoved 5151 "));
}

TEST_F(AccessibilityNotificationsTest, AnObserverThatCannotBeCreatedIsLoggedAndTriedAgain) {
  // This tree stands for Editor and makes the creation of its observer fail with kCannotComplete,
  // the -25204 in the log line.
  platform::SimAccessibility::Application refusing;
  refusing.pid = kPid;
  refusing.observerError = platform::axerror::kCannotComplete;
  accessibility.update(desktop.runningApplications(), std::vector{refusing});
  notifications.replaceSettings(subscription("Editor", {setting("AXMoved", {{"target", "*"}})}));
  EXPECT_THAT(logged, ElementsAre("AXObserverCreate Error -25204"));
  EXPECT_THAT(registered("Editor"), ElementsAre());
  refusing.observerError.reset();
  accessibility.update(desktop.runningApplications(), std::vector{refusing});
  // The settings have outlasted the failure, so a further setup pass is enough and they need not
  // be given again.
  notifications.setupAllRunningApp_axObserverCallback();
  EXPECT_THAT(registered("Editor"), ElementsAre("AXMoved "));
}

TEST_F(AccessibilityNotificationsTest, WrongKindsAreSkipped) {
  // A number, an entry whose name is a number, and an entry without a notification list: none of
  // them gets into the settings.
  notifications.replaceSettings({ScriptValue(5), ScriptValue(ScriptRecord{{"appname", 3}}),
                                 ScriptValue(ScriptRecord{{"appname", "Editor"}})});
  EXPECT_TRUE(notifications.axNotificationSettingDic().empty());
  // Here the entry itself is well formed, but its settings are a number, one whose targetlist is a
  // text, and one whose name is a list. Each is passed over without a registration.
  notifications.replaceSettings(
      subscription("Editor", {ScriptValue(7), setting("AXMoved", {{"targetlist", "AXWindows"}}),
                              ScriptValue(ScriptRecord{{"name", ScriptList{}}, {"target", "*"}})}));
  EXPECT_THAT(registered("Editor"), ElementsAre());
}

}  // namespace
}  // namespace tarvel::testing
