/*
 * Checks the records that describe screens, running applications, pressed keys and the host
 * application, with a simulated desktop as their source. Screen records are refreshed by calling
 * didChangeScreenParameters once the screens have changed. The host record is built in two steps:
 * createCurrentAppInfoDic takes the values at start-up, and setValueTocurrentAppInfoDic then adds
 * those of the windows and the bundle and may run again. Positions in the records are counted from
 * the top left.
 */
#include <gtest/gtest.h>

#include "events/ApplicationInfo.h"
#include "platform/sim/SimDesktop.h"
#include "values/RecordHelpers.h"

namespace tarvel {
namespace {

using platform::Rect;
using platform::RunningApplication;
using platform::SimDesktop;

class ApplicationInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // What a record holds for an absent value is set outside this fixture. The isMissing checks
    // below depend on this choice.
    setSetObjectNullValue(ScriptValue::missing());
    desktop.setScreens({SimDesktop::screenFromTopLeft({0, 0, 1440, 900}, {0, 0, 1440, 900}, 900)});
    info.didChangeScreenParameters();
  }
  // The setting would otherwise carry over into later tests of the same process. TearDown also
  // runs after a failed ASSERT.
  void TearDown() override { setSetObjectNullValue(std::nullopt); }

  // A null pointer leaves the field unset, which differs from an empty text. All applications made
  // here share the process identifier 7, so tests tell them apart by name.
  static RunningApplication application(const char* name, const char* identifier, const char* path,
                                        bool active = false) {
    RunningApplication app;
    if (name) app.localizedName = name;
    if (identifier) app.bundleIdentifier = identifier;
    if (path) app.bundlePath = path;
    app.processIdentifier = 7;
    app.active = active;
    return app;
  }

  SimDesktop desktop;
  // The one desktop serves as all four sources. It has to be declared before info, which is built
  // from it.
  ApplicationInfo info{desktop, desktop, desktop, desktop};
};

TEST_F(ApplicationInfoTest, ScreenRecordsInTopLeftCoordinates) {
  ASSERT_EQ(info.allScreenDicArray().size(), 1u);
  const ScriptRecord& screen = info.allScreenDicArray()[0].record();
  EXPECT_EQ(*screen.find("x"), 0);
  EXPECT_EQ(*screen.find("y"), 0);
  EXPECT_EQ(*screen.find("width"), 1440);
  EXPECT_EQ(*screen.find("height"), 900);

  // Full and visible areas differ here: the first screen loses 25 at the top (900 - 25 = 875), the
  // second 28 at the bottom (768 - 28 = 740). Both go in as top-left values and must come out the
  // same.
  desktop.setScreens(
      {SimDesktop::screenFromTopLeft({0, 0, 1440, 900}, {0, 25, 1440, 875}, 900),
       SimDesktop::screenFromTopLeft({1440, 100, 1024, 768}, {1440, 100, 1024, 740}, 900)});
  info.didChangeScreenParameters();
  ASSERT_EQ(info.allScreenDicArray().size(), 2u);
  const ScriptRecord& first = info.allScreenDicArray()[0].record();
  EXPECT_EQ(*first.find("visibleY"), 25);
  EXPECT_EQ(*first.find("visibleHeight"), 875);
  const ScriptRecord& second = info.allScreenDicArray()[1].record();
  EXPECT_EQ(*second.find("x"), 1440);
  EXPECT_EQ(*second.find("y"), 100);
  EXPECT_EQ(*second.find("visibleHeight"), 740);
}

TEST_F(ApplicationInfoTest, ApplicationRecordEntriesAndTruncatedPointer) {
  // The .7 shows that positions are cut and not rounded: 100.7 becomes 100, where rounding would
  // give 101.
  desktop.setCursor({100.7, 200.2});
  ScriptRecord record = info.runAppDicWithNSRunningApplication(
      application(nullptr, "org.example.Viewer", "/opt/Viewer.app"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : record) keys.push_back(key.text);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "localizedName", "bundleIdentifier", "processIdentifier", "path", "url",
                      "fileName", "fileNameWithoutExtention", "name", "cursorX", "cursorY",
                      "mouseX", "mouseY", "screenList", "modifierKeyList"}));
  EXPECT_EQ(*record.find("localizedName"), "Viewer") << "no localized name: the bundle name";
  EXPECT_EQ(*record.find("cursorX"), 100);
  EXPECT_EQ(*record.find("mouseY"), 200);

  // Without an application there remain the entries that do not depend on one: four pointer
  // values, the screen list and the modifier list.
  ScriptRecord none = info.runAppDicWithNSRunningApplication(std::nullopt);
  EXPECT_EQ(none.size(), 6u);
  ScriptRecord bare = info.runAppDicWithNSRunningApplication(application("Bare", nullptr, nullptr));
  // An absent value keeps its key in the record, so find gives an entry that can be asked whether
  // it is missing.
  EXPECT_TRUE(bare.find("bundleIdentifier")->isMissing());
  EXPECT_TRUE(bare.find("path")->isMissing());
}

TEST_F(ApplicationInfoTest, ModifierListInItsFixedOrder) {
  desktop.setModifierFlags(platform::modifier::kShift | platform::modifier::kControl);
  desktop.setButtonDown(0, true);
  // Buttons count from 0, so number 4 is listed as "mouseButton5", while number 0 has the name
  // "mouseButtonLeft".
  desktop.setButtonDown(4, true);
  // Kana is set as a pressed key and not as a modifier flag, yet it stands in the same list, after
  // the flags.
  desktop.setKeyDown(platform::kKeyCodeKana, true);
  EXPECT_EQ(info.getModsArray(),
            (ScriptList{"control", "shift", "kana", "mouseButtonLeft", "mouseButton5"}));
}

TEST_F(ApplicationInfoTest, LookupByBundleIdentifierThenByExactName) {
  // The first application's name, "Web Browser", differs from its bundle file name, "Browser", so
  // each way of finding it can be checked alone.
  desktop.setRunningApplications(
      {application("Web Browser", "org.example.Browser", "/opt/Browser.app"),
       application("Editor", "org.example.Editor", "/opt/Editor.app", true)});
  EXPECT_EQ(info.runningApplicationsWithNameOrBundleIdentifier("org.example.Browser").size(), 1u);
  EXPECT_EQ(info.runningApplicationsWithNameOrBundleIdentifier("Browser").size(), 1u)
      << "by bundle file name";
  EXPECT_EQ(info.runningApplicationsWithNameOrBundleIdentifier("Web Browser").size(), 1u);
  // Upper and lower case count, so "browser" does not find Browser.app.
  EXPECT_TRUE(info.runningApplicationsWithNameOrBundleIdentifier("browser").empty());
  ASSERT_TRUE(info.activeApplication());
  EXPECT_EQ(info.activeApplication()->localizedName, "Editor");
}

TEST_F(ApplicationInfoTest, HostRecordKeepsStartUpValuesAndAddsOneTimeEntries) {
  desktop.setCursor({5, 6});
  desktop.setCurrentApplication(application("Sample", "org.example.Sample", "/tmp/Sample.app"));
  info.createCurrentAppInfoDic();
  BundleFacts bundle;
  bundle.bundlePath = "/tmp/Sample.app";
  bundle.resourcePath = "/tmp/Sample.app/Contents/Resources";
  bundle.mainScriptPath = "/tmp/Sample.app/Contents/Resources/Scripts/main.scpt";
  // The schemes of the two types are joined into one flat list, in the order of the types.
  ScriptRecord type1{{"CFBundleURLSchemes", ScriptValue(ScriptList{"one", "two"})}};
  ScriptRecord type2{{"CFBundleURLSchemes", ScriptValue(ScriptList{"three"})}};
  bundle.infoDictionary.set("CFBundleURLTypes",
                            ScriptValue(ScriptList{ScriptValue(type1), ScriptValue(type2)}));
  // The frame's y counts from the bottom of the 900 high screen, so the record's y is 900 - 500 -
  // 300 = 100. The window is the main one but not the key one, so keyWindowName is missing.
  WindowFacts window{"main", {100, 500, 400, 300}, true, false};
  info.setValueTocurrentAppInfoDic({window}, bundle);
  // The second call comes with the pointer elsewhere. cursorX must stay at the 5 from start-up,
  // and the URL schemes must not be added a second time, which would make six of the three.
  desktop.setCursor({50, 60});
  info.setValueTocurrentAppInfoDic({window}, bundle);
  const ScriptRecord& host = info.currentAppInfoDic();
  EXPECT_EQ(*host.find("cursorX"), 5);
  EXPECT_EQ(*host.find("URLSchemeList"), (ScriptList{"one", "two", "three"}));
  // The folder path gets a slash at the end that the bundle's resourcePath does not have.
  EXPECT_EQ(*host.find("resourcesFolderPath"), "/tmp/Sample.app/Contents/Resources/");
  EXPECT_EQ(*host.find("mainWindowName"), "main");
  EXPECT_TRUE(host.find("keyWindowName")->isMissing());
  const ScriptRecord& geometry =
      host.find("allWebViewWindowRecord")->record().find("main")->record();
  EXPECT_EQ(*geometry.find("x"), 100);
  EXPECT_EQ(*geometry.find("y"), 100);
  EXPECT_EQ(*geometry.find("width"), 400);
  EXPECT_EQ(*geometry.find("height"), 300);
}

}  // namespace
}  // namespace tarvel
