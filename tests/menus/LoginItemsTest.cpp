/*
 * Checks how login items are kept as desktop entries in an autostart folder, and how a menu item
 * switches them. The first tests pin the pure text steps: file name, Exec quoting, entry text. The
 * later ones run XdgAutostartLoginItems against a temporary folder, writing and removing entries
 * and asking contains about them. The last two put MenuBuilder on top, once with a list and once
 * without, so that the check mark can be compared with the file on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "menus/MenuBuilder.h"
#include "menus/MenuTestSupport.h"
#include "platform/common/XdgAutostartLoginItems.h"

namespace tarvel {
namespace {

using platform::LoginItemApplication;
using platform::XdgAutostartLoginItems;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// A file that cannot be opened gives an empty string, so a search in the result fails the check
// instead of throwing.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// The fields are bundle path, bundle identifier and the command that starts the Exec line. Tests
// that write an entry by hand must use the same path and identifier.
LoginItemApplication clock() {
  return {"/home/me/Apps/Clock.app", "com.example.Clock", "tarvel"};
}

TEST(XdgAutostart, EntryNamesStayInsideTheFolder) {
  // Slashes, blanks and a leading dot become underscores, so "../../etc/passwd" turns into
  // "_._.._etc_passwd". An identifier of ".." or nothing falls back to the bundle's own name with
  // a "tarvel-" prefix. When the path has no name either, the result is empty.
  const std::pair<LoginItemApplication, std::string> cases[] = {
      {{"/a/Clock.app", "com.example.Clock", "tarvel"}, "com.example.Clock.desktop"},
      {{"/a/Clock.app", "../../etc/passwd", "tarvel"}, "_._.._etc_passwd.desktop"},
      {{"/a/Clock.app", "..", "tarvel"}, "tarvel-Clock.desktop"},
      {{"/a/Clock.app", "a b/c", "tarvel"}, "a_b_c.desktop"},
      {{"/a/Clock.app/", "", "tarvel"}, "tarvel-Clock.desktop"},
      {{"/a/.app", "", "tarvel"}, "tarvel-_app.desktop"},
      {{"/", "", "tarvel"}, ""},
      {{"", "///", "tarvel"}, ""},
  };
  for (const auto& [application, expected] : cases)
    EXPECT_EQ(platform::autostartEntryFileName(application), expected)
        << application.bundleIdentifier;
}

TEST(XdgAutostart, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
  // A blank or a quote character brings the double quotes, and inside them $, backquote, double
  // quote and backslash get a backslash. A percent sign is doubled even without quotes, because
  // Exec reads it as the start of a field code. An empty argument needs quotes to remain an
  // argument.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/me/Clock.app", "/home/me/Clock.app"},
      {"/home/me/My Apps/Clock.app", "\"/home/me/My Apps/Clock.app\""},
      {"/a/$HOME`x`\"q\"\\b", "\"/a/\\$HOME\\`x\\`\\\"q\\\"\\\\b\""},
      {"/a/100%.app", "/a/100%%.app"},
      {"/a/it's.app", "\"/a/it's.app\""},
      {"", "\"\""},
  };
  for (const auto& [argument, expected] : cases)
    EXPECT_EQ(platform::quoteExecArgument(argument), expected);
}

TEST(XdgAutostart, EntryTextEscapesTheExecLineAsAString) {
  std::string text = platform::autostartEntryText({"/a/B\\c d.app", "id", "tarvel"});
  // Quoting gives "/a/B\\c d.app"; the string escape doubles each backslash again.
  EXPECT_NE(text.find("Exec=tarvel \"/a/B\\\\\\\\c d.app\"\n"), std::string::npos) << text;
  // The name is not quoted, only string-escaped, so its one backslash becomes two here and not
  // four.
  EXPECT_NE(text.find("Name=B\\\\c d\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  std::string multiline = platform::autostartEntryText({"/a/x\ny.app", "id", "tarvel"});
  EXPECT_EQ(multiline.find("x\ny"), std::string::npos);  // a line break never splits the entry
}

TEST(XdgAutostart, AddRemoveAndContains) {
  TempDir dir;
  XdgAutostartLoginItems items(dir / "config/autostart");
  LoginItemApplication application = clock();
  EXPECT_FALSE(items.contains(application));
  items.setEnabled(application, true);
  std::string entry = dir / "config/autostart/com.example.Clock.desktop";
  ASSERT_TRUE(exists(entry));
  EXPECT_TRUE(items.contains(application));
  EXPECT_NE(readFile(entry).find("Exec=tarvel /home/me/Apps/Clock.app\n"), std::string::npos);

  // The same identifier at another path is not this applet's entry, and removing it
  // leaves the entry alone.
  LoginItemApplication copy = application;
  copy.bundlePath = "/elsewhere/Clock.app";
  EXPECT_FALSE(items.contains(copy));
  items.setEnabled(copy, false);
  EXPECT_TRUE(exists(entry));
  // A trailing slash names the same bundle.
  LoginItemApplication slashed = application;
  slashed.bundlePath += "/";
  EXPECT_TRUE(items.contains(slashed));

  items.setEnabled(application, false);
  EXPECT_FALSE(exists(entry));
  EXPECT_FALSE(items.contains(application));
  items.setEnabled(application, false);  // removing twice is harmless
}

TEST(XdgAutostart, HiddenEntriesAndUnwritableFoldersReportNothing) {
  TempDir dir;
  XdgAutostartLoginItems items(dir.path());
  // File name and bundle path both match clock(), which leaves Hidden=true as the tested reason
  // for contains to say no.
  testing_support::writeFile(
      dir / "com.example.Clock.desktop",
      "[Desktop Entry]\nType=Application\nHidden=true\nX-Tarvel-Bundle=/home/me/Apps/Clock.app\n");
  EXPECT_FALSE(items.contains(clock()));

  // A regular file stands where a folder would be needed, so the folder cannot be created whatever
  // the user's permissions are. The failed setEnabled must not throw.
  testing_support::writeFile(dir / "file", "x");
  XdgAutostartLoginItems blocked(dir / "file/autostart");
  blocked.setEnabled(clock(), true);
  EXPECT_FALSE(blocked.contains(clock()));

  // The identifier alone would give a usable file name, yet without a bundle path nothing may be
  // written.
  XdgAutostartLoginItems noBundle(dir.path());
  noBundle.setEnabled({"", "com.example.Empty", "tarvel"}, true);
  EXPECT_FALSE(exists(dir / "com.example.Empty.desktop"));
}

TEST(XdgAutostart, FolderFromTheEnvironment) {
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/x/config");
    EXPECT_EQ(XdgAutostartLoginItems().autostartDirectory(), "/x/config/autostart");
  }
  ScopedEnv home("HOME", "/x/home");
  // A relative XDG_CONFIG_HOME is ignored, and the folder comes from HOME instead.
  ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(XdgAutostartLoginItems().autostartDirectory(), "/x/home/.config/autostart");
}

TEST(LoginMenuItem, ShowsAndTogglesTheRealEntry) {
  TempDir dir;
  ScopedEnv config("XDG_CONFIG_HOME", dir.path());
  // Must follow the ScopedEnv line: the default folder comes from the environment, and without the
  // override this test would change the user's own autostart entries.
  XdgAutostartLoginItems items;
  MenuSettings settings;
  settings.isAddLaunchAutomaticallyOnLoginMenuItem = true;
  MenuBuilder builder(settings, MenuEvents{});
  builder.setLoginItems(&items, clock());

  auto menu = builder.menuFromMenuRawTextArray(std::vector<std::string>{"A"}, "Menu");
  MenuItem& login = menu->items().back();
  ASSERT_EQ(login.title, "Launch Automatically On Login");
  EXPECT_EQ(login.state, MenuItemState::Off);

  builder.performAction(login);
  EXPECT_EQ(login.state, MenuItemState::On);
  EXPECT_TRUE(exists(dir / "autostart/com.example.Clock.desktop"));
  // The cached menu keeps the new check mark.
  EXPECT_EQ(
      builder.menuFromMenuRawTextArray(std::vector<std::string>{"A"}, "Menu")->items().back().state,
      MenuItemState::On);
  // A fresh build reads the list again.
  auto other = builder.menuFromMenuRawTextArray(std::vector<std::string>{"B"}, "Menu");
  EXPECT_EQ(other->items().back().state, MenuItemState::On);

  builder.performAction(login);
  EXPECT_EQ(login.state, MenuItemState::Off);
  EXPECT_FALSE(exists(dir / "autostart/com.example.Clock.desktop"));
}

TEST(LoginMenuItem, WithoutAListOnlyTheCheckMarkChanges) {
  MenuSettings settings;
  settings.isAddLaunchAutomaticallyOnLoginMenuItem = true;
  MenuBuilder builder(settings, MenuEvents{});
  // With no lines the login item is the whole menu, so back() finds it.
  auto menu = builder.menuFromMenuRawTextArray(std::vector<std::string>{}, "Menu");
  MenuItem& login = menu->items().back();
  EXPECT_EQ(login.state, MenuItemState::Off);
  builder.performAction(login);
  EXPECT_EQ(login.state, MenuItemState::On);
  EXPECT_FALSE(builder.isLaunchAutomaticallyOnLogin());
}

}  // namespace
}  // namespace tarvel
