/*
 * Posts notice records through a small Lua script and checks what the simulated notification
 * center and Growl receive. A record goes from the test into the script's dopost, from there to
 * tarvel.postNotification, and comes out as an entry in the center's shown list. Center notices
 * wait for their delay, so the tests advance the loop before reading the list, while Growl notices
 * are there as soon as the post returns. Clicks are then sent to the center by notice id, and
 * their effects are read from the action listener, the desktop and the applet's log.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "commands/notices/Notices.h"
#include "support/AppletFixture.h"

namespace tarvel::testing {
namespace {

using Shown = platform::SimNoticeCenter::Shown;
using Click = platform::SimNoticeCenter::Click;

// Posts what the handler is given; logs the click handlers' records.
const char* kNoticeScript = R"(
  function dopost(n) tarvel.postNotification(n) end
  function dogrowlfirst(value) return {notificationPriority = value} end
  function donotificationmail(n) tarvel.NSLog("mail " .. tostring(n.Title or n.title)) end
)";

// Each test starts with its own applet, already launched by the constructor, so names, priorities
// and shown notices do not carry over between tests.
class NoticeTest : public ::testing::Test {
 protected:
  NoticeTest() : applet(kNoticeScript) { applet.launch(); }
  // The record takes the way through the script function instead of calling the notice code
  // directly, so its conversion into a script value and back is tested too.
  void post(const ScriptRecord& notice) {
    applet.delegate().doAppleScriptWithFunction("dopost", {ScriptValue(notice)});
  }
  // Read this again after each click: a clicked or closed notice leaves the list, and the indexes
  // of those behind it move down.
  const std::vector<Shown>& shown() { return applet.notices().center.shown(); }
  AppletFixture applet;
};

// Takes ScriptValue as the second half of each pair so that texts, numbers and lists can be mixed
// in one braced list. Keys are set exactly as written, which lets the tests vary their letter
// case.
ScriptRecord record(std::initializer_list<std::pair<const char*, ScriptValue>> entries) {
  ScriptRecord out;
  for (const auto& [key, value] : entries) out.set(key, value);
  return out;
}

TEST_F(NoticeTest, ByDefaultTheCenterShowsItAfterATenthOfASecondWithTheDefaultSound) {
  post(record({{"title", "T"}, {"informativetext", "B"}}));
  // Half of the default delay of 0.1 seconds; the second step of 0.05 reaches it.
  applet.loop().advance(0.05);
  EXPECT_TRUE(shown().empty()) << "not before its delay";
  applet.loop().advance(0.05);
  ASSERT_EQ(shown().size(), 1u);
  const Shown& notice = shown()[0];
  EXPECT_FALSE(notice.growl);
  EXPECT_EQ(notice.center.title, "T");
  EXPECT_EQ(notice.center.informativeText, "B");
  EXPECT_EQ(notice.center.soundName, platform::kDefaultSoundName);
  EXPECT_EQ(notice.center.actionButtonTitle, std::nullopt);
  // The center's notice carries the whole posted record, not just the fields it displays.
  EXPECT_EQ(notice.center.userInfo, record({{"title", "T"}, {"informativetext", "B"}}));

  // The keys are found whatever their case: deliveryAfterSec here works like deliveryaftersec in
  // the other tests. With a delay of 2, the list still holds one notice at 1.9 seconds and gets
  // its second at 2.0.
  post(record({{"Description", "D"}, {"deliveryAfterSec", 2}, {"TITLE", 5}}));
  applet.loop().advance(1.9);
  EXPECT_EQ(shown().size(), 1u);
  applet.loop().advance(0.1);
  ASSERT_EQ(shown().size(), 2u);
  EXPECT_EQ(shown()[1].center.informativeText, "D") << "the description stands in for the body";
  EXPECT_EQ(shown()[1].center.title, std::nullopt) << "a number is no title";
}

TEST_F(NoticeTest, TheSoundNameIsNoneForMissingOrEmptyAndTheDefaultWhenAbsent) {
  struct Case {
    // An empty optional leaves the key out of the record, which differs from a key that is present
    // with the missing value: the first gives the default sound, the second none.
    std::optional<ScriptValue> sound;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {std::nullopt, platform::kDefaultSoundName},   {ScriptValue(""), std::nullopt},
      {ScriptValue::missing(), std::nullopt},        {ScriptValue("Glass"), "Glass"},
      {ScriptValue(3), platform::kDefaultSoundName},  // another kind counts as absent
  };
  // The five notices are posted before the loop runs. With a delay of 0 one advance(0) delivers
  // them all, and the checks rely on delivery in posting order to pair entry i with case i.
  for (const Case& c : cases) {
    ScriptRecord notice = record({{"title", "x"}, {"deliveryaftersec", 0}});
    if (c.sound) notice.set("soundName", *c.sound);
    post(notice);
  }
  applet.loop().advance(0);
  ASSERT_EQ(shown().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(shown()[i].center.soundName, cases[i].expected) << "case " << i;
}

TEST_F(NoticeTest, GrowlBuildsItsDescriptionAndTakesItsNamesFromTheFirstNotice) {
  // No names are registered until a first Growl notice has been posted.
  EXPECT_EQ(applet.notices().center.registeredNames(), std::nullopt);
  // The list A, 1, B registers as A, B because the number is dropped. This notice has no subtitle,
  // so its description is the body alone, and without a notificationName it goes out as "Message",
  // although that name is not in the list.
  post(record({{"postnotificationtype", "Growl"},
               {"informativetext", "B"},
               {"notificationNameList",
                ScriptValue(ScriptList{ScriptValue("A"), ScriptValue(1), ScriptValue("B")})}}));
  // Subtitle and body are joined by a line break, giving "S\nB". The list with C comes too late:
  // the names of the first notice stay registered. The text "1" is enough to make the notice
  // sticky.
  post(record({{"postnotificationtype", "Growl"},
               {"subtitle", "S"},
               {"informativetext", "B"},
               {"notificationnamelist", ScriptValue(ScriptList{ScriptValue("C")})},
               {"notificationName", "A"},
               {"sticky", "1"},
               {"identifier", "id-1"}}));
  // A description replaces the joined text entirely, so the result is "D" and not "S\nD". The next
  // notice has the subtitle alone and uses that.
  post(record({{"postnotificationtype", "Growl"}, {"subtitle", "S"}, {"description", "D"}}));
  post(record({{"postnotificationtype", "Growl"}, {"subtitle", "S"}}));
  ASSERT_EQ(shown().size(), 4u) << "Growl shows at once";
  // An absent title becomes an empty text for Growl, where the center's notice has no title at
  // all.
  EXPECT_EQ(shown()[0].growlNotice.title, "");
  EXPECT_EQ(shown()[0].growlNotice.description, "B");
  EXPECT_EQ(shown()[0].growlNotice.notificationName, "Message");
  EXPECT_FALSE(shown()[0].growlNotice.sticky);
  EXPECT_EQ(shown()[1].growlNotice.description, "S\nB");
  EXPECT_EQ(shown()[1].growlNotice.notificationName, "A");
  EXPECT_TRUE(shown()[1].growlNotice.sticky);
  EXPECT_EQ(shown()[1].growlNotice.identifier, "id-1");
  EXPECT_EQ(shown()[2].growlNotice.description, "D");
  EXPECT_EQ(shown()[3].growlNotice.description, "S");
  EXPECT_EQ(applet.notices().center.registeredNames(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(applet.delegate().notices().growlNotifiNameArray(),
            (std::vector<std::string>{"A", "B"}));
  // The registration record is built from the same stored names, so it too holds A and B without
  // the number.
  ScriptRecord registration = applet.delegate().notices().registrationDictionaryForGrowl();
  EXPECT_EQ(*registration.find("AllNotifications"),
            ScriptValue(ScriptList{ScriptValue("A"), ScriptValue("B")}));
}

TEST_F(NoticeTest, PriorityAndTypeChooseTheServiceAndFallBack) {
  struct Case {
    const char* priority;  // nullptr: none given
    const char* type;      // nullptr: no type
    bool centerAvailable;
    int expected;  // 0 center, 1 growl, -1 neither
  };
  // A type given in the notice beats the priority, as Growl with UserNotification yields 0. An
  // unknown type such as "growl" posts nowhere, while an unknown priority leaves the default
  // order. Falling back happens only without a type: with the center unavailable, no type yields
  // 1, but UserNotification yields -1.
  const Case cases[] = {
      {nullptr, nullptr, true, 0},
      {nullptr, "Growl", true, 1},
      {nullptr, "UserNotification", true, 0},
      {nullptr, "growl", true, -1},
      {"growl", nullptr, true, 0},  // lower case does not switch
      {"Growl", nullptr, true, 1},
      {"Growl", "UserNotification", true, 0},
      {nullptr, nullptr, false, 1},
      {nullptr, "UserNotification", false, -1},
  };
  for (const Case& c : cases) {
    // The priority returned by dogrowlfirst stays in force for later posts, so a shared applet
    // would let one case decide the next.
    AppletFixture fresh(kNoticeScript);
    fresh.launch();
    fresh.notices().center.setAvailable(c.centerAvailable, true);
    if (c.priority)
      fresh.delegate().doAppleScriptWithFunction("dogrowlfirst", {ScriptValue(c.priority)});
    ScriptRecord notice = record({{"title", "x"}});
    if (c.type) notice.set("postNotificationType", c.type);
    fresh.delegate().doAppleScriptWithFunction("dopost", {ScriptValue(notice)});
    // One second is well past the default delay of 0.1, so an empty list now means that no service
    // took the notice.
    fresh.loop().advance(1);
    const auto& on = fresh.notices().center.shown();
    int got = on.empty() ? -1 : on[0].growl ? 1 : 0;
    EXPECT_EQ(got, c.expected) << (c.priority ? c.priority : "-") << " / "
                               << (c.type ? c.type : "-") << " / " << c.centerAvailable;
    EXPECT_LE(on.size(), 1u) << "one service posts at most";
  }
}

TEST_F(NoticeTest, ClicksRunTheActionsInOrderOnlyForTheNoticeOrItsButton) {
  std::vector<std::pair<std::string, std::string>> actions;
  // The listener records each action with its target in the order they run, which the comparison
  // below depends on.
  applet.notices().actions.setActionListener(
      [&](const std::string& action, const std::string& target) {
        actions.emplace_back(action, target);
      });
  // Mail starts as the active application and Editor as an inactive one, so the flags checked
  // after the click show that activation really moved.
  applet.desktop().setRunningApplications(
      {{std::string("Editor"), std::string("org.example.Editor"), 7, std::string("/x"), false},
       {std::string("Mail"), std::string("org.example.Mail"), 8, std::string("/y"), true}});
  // The keys are deliberately in another order than the actions run in, and in mixed case. Handler
  // "Mail" leads to the script function donotificationmail.
  ScriptRecord notice = record({{"Handler", "Mail"},
                                {"SPOTLIGHT", "find me"},
                                {"openurl", "https://example.org"},
                                {"activateApp", "org.example.Editor"},
                                {"selectfile", ScriptValue(5)},  // not a text: skipped
                                {"Title", "T"},
                                {"actionButtonTitle", "Reply"},
                                {"deliveryaftersec", 0}});
  // Three equal notices, one for each kind of click: close, the notice itself, and its button.
  post(notice);
  post(notice);
  post(notice);
  applet.loop().advance(0);
  ASSERT_EQ(shown().size(), 3u);
  auto& center = applet.notices().center;
  // Closing the last entry first keeps indexes 0 and 1 valid for the clicks that follow.
  EXPECT_EQ(center.click(shown()[2].id, Click::Close),
            platform::SimNoticeCenter::ClickOutcome::Done);
  EXPECT_TRUE(actions.empty()) << "closing runs no action";
  EXPECT_FALSE(applet.logged("mail T"));

  EXPECT_EQ(center.click(shown()[0].id, Click::Default),
            platform::SimNoticeCenter::ClickOutcome::Done);
  // The order is openurl, activateapp, spotlight, whatever the record's order. The application was
  // given by its identifier org.example.Editor, but the listener is told its name, Editor. The
  // number under selectfile leaves no entry.
  EXPECT_EQ(actions,
            (std::vector<std::pair<std::string, std::string>>{{"openurl", "https://example.org"},
                                                              {"activateapp", "Editor"},
                                                              {"spotlight", "find me"}}));
  EXPECT_TRUE(applet.logged("mail T")) << "the handler gets the record as written";
  EXPECT_TRUE(applet.desktop().runningApplications()[0].active);
  EXPECT_FALSE(applet.desktop().runningApplications()[1].active);

  // The closed and the clicked notice are both gone, so index 0 is now the second one posted.
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(center.click(shown()[0].id, Click::Action),
            platform::SimNoticeCenter::ClickOutcome::Done);
  // Two lines for three clicks: the notice and its button each ran the handler, and closing did
  // not.
  EXPECT_EQ(applet.logLines(), (std::vector<std::string>{"mail T", "mail T"}));
  EXPECT_TRUE(shown().empty());

  post(record({{"title", "no button"}, {"deliveryaftersec", 0}}));
  applet.loop().advance(0);
  // A button click on a notice posted without actionButtonTitle is refused and, unlike the other
  // clicks, does not remove it.
  EXPECT_EQ(center.click(shown()[0].id, Click::Action),
            platform::SimNoticeCenter::ClickOutcome::NoActionButton);
  EXPECT_EQ(shown().size(), 1u) << "kept";
  EXPECT_EQ(center.click(999, Click::Default),
            platform::SimNoticeCenter::ClickOutcome::NoSuchNotice);
}

TEST_F(NoticeTest, AGrowlPictureIsTheImageFirstUnlessThePriorityIsOtherwise) {
  std::string image = ::testing::TempDir() + "tarvel-notice-picture.ppm";
  // A one-pixel image. The length 3 is needed because the pixel holds zero bytes, at the first of
  // which a plain C string would end.
  std::ofstream(image, std::ios::binary) << "P6\n1 1\n255\n" << std::string("\xff\x00\x00", 3);
  struct Case {
    std::optional<std::string> priority;
    std::string imageSource;
    // Empty means that the notice must carry no picture at all.
    std::optional<platform::NoticePictureSource> expected;
  };
  const Case cases[] = {
      {std::nullopt, image, platform::NoticePictureSource::Image},
      {std::string("Icon"), image, platform::NoticePictureSource::Image},  // no icon: the image
      {std::nullopt, "/no/such/image.png", std::nullopt},
      {std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases) {
    // The icon names an application that does not exist, so a picture can come only from the
    // image. That makes the "Icon" priority case a test of the fallback.
    ScriptRecord notice = record({{"postnotificationtype", "Growl"},
                                  {"image", c.imageSource},
                                  {"icon", "no-such-application-anywhere"}});
    if (c.priority) notice.set("imagepriority", *c.priority);
    post(notice);
  }
  ASSERT_EQ(shown().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(shown()[i].growlNotice.pictureSource, cases[i].expected) << "case " << i;
    EXPECT_EQ(shown()[i].growlNotice.picture.has_value(), cases[i].expected.has_value());
  }
  EXPECT_EQ(shown()[0].growlNotice.picture->pixelWidth, 1);
  std::remove(image.c_str());
}

TEST_F(NoticeTest, AGrowlIconIsTheIconFileOfTheNamedApplication) {
  // A private data folder with one application whose entry names its icon by path.
  std::string data = ::testing::TempDir() + "tarvel-notice-icon-data";
  std::filesystem::create_directories(data + "/applications");
  std::string icon = data + "/viewer.ppm";
  std::ofstream(icon, std::ios::binary) << "P6\n1 1\n255\n" << std::string("\x00\xff\x00", 3);
  std::ofstream(data + "/applications/org.example.Viewer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Probe Viewer\nExec=true\nIcon=" << icon << "\n";
  const char* saved = std::getenv("XDG_DATA_HOME");
  // The value is copied before setenv runs, since changing the environment may invalidate the
  // pointer that getenv returned.
  std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  // The lookup has to happen while XDG_DATA_HOME points to the private folder, so the post stands
  // between setting and restoring it. Growl notices post at once, so no loop step is needed.
  post(record({{"postnotificationtype", "Growl"}, {"icon", "Probe Viewer"}}));
  if (old)
    ::setenv("XDG_DATA_HOME", old->c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  // The checks run after the folder is gone: the notice must hold its picture and icon path from
  // the time of posting.
  std::filesystem::remove_all(data);
  ASSERT_EQ(shown().size(), 1u);
  const platform::GrowlNotification& notice = shown()[0].growlNotice;
  EXPECT_EQ(notice.pictureSource, platform::NoticePictureSource::Icon);
  // The desktop shows it by that file: the application's name is no icon name.
  EXPECT_EQ(notice.iconFile, icon);
  ASSERT_TRUE(notice.picture);
  EXPECT_EQ(notice.picture->pixelWidth, 1);
}

TEST_F(NoticeTest, HostileNoticeRecordsPostNeutrallyAndNothingCrashes) {
  ScriptList deep{ScriptValue("x")};
  // Fifty wraps around the inner list make 51 levels, to try the conversion of deeply nested
  // values.
  for (int i = 0; i < 50; ++i) deep = ScriptList{ScriptValue(deep)};
  const ScriptValue hostile[] = {
      ScriptValue("not a record"),
      ScriptValue(ScriptList{}),
      ScriptValue(record({{"title", ScriptValue(deep)}, {"deliveryaftersec", "NaN"}})),
      ScriptValue(record({{"deliveryaftersec", -5}, {"handler", ScriptValue(ScriptList{})}})),
      ScriptValue(record({{"deliveryaftersec", 1e300}})),
      ScriptValue(record({{"postnotificationtype", ScriptValue(1)}, {"title", "t"}})),
      ScriptValue(record({{"title", std::string("bad \xff utf-8")}})),
  };
  for (const auto& value : hostile) applet.delegate().doAppleScriptWithFunction("dopost", {value});
  applet.loop().advance(1);
  // Seven values are posted, but the delay of 1e300 seconds is not reached within the one second,
  // which leaves six. The negative delay counts as already due.
  EXPECT_EQ(shown().size(), 6u) << "every record is a notice; other values an empty one";
}

}  // namespace
}  // namespace tarvel::testing
