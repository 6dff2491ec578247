#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "app/desktop/DesktopAppletFixture.h"

namespace tarvel::test {
namespace {

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Geometry> geometryOf(const std::string& id) {
  int status = 0;
  std::string text = output({"xdotool", "getwindowgeometry", id}, &status);
  std::smatch match;
  if (status != 0 ||
      !std::regex_search(text, match,
                         std::regex("Position: (-?\\d+),(-?\\d+).*\\n.*Geometry: (\\d+)x(\\d+)")))
    return std::nullopt;
  return Geometry{std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]),
                  std::stoi(match[4])};
}

// The first window xdotool finds for the search words that is taller than `minHeight`.
std::optional<Geometry> windowGeometry(const std::vector<std::string>& search, int minHeight = 0) {
  std::vector<std::string> argv = {"xdotool", "search"};
  argv.insert(argv.end(), search.begin(), search.end());
  std::istringstream ids(output(argv));
  for (std::string id; std::getline(ids, id);)
    if (std::optional<Geometry> geometry = geometryOf(id); geometry && geometry->height > minHeight)
      return geometry;
  return std::nullopt;
}

// The applet's open menu: its visible window taller than the tray icon.
std::optional<Geometry> menuGeometry() {
  return windowGeometry({"--onlyvisible", "--class", "tarvel"}, 30);
}

const char* kClickApplet = R"(
  function doinit() return {menubaritemtitle = "T", menubaritemlength = "square"} end
  function doclickmenubaritem() tarvel.NSLog("click") end
  function dodoubleclickmenubaritem() tarvel.NSLog("double") end
  function dorightclickmenubaritem()
    tarvel.NSLog("right")
    return {popupmenuitemlist = {"First", "Second"}}
  end
  function doselectmenuitem(title, tag) tarvel.NSLog("chose " .. title) end
  function domenudidclose() tarvel.NSLog("closed") end
)";

class XembedTray : public DesktopApplet {
 protected:
  // Starts the tray and the applet (no watcher: the item goes to the XEmbed tray) and
  // waits until the tray holds the icon; answers the icon's centre.
  void startInTray(const char* script) {
    STEP(startTray());
    startApplet(script);
    ASSERT_TRUE(eventually([this] {
      // trayer's panel window (the other one is a hidden 10 x 10 leader) grows from its
      // 2-pixel border when it takes the icon in.
      tray = windowGeometry({"--classname", "panel"});
      return tray && tray->width > 10;
    })) << "the tray never held the icon";
    // The icon sits at the right end of the tray.
    centreX = tray->x + tray->width - tray->height / 2;
    centreY = tray->y + tray->height / 2;
  }
  void clickIcon(const std::vector<std::string>& click) {
    std::vector<std::string> argv = {"xdotool", "mousemove", std::to_string(centreX),
                                     std::to_string(centreY)};
    argv.insert(argv.end(), click.begin(), click.end());
    output(argv);
  }
  std::optional<Geometry> tray;
  int centreX = 0, centreY = 0;
};

TEST_F(XembedTray, ClicksDoubleClicksAndRightClicksReachTheScript) {
  STEP(startInTray(kClickApplet));
  clickIcon({"click", "1"});
  ASSERT_TRUE(waitForLog("click")) << log();
  EXPECT_EQ(logCount("double"), 0);
  // Past the double-click time, so that the next click starts a new pair.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  clickIcon({"click", "--repeat", "2", "--delay", "60", "1"});
  ASSERT_TRUE(waitForLog("double")) << log();
  // The double click's first click sends the action, its second only the double action.
  EXPECT_EQ(log(), "click\nclick\ndouble\n");
  // A right click raises its event; its handler pops a menu up below the icon.
  clickIcon({"click", "3"});
  ASSERT_TRUE(waitForLog("right"));
  std::optional<Geometry> menu;
  ASSERT_TRUE(eventually([&] { return (menu = menuGeometry()).has_value(); }));
  EXPECT_GE(menu->y, tray->y + tray->height - 1);
  output({"xdotool", "key", "Down", "Down", "Return"});
  ASSERT_TRUE(waitForLog("chose Second")) << log();
}

// With the action on mouse-down the second press of a double click sends only the double
// action: the press's action waits until GDK has said whether it is a double press.
TEST_F(XembedTray, OnMouseDownADoubleClickSendsOneActionThenTheDoubleAction) {
  STEP(startInTray(R"(
    function doinit()
      return {sendactionon = {"LeftMouseDown"}, menubaritemtitle = "D", menubaritemlength = "square"}
    end
    function doclickmenubaritem() tarvel.NSLog("click") end
    function dodoubleclickmenubaritem() tarvel.NSLog("double") end
  )"));
  clickIcon({"click", "--repeat", "2", "--delay", "60", "1"});
  ASSERT_TRUE(waitForLog("double")) << log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // A third press past the double-click time is a new first click.
  clickIcon({"click", "1"});
  ASSERT_TRUE(eventually([this] { return logCount("click") == 2; })) << log();
  EXPECT_EQ(log(), "click\ndouble\nclick\n");
}

// Saves a picture of the example clock applet's item in the tray with its open menu, and
// checks that both places show something (not one flat colour).
TEST_F(XembedTray, ScreenshotShowsTheItemAndItsMenu) {
  if (!haveProgram("import") || !haveProgram("convert")) GTEST_SKIP() << "imagemagick missing";
  std::filesystem::copy(
      std::string(TARVEL_SOURCE_DIR) + "/examples/TrayClock.app", bundle_,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  const std::string example = fileText(bundle_ / "Contents/Resources/Scripts/main.scpt");
  STEP(startInTray(example.c_str()));
  clickIcon({"click", "1"});
  std::optional<Geometry> menu;
  ASSERT_TRUE(eventually([&] {
    menu = menuGeometry();
    return menu.has_value();
  })) << "the menu never opened";
  std::string picture = std::string(TARVEL_BINARY_DIR) + "/desktop-tray-menu.png";
  // The menu maps before GTK has drawn it: take the picture once it is painted.
  auto spread = [&](const Geometry& area) {
    std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                       std::to_string(area.x) + "+" + std::to_string(area.y);
    std::string value = output({"convert", picture, "-crop", crop, "+repage", "-format",
                                "%[fx:standard_deviation]", "info:"});
    return value.empty() ? 0.0 : std::stod(value);
  };
  Geometry icon{centreX - tray->height / 2, tray->y, tray->height, tray->height};
  ASSERT_TRUE(eventually([&] {
    int status = 0;
    output({"import", "-window", "root", picture}, &status);
    return status == 0 && spread(*menu) > 0.05 && spread(icon) > 0.05;
  })) << "icon "
      << spread(icon) << ", menu " << spread(*menu) << " in " << picture;
  output({"xdotool", "key", "Escape"});
}

TEST_F(DesktopApplet, WithoutADisplayTarvelSaysSoAndRunsHeadless) {
  std::ofstream(bundle_ / "Contents/Resources/Scripts/main.scpt")
      << "function doinit() return {} end\n";
  ChildProgram headless({std::string(TARVEL_BINARY_DIR) + "/bin/tarvel", bundle_.string()},
                        logFile_, {"DISPLAY"});
  // Standard input is empty: the headless driver ends at once.
  ASSERT_TRUE(eventually([&] { return !headless.running(); }));
  std::string text = fileText(logFile_);
  EXPECT_NE(text.find("tarvel: no display; running headless\n"), std::string::npos) << text;
  EXPECT_NE(text.find("{\"terminated\":true}"), std::string::npos) << text;
}

}  // namespace
}  // namespace tarvel::test
