/*
 * Checks the path from an application name to an icon: the name selects a desktop entry, the
 * entry's Icon value is looked up in themed and unthemed folders, and the file found becomes an
 * image for a menu item. The fixture writes a small data folder in which the path or the image
 * size shows which file was chosen. The first two tests pass the folders explicitly; the last one
 * sets environment variables so that iconImageWithPath finds the same data by itself.
 */
#include <gtest/gtest.h>

#include "menus/ApplicationIcons.h"
#include "menus/Images.h"
#include "menus/MenuBuilder.h"
#include "menus/MenuTestSupport.h"

namespace tarvel {
namespace {

using testing_support::encodedImage;
using testing_support::ScopedEnv;
using testing_support::svgImage;
using testing_support::TempDir;
using testing_support::writeFile;

// extra is appended inside the same group, so a line such as Hidden=true belongs to the entry.
std::string entry(const std::string& name, const std::string& icon, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\nIcon=" + icon + "\n" +
         extra;
}

// A data folder with applications and a hicolor theme, and a user theme inheriting it.
class ApplicationIconsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(data / "applications/firefox-esr.desktop", entry("Firefox ESR", "firefox-esr"));
    writeFile(data / "applications/org.gnome.Calculator.desktop", entry("Calculator", "calc"));
    writeFile(data / "applications/kde/konsole.desktop", entry("Konsole", "konsole"));
    writeFile(data / "applications/gone.desktop", entry("Gone", "calc", "Hidden=true\n"));
    writeFile(data / "applications/link.desktop",
              "[Desktop Entry]\nType=Link\nName=Link\nIcon=calc\n");
    // This Icon value is a full path, so it bypasses the themes; the next entry carries a file
    // extension that the theme lookup has to drop, since calc.png must lead to calc.svg.
    writeFile(data / "applications/abs.desktop", entry("Absolute", data / "pics/abs.png"));
    writeFile(data / "applications/ext.desktop", entry("Extension", "calc.png"));
    writeFile(data / "applications/noicon.desktop", entry("No Icon", "no-such-icon"));
    writeFile(data / "pics/abs.png", encodedImage(7, 7, "png"));
    // The 16x16 folder fits just 16, 48x48 uses Threshold without a value, which defaults to 2,
    // and scalable covers 8 to 512.
    writeFile(data / "icons/hicolor/index.theme",
              "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps,48x48/apps,scalable/apps\n\n"
              "[16x16/apps]\nSize=16\nType=Fixed\n\n[48x48/apps]\nSize=48\nType=Threshold\n\n"
              "[scalable/apps]\nSize=128\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    writeFile(data / "icons/hicolor/16x16/apps/firefox-esr.png", encodedImage(16, 16, "png"));
    writeFile(data / "icons/hicolor/48x48/apps/firefox-esr.png", encodedImage(48, 48, "png"));
    writeFile(data / "icons/hicolor/16x16/apps/calc.png", encodedImage(16, 16, "png"));
    writeFile(data / "icons/hicolor/scalable/apps/calc.svg", svgImage(24, 24));
    // Loop names itself and a path as parents; the lookup must end and still reach hicolor.
    writeFile(
        data / "icons/Loop/index.theme",
        "[Icon Theme]\nName=Loop\nInherits=Loop,../hicolor\nDirectories=32\n\n[32]\nSize=32\n");
    writeFile(data / "icons/Mine/index.theme",
              "[Icon Theme]\nName=Mine\nInherits=hicolor\nDirectories=32x32/apps\n\n"
              "[32x32/apps]\nSize=32\nType=Threshold\nThreshold=2\n");
    // 30 pixels wide in a folder declared as 32, so a width of 30 identifies this file later.
    writeFile(data / "icons/Mine/32x32/apps/konsole.png", encodedImage(30, 30, "png"));
    // Holds no picture, because the test compares just the path found, not the image.
    writeFile(data / "pixmaps/konsole.xpm", "not used");
    search.baseDirectories = {data / "icons", data / "pixmaps"};
  }

  std::optional<std::string> iconFile(const std::string& name, const std::string& theme = "") {
    search.theme = theme;
    return iconFileForApplication(name, {data / "applications"}, search);
  }

  TempDir data;
  IconThemeSearch search;
};

TEST_F(ApplicationIconsTest, NamesResolveToDesktopEntries) {
  const std::vector<std::string> folders{data / "applications"};
  // Matching ignores case and accepts the file name with or without .desktop, the displayed Name,
  // a trailing .app, and a subfolder joined by a dash, as in kde-konsole for kde/konsole.desktop.
  const std::pair<std::string, std::string> found[] = {
      {"firefox-esr", "applications/firefox-esr.desktop"},
      {"firefox-esr.desktop", "applications/firefox-esr.desktop"},
      {"Firefox-ESR", "applications/firefox-esr.desktop"},
      {"firefox esr", "applications/firefox-esr.desktop"},
      {"Firefox ESR.app", "applications/firefox-esr.desktop"},
      {"calculator", "applications/org.gnome.Calculator.desktop"},
      {"kde-konsole", "applications/kde/konsole.desktop"},
      {"Konsole", "applications/kde/konsole.desktop"},
  };
  for (const auto& [name, path] : found)
    EXPECT_EQ(desktopEntryForApplication(name, folders), std::optional<std::string>(data / path))
        << name;
  // gone is marked Hidden and link is not of type Application; the empty text and the paths find
  // no entry either.
  for (const std::string name :
       {"gone", "link", "nothing", "", "../applications/gone", "/etc/passwd"})
    EXPECT_FALSE(desktopEntryForApplication(name, folders)) << name;
  EXPECT_EQ(desktopEntryForApplication(data / "applications/abs.desktop", folders),
            std::optional<std::string>(data / "applications/abs.desktop"));
}

TEST_F(ApplicationIconsTest, IconThemeLookup) {
  // Exact size directories first, then the nearest size: 16 (fixed) is 16 away from the
  // 32 asked for, 48 (threshold 2) only 14.
  EXPECT_EQ(iconFile("firefox-esr"),
            std::optional<std::string>(data / "icons/hicolor/48x48/apps/firefox-esr.png"));
  // calc also exists at 16, but the scalable folder's range of 8 to 512 includes the requested 32,
  // so it is an exact match and wins.
  EXPECT_EQ(iconFile("calculator"),
            std::optional<std::string>(data / "icons/hicolor/scalable/apps/calc.svg"));
  EXPECT_EQ(iconFile("Extension"),
            std::optional<std::string>(data / "icons/hicolor/scalable/apps/calc.svg"));
  EXPECT_EQ(iconFile("Absolute"), std::optional<std::string>(data / "pics/abs.png"));
  // The chosen theme wins, its parents and hicolor follow, unthemed files come last.
  EXPECT_EQ(iconFile("konsole", "Mine"),
            std::optional<std::string>(data / "icons/Mine/32x32/apps/konsole.png"));
  EXPECT_EQ(iconFile("konsole"), std::optional<std::string>(data / "pixmaps/konsole.xpm"));
  // Mine has no such icon, so its parent hicolor supplies the 48 pixel file.
  EXPECT_EQ(iconFile("firefox-esr", "Mine"),
            std::optional<std::string>(data / "icons/hicolor/48x48/apps/firefox-esr.png"));
  EXPECT_EQ(iconFile("firefox-esr", "Loop"),
            std::optional<std::string>(data / "icons/hicolor/48x48/apps/firefox-esr.png"));
  EXPECT_EQ(iconFile("firefox-esr", "../../.."),
            std::optional<std::string>(data / "icons/hicolor/48x48/apps/firefox-esr.png"));
  EXPECT_FALSE(iconFile("No Icon"));
  EXPECT_FALSE(iconFile("unknown"));
}

TEST_F(ApplicationIconsTest, IconImagesFromTheEnvironment) {
  // GLib reads the data folders once, when the image library first asks for the MIME
  // database; let that happen with the system's folders.
  ASSERT_TRUE(imageWithContentsOfFile(data / "pics/abs.png"));
  // home is declared before the variables that point into it, so it is destroyed after them.
  TempDir home;
  ScopedEnv homeVariable("HOME", home.path());
  ScopedEnv dataHome("XDG_DATA_HOME", home / "share");
  ScopedEnv dataDirs("XDG_DATA_DIRS", data.path() + ":/usr/local/share:/usr/share");
  ScopedEnv config("XDG_CONFIG_HOME", home / "config");
  auto icon = iconImageWithPath("Firefox ESR");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 48);
  EXPECT_EQ(icon->source, "Firefox ESR");
  EXPECT_FALSE(iconImageWithPath("nothing at all"));

  // The theme chosen in the GTK settings is looked at first.
  writeFile(home / "config/gtk-3.0/settings.ini", "[Settings]\ngtk-icon-theme-name=Mine\n");
  // No restart is needed: the settings file was written after the first lookup and still takes
  // effect.
  auto konsole = iconImageWithPath("konsole");
  ASSERT_TRUE(konsole);
  EXPECT_EQ(konsole->width, 30);

  // Icon lines in menus use the same lookup and scale the result.
  MenuSettings settings;
  MenuBuilder builder(settings, MenuEvents{});
  // Each icon line applies to the item above it. The 48 by 48 icon shrinks to the height limit of
  // 12, and the unknown name leaves None without an image.
  auto menu = builder.menuFromMenuRawTextArray(
      std::vector<std::string>{"---imageMaxHeight 12", "Web", "---icon Firefox ESR", "None",
                               "---icon nothing"},
      "Menu");
  ASSERT_TRUE(menu->items()[0].image);
  EXPECT_EQ(menu->items()[0].image->height, 12);
  EXPECT_EQ(menu->items()[0].image->source, "Firefox ESR");
  EXPECT_FALSE(menu->items()[1].image);
}

}  // namespace
}  // namespace tarvel
