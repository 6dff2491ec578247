#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "app/desktop/DesktopAppletFixture.h"

namespace tarvel::test {
namespace {

namespace fs = std::filesystem;

struct Spot {
  int x = 0, y = 0;  // the centre of what was found
  int width = 0;     // its extent across
};

// Where the screen shows pure magenta (the probe applets' icon) in the top 60 rows, from a
// screenshot; nothing when it is not there.
std::optional<Spot> findMagenta(const fs::path& folder) {
  fs::path shot = folder / "screen.ppm";
  int status = 0;
  output({"import", "-window", "root", "-crop", "1280x60+0+0", "-depth", "8", shot.string()},
         &status);
  if (status != 0) return std::nullopt;
  std::ifstream in(shot, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  in.get();
  if (magic != "P6" || width <= 0 || height <= 0) return std::nullopt;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
      if (p[0] > 200 && p[1] < 60 && p[2] > 200) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  if (right < 0) return std::nullopt;
  return Spot{(left + right) / 2, (top + bottom) / 2, right - left + 1};
}

// The processes whose parent is `parent` (the fourth field of /proc/PID/stat, after the
// command name in parentheses, which may itself hold spaces and parentheses).
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = fileText(entry.path() / "stat");  // empty once the process is gone
    std::size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(stat.substr(end + 1));
    std::string state;
    pid_t ppid = 0;
    if (fields >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

// Whether the screen shows a colour (0xRRGGBB, within a small tolerance) at a spot.
bool colourAt(const Spot& spot, unsigned colour) {
  std::string pixel = output({"import", "-window", "root", "-crop",
                              "1x1+" + std::to_string(spot.x) + "+" + std::to_string(spot.y),
                              "-depth", "8", "txt:-"});
  std::size_t hash = pixel.rfind('#');  // the pixel's, after the header's
  if (hash == std::string::npos || hash + 7 > pixel.size()) return false;
  unsigned shown = static_cast<unsigned>(std::stoul(pixel.substr(hash + 1, 6), nullptr, 16));
  for (int shift : {0, 8, 16}) {
    int difference = int((shown >> shift) & 0xff) - int((colour >> shift) & 0xff);
    if (std::abs(difference) > 40) return false;
  }
  return true;
}

// A panel of a real desktop with its own status-notifier host and watcher, in a private
// $HOME: xfce4-panel 4.18 (its systray plugin) or lxqt-panel 1.2 (its statusnotifier
// plugin), at the top of the screen, with nothing else on it.
class PanelHost : public DesktopApplet {
 protected:
  enum class Panel { Xfce, Lxqt };

  void SetUp() override {
    DesktopApplet::SetUp();
    if (IsSkipped()) return;
    // Left set after the test, these would point the later tests' programs at this test's
    // removed folder (WebKit's cache and data were written there): TearDown restores them.
    setEnvironment("HOME", (root_ / "home").string());
    setEnvironment("XDG_CACHE_HOME", (root_ / "cache").string());
    setEnvironment("XDG_DATA_HOME", (root_ / "data").string());
    fs::create_directories(root_ / "home");
  }
  void TearDown() override {
    applet_.reset();
    panel_.reset();
    xfconf_.reset();
    DesktopApplet::TearDown();
  }

  // The panel's configuration (one panel at the top holding only the tray) goes into
  // the private configuration folder.
  void writeConfig(Panel panel) {
    fs::path hosts = fs::path(TARVEL_SOURCE_DIR) / "tests/app/desktop/hosts";
    fs::path config = root_ / "config";
    fs::path target = panel == Panel::Xfce
                          ? config / "xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"
                          : config / "lxqt/panel.conf";
    fs::create_directories(target.parent_path());
    fs::copy_file(hosts / (panel == Panel::Xfce ? "xfce4-panel.xml" : "lxqt-panel.conf"), target,
                  fs::copy_options::overwrite_existing);
  }

  void startPanel(Panel panel) {
    const char* program = panel == Panel::Xfce ? "xfce4-panel" : "lxqt-panel";
    if (!haveProgram(program)) GTEST_SKIP() << program << " missing";
    if (!haveProgram("import")) GTEST_SKIP() << "imagemagick missing";
    writeConfig(panel);
    if (panel == Panel::Xfce && !xfconf_) {
      // The settings daemon would be started by the bus with the bus's $HOME; it is
      // started here with the private one.
      const char* xfconfd = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";
      if (!fs::exists(xfconfd)) GTEST_SKIP() << "xfconfd missing";
      xfconf_ = std::make_unique<ChildProgram>(std::vector<std::string>{xfconfd}, logFile_);
      ASSERT_TRUE(eventually([] { return sessionNameOwned("org.xfce.Xfconf"); }));
    }
    panel_ = std::make_unique<ChildProgram>(std::vector<std::string>{program}, logFile_);
    ASSERT_TRUE(eventually([] { return sessionNameOwned("org.kde.StatusNotifierWatcher"); }, 10))
        << program << " never took the watcher's name";
  }

  // Starts the applet with a magenta icon and waits until the panel shows it.
  void startShown(Panel panel, const std::string& script) {
    STEP(startPanel(panel));
    fs::path icon = root_ / "magenta.png";
    output({"convert", "-size", "16x16", "xc:#ff00ff", icon.string()});
    ASSERT_TRUE(fs::exists(icon));
    startApplet("icon = '" + icon.string() + "'\n" + script);
    ASSERT_TRUE(eventually([this] { return watcherListsItem(); }, 10))
        << "the item never registered";
    ASSERT_TRUE(eventually([this] { return (spot_ = findMagenta(root_)).has_value(); }, 10))
        << "the item never showed on the panel";
  }

  // Waits out the double-click time, so that the next click starts a new pair.
  static void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(600)); }

  // How many visible windows "panel" or "tarvel" shows, told by the process that owns
  // them: the panel's are those of its process and its children (xfce4-panel draws the
  // tray's menus in a plugin process). Windows of other programs are left out, since they
  // come and go on their own (a notification server started by an earlier test closes
  // its bubbles when they expire) and would hide a menu opening at the same time.
  int windows(const std::string& who) const {
    std::vector<std::string> pids;
    if (who == "tarvel") {
      pids.push_back(std::to_string(applet_->pid()));
    } else {
      pids.push_back(std::to_string(panel_->pid()));
      for (pid_t child : childrenOf(panel_->pid())) pids.push_back(std::to_string(child));
    }
    int count = 0;
    for (const std::string& pid : pids) {
      std::istringstream ids(output({"xdotool", "search", "--onlyvisible", "--pid", pid}));
      for (std::string id; std::getline(ids, id);) count += !id.empty();
    }
    return count;
  }
  // Whether "panel" or "tarvel" shows a menu: a visible window more than before the click.
  bool menuShown(const std::string& who) { return windows(who) > windowsBefore_[who]; }
  void clickItem(const std::vector<std::string>& click) {
    for (const char* who : {"panel", "tarvel"}) windowsBefore_[who] = windows(who);
    std::vector<std::string> argv = {"xdotool", "mousemove", std::to_string(spot_->x),
                                     std::to_string(spot_->y)};
    argv.insert(argv.end(), click.begin(), click.end());
    output(argv);
  }
  std::map<std::string, int> windowsBefore_;

  std::unique_ptr<ChildProgram> xfconf_;
  std::unique_ptr<ChildProgram> panel_;
  std::optional<Spot> spot_;
};

const char* kClickApplet = R"(
  function doinit() return {menubaritemimage = icon} end
  function doclickmenubaritem() tarvel.NSLog("click") end
  function dodoubleclickmenubaritem() tarvel.NSLog("double") end
  function dorightclickmenubaritem() tarvel.NSLog("right") end
)";

const char* kMenuApplet = R"(
  function doinit() return {menubaritemimage = icon, menuitemlist = {"Alpha", "Beta"}} end
  function doclickmenubaritem() tarvel.NSLog("click") end
  function dodoubleclickmenubaritem() tarvel.NSLog("double") end
  function dorightclickmenubaritem() tarvel.NSLog("right") end
  function doselectmenuitem(title) tarvel.NSLog("chose " .. title) end
  function domenudidclose() tarvel.NSLog("closed") end
)";

TEST_F(PanelHost, XfcePanelClicksAndDoubleClicksAnItemWithoutAMenuAndKeepsRightClicks) {
  STEP(startShown(Panel::Xfce, kClickApplet));
  EXPECT_LE(spot_->width, 32);
  clickItem({"click", "1"});
  ASSERT_TRUE(waitForLog("click")) << log();
  pause();
  clickItem({"click", "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(waitForLog("double")) << log();
  pause();
  EXPECT_EQ(log(), "click\nclick\ndouble\n");
  // xfce4-panel keeps the right button for its own plugin menu: nothing reaches the script.
  clickItem({"click", "3"});
  ASSERT_TRUE(eventually([this] { return menuShown("panel"); })) << "no panel menu";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(logCount("right"), 0);
  output({"xdotool", "key", "Escape"});
}

TEST_F(PanelHost, XfcePanelShowsTheMenuItselfAndItsChoiceReachesTheScript) {
  STEP(startShown(Panel::Xfce, kMenuApplet));
  clickItem({"click", "1"});
  ASSERT_TRUE(eventually([this] { return menuShown("panel"); })) << "no menu";
  // The host draws the menu (Tarvel opens none of its own).
  EXPECT_FALSE(menuShown("tarvel"));
  output({"xdotool", "key", "Escape"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // xfce4-panel reports neither the opening nor the closing of the menu: a menu closed
  // without a choice runs no doMenuDidClose there.
  EXPECT_EQ(logCount("closed"), 0);
  clickItem({"click", "1"});
  ASSERT_TRUE(eventually([this] { return menuShown("panel"); })) << "no menu";
  output({"xdotool", "key", "Down", "Down", "Return"});
  ASSERT_TRUE(waitForLog("chose Beta")) << log();
  EXPECT_EQ(logCount("click"), 0);
  // With a choice the closing is reported, before the choice.
  std::string messages = log();
  EXPECT_LT(messages.find("closed"), messages.find("chose Beta")) << messages;
}

TEST_F(PanelHost, LxqtPanelRightClickOnAnItemWithoutAMenuRunsTheHandler) {
  STEP(startShown(Panel::Lxqt, kClickApplet));
  clickItem({"click", "3"});
  ASSERT_TRUE(waitForLog("right")) << log();
  clickItem({"click", "1"});
  ASSERT_TRUE(waitForLog("click")) << log();
  pause();
  clickItem({"click", "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(waitForLog("double")) << log();
  pause();
  EXPECT_EQ(log(), "right\nclick\nclick\ndouble\n");
}

TEST_F(PanelHost, LxqtPanelShowsTheMenuOnARightClickAndTarvelsOnALeftClick) {
  STEP(startShown(Panel::Lxqt, kMenuApplet));
  // Right: the host's own menu, drawn from the exported one.
  clickItem({"click", "3"});
  ASSERT_TRUE(eventually([this] { return menuShown("panel"); }, 3)) << "no host menu";
  output({"xdotool", "key", "Escape"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // lxqt-panel reports the closing.
  EXPECT_EQ(logCount("closed"), 1);
  // The next click counts the windows shown before it: wait until the closed menu is gone.
  eventually([this] { return !menuShown("panel"); }, 3);
  clickItem({"click", "3"});
  ASSERT_TRUE(eventually([this] { return menuShown("panel"); }, 3)) << "no host menu";
  output({"xdotool", "key", "Down", "Return"});
  ASSERT_TRUE(waitForLog("chose Alpha")) << log();
  EXPECT_EQ(logCount("right"), 0);
  // Left: the host calls Activate anyway; Tarvel shows the menu itself.
  pause();
  clickItem({"click", "1"});
  ASSERT_TRUE(eventually([this] { return menuShown("tarvel"); })) << "no menu";
  output({"xdotool", "key", "Down", "Down", "Return"});
  ASSERT_TRUE(waitForLog("chose Beta")) << log();
  EXPECT_EQ(logCount("click"), 0);
}

// lxqt-panel reports the opening of its menu: while it is open the item shows the
// alternate image (the attention icon), afterwards the image again.
TEST_F(PanelHost, LxqtPanelShowsTheAlternateImageWhileItsMenuIsOpen) {
  fs::path green = root_ / "green.png";
  output({"convert", "-size", "16x16", "xc:#00ff00", green.string()});
  ASSERT_TRUE(fs::exists(green));
  STEP(startShown(Panel::Lxqt, "green = '" + green.string() + "'\n" + R"(
    function doinit()
      return {menubaritemimage = icon, menubaritemalternateimage = green,
              menuitemlist = {"Alpha", "Beta"}}
    end
    function domenudidclose() tarvel.NSLog("closed") end
  )"));
  Spot item = *spot_;
  clickItem({"click", "3"});
  ASSERT_TRUE(eventually([this] { return menuShown("panel"); }, 3)) << "no host menu";
  ASSERT_TRUE(eventually([this] { return !findMagenta(root_).has_value(); }, 3))
      << "the image stayed while the menu was open";
  EXPECT_TRUE(eventually([&] { return colourAt(item, 0x00ff00); }, 3)) << "no alternate image";
  output({"xdotool", "key", "Escape"});
  ASSERT_TRUE(waitForLog("closed")) << log();
  EXPECT_TRUE(eventually([this] { return findMagenta(root_).has_value(); }, 3))
      << "the image did not come back";
}

// The menu property appears when the applet gains a menu: what each panel makes of that.
const char* kMenuLaterApplet = R"(
  rights = 0
  function doinit() return {menubaritemimage = icon} end
  function doclickmenubaritem() tarvel.NSLog("click") end
  function dorightclickmenubaritem()
    rights = rights + 1
    tarvel.NSLog("right " .. rights)
    return {menuitemlist = {"Late"}}
  end
  function doselectmenuitem(title) tarvel.NSLog("chose " .. title) end
)";

// lxqt-panel reads the menu object only when the item appears: a menu gained later is
// not the host's, so right clicks still reach the script and a left click opens the menu
// as Tarvel's own.
TEST_F(PanelHost, LxqtPanelLeavesAMenuGainedLaterToTarvel) {
  STEP(startShown(Panel::Lxqt, kMenuLaterApplet));
  clickItem({"click", "3"});
  ASSERT_TRUE(waitForLog("right 1")) << log();
  pause();
  clickItem({"click", "3"});
  ASSERT_TRUE(waitForLog("right 2")) << log();
  EXPECT_FALSE(menuShown("panel"));
  pause();
  clickItem({"click", "1"});
  ASSERT_TRUE(eventually([this] { return menuShown("tarvel"); })) << "no menu";
  output({"xdotool", "key", "Down", "Return"});
  EXPECT_TRUE(waitForLog("chose Late")) << log();
}

// xfce4-panel reads the item again on its signals: a menu gained later is shown by the
// host, and Tarvel opens none of its own.
TEST_F(PanelHost, XfcePanelTakesUpAMenuGainedLater) {
  STEP(startShown(Panel::Xfce, R"(
    function doinit() return {menubaritemimage = icon, idlesec = 0.5} end
    function doidle() tarvel.NSLog("menu"); return {menuitemlist = {"Late"}} end
    function doclickmenubaritem() tarvel.NSLog("click") end
    function doselectmenuitem(title) tarvel.NSLog("chose " .. title) end
  )"));
  ASSERT_TRUE(waitForLog("menu"));
  pause();
  clickItem({"click", "1"});
  ASSERT_TRUE(eventually([this] { return menuShown("panel"); })) << "no menu";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(menuShown("tarvel")) << "a second menu";
  output({"xdotool", "key", "Down", "Return"});
  EXPECT_TRUE(waitForLog("chose Late")) << log();
  EXPECT_EQ(logCount("click"), 0);
}

TEST_F(PanelHost, APanelRestartLeavesOneIconWithAWorkingMenu) {
  STEP(startShown(Panel::Xfce, kMenuApplet));
  panel_->stop();
  panel_.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  STEP(startPanel(Panel::Xfce));
  ASSERT_TRUE(eventually([this] { return watcherListsItem(); }, 10)) << "not registered again";
  ASSERT_TRUE(eventually([this] { return (spot_ = findMagenta(root_)).has_value(); }, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  spot_ = findMagenta(root_);
  ASSERT_TRUE(spot_);
  EXPECT_LE(spot_->width, 32) << "more than one icon";
  std::string items =
      output({"gdbus", "call", "--session", "-d", "org.kde.StatusNotifierWatcher", "-o",
              "/StatusNotifierWatcher", "-m", "org.freedesktop.DBus.Properties.Get",
              "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"});
  EXPECT_EQ(items.find(itemName()), items.rfind(itemName())) << items;
  clickItem({"click", "1"});
  ASSERT_TRUE(eventually([this] { return menuShown("panel"); })) << "no menu";
  output({"xdotool", "key", "Down", "Return"});
  EXPECT_TRUE(waitForLog("chose Alpha")) << log();
}

}  // namespace
}  // namespace tarvel::test
