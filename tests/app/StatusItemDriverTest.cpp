/*
 * Drives an applet's status item from outside: a test hands run() a script and a list of commands,
 * the real program works through them in virtual time, and the JSON lines it prints are compared
 * by position. Logs and menu events come before the answer of the command that caused them, so the
 * index of a line is part of what is tested. Where the lines before a certain event do not matter,
 * from() skips to it. kTray is the applet in the tests up to the last one, which runs a copy of an
 * example.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/JsonValues.h"

namespace tarvel {
namespace {

namespace fs = std::filesystem;

// Runs the tarvel program headless in virtual time on an applet and returns its output
// lines.
class StatusItemDriver : public ::testing::Test {
 protected:
  // Makes just the folders; run() writes main.scpt into them, so a test that replaces the bundle
  // has to leave Contents/Resources/Scripts in place.
  void SetUp() override {
    char pattern[] = "/tmp/tarvel-statusitem-XXXXXX";
    root = mkdtemp(pattern);
    bundle = root / "Tray.app";
    fs::create_directories(bundle / "Contents/Resources/Scripts");
  }
  void TearDown() override { fs::remove_all(root); }

  // The unnamed streams close with their statements, so script and input are complete before the
  // shell starts. XDG_CONFIG_HOME points below root, which keeps the user's own settings out of
  // the run. A bad exit status is noted with EXPECT, since ASSERT cannot be used in a function
  // that returns a value, and the lines printed so far are still returned.
  std::vector<Json> run(const std::string& script, const std::string& input) {
    std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt") << script;
    std::ofstream(root / "input") << input;
    std::string command = "XDG_CONFIG_HOME='" + (root / "config").string() +
                          "' '" TARVEL_BINARY_DIR "/bin/tarvel' --headless --virtual-time '" +
                          bundle.string() + "' < '" + (root / "input").string() + "' > '" +
                          (root / "output").string() + "' 2> /dev/null";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<Json> lines;
    std::ifstream output(root / "output");
    for (std::string line; std::getline(output, line);) lines.push_back(Json::parse(line));
    return lines;
  }

  // The lines from the first one with this key on.
  static std::vector<Json> from(const std::vector<Json>& lines, const char* key) {
    // Without such a line the result is empty, so a caller has to check its size before indexing
    // it.
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].contains(key))
        return {lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end()};
    return {};
  }

  fs::path root;
  fs::path bundle;
};

// In the item lists an entry beginning with "---" is no item itself: it changes the item before
// it, or opens or ends a submenu. The nine entries of menuitemlist therefore give three top items:
// Open with tag 3, More with the checked Deep below it, and the disabled Gone. autoaddquitmenuitem
// adds a separator and Quit, which makes five. In contextmenuitemlist the two leading entries
// carry the position, so C1 is its first item.
const char* kTray = R"(
  function doinit()
    return {menubaritemtitle = "Tray", menubaritemtooltip = "tip", sendactionon = {"LeftMouseDown"},
            autoaddquitmenuitem = 1,
            menuitemlist = {"Open", "---tag 3", "More", "---submenu", "Deep", "---state on",
                            "---end submenu", "Gone", "---disable"}}
  end
  function doselectmenuitem(title, tag) tarvel.NSLog("chose " .. title .. " " .. tag) end
  function domenudidclose() tarvel.NSLog("closed") end
  function doclickmenubaritem() tarvel.NSLog("click") end
  function dorightclickmenubaritem() tarvel.NSLog("right") end
  function dohandlerpop() return {popupmenuitemlist = {"P1"},
      contextmenuitemlist = {"---contextMenuPositionX center", "---contextMenuPositionY 100", "C1"}} end
)";

TEST_F(StatusItemDriver, StateShowsTheItemAndItsMenuTree) {
  auto lines = run(kTray, "state\n");
  ASSERT_GE(lines.size(), 1u);
  const Json& item = lines[0]["state"]["statusItem"];
  EXPECT_EQ(item["title"], "Tray");
  EXPECT_EQ(item["toolTip"], "tip");
  EXPECT_EQ(item["length"], -1);
  // The name LeftMouseDown turns into an event mask with bit 1 set: 1 << 1 = 2.
  EXPECT_EQ(item["sendActionOn"], 2);
  EXPECT_TRUE(item["htmlTitle"].is_null());
  EXPECT_TRUE(item["image"].is_null());
  const Json& menu = item["menu"];
  ASSERT_EQ(menu["items"].size(), 5u);
  EXPECT_EQ(menu["items"][0]["title"], "Open");
  EXPECT_EQ(menu["items"][0]["tag"], 3);
  EXPECT_EQ(menu["items"][0]["action"], "select");
  EXPECT_EQ(menu["items"][1]["submenu"]["items"][0]["state"], "on");
  EXPECT_EQ(menu["items"][2]["enabled"], false);
  EXPECT_EQ(menu["items"][3], (Json{{"type", "separator"}}));
  EXPECT_EQ(menu["items"][4]["action"], "quit");
  // The position is empty until a context menu has been opened; PopUpAndContextMenuLines sees it
  // filled.
  EXPECT_EQ(lines[0]["state"]["contextMenuX"], "");
}

TEST_F(StatusItemDriver, ClickOpensTheMenuAndChooseReportsTheChoice) {
  // A click that opens the menu prints menuOpened and ok but no "click" log, so doclickmenubaritem
  // does not run for it. The state command answers with its state line alone, without an ok, which
  // is why the choice of Deep starts at index 3.
  auto lines = run(kTray,
                   "click\nstate\nchoose menu [\"More\", \"Deep\"]\nclick\nclose-menu\nclose-menu\n"
                   "choose menu [\"Open\"]\nclick\nchoose menu [\"Gone\"]\nchoose menu [\"Nope\"]\n"
                   "choose popup [\"Open\"]\nchoose menu [\"Open\"]\nrightclick\n");
  ASSERT_GE(lines.size(), 18u) << Json(lines).dump();
  ASSERT_TRUE(lines[0].contains("menuOpened"));
  const Json& opened = lines[0]["menuOpened"];
  EXPECT_EQ(lines[1], (Json{{"ok", true}}));
  EXPECT_EQ(lines[2]["state"]["statusItem"]["menu"]["id"], opened["id"]) << "a menu keeps its id";
  // The menu closes before the choice is reported, so domenudidclose runs ahead of
  // doselectmenuitem. Deep was given no tag and reports 0.
  EXPECT_EQ(lines[3], (Json{{"log", "closed"}}));
  EXPECT_EQ(lines[4], (Json{{"log", "chose Deep 0"}}));
  EXPECT_EQ(lines[5], (Json{{"ok", true}}));
  EXPECT_TRUE(lines[6].contains("menuOpened"));
  EXPECT_EQ(lines[6]["menuOpened"]["id"], opened["id"]);
  EXPECT_EQ(lines[7], (Json{{"ok", true}}));
  EXPECT_EQ(lines[8], (Json{{"log", "closed"}}));
  EXPECT_EQ(lines[9], (Json{{"ok", true}}));
  EXPECT_TRUE(lines[10].contains("error")) << "nothing left to close";
  EXPECT_TRUE(lines[11].contains("error")) << "no menu is open to choose from";
  EXPECT_TRUE(lines[12].contains("menuOpened"));
  EXPECT_EQ(lines[13], (Json{{"ok", true}}));
  // The three refused choices leave the menu open and log nothing; the choice of Open after them
  // depends on that.
  EXPECT_TRUE(lines[14].contains("error")) << "a disabled item cannot be chosen";
  EXPECT_TRUE(lines[15].contains("error")) << "no such item";
  EXPECT_TRUE(lines[16].contains("error")) << "the open menu is not a pop-up";
  EXPECT_EQ(lines[17], (Json{{"log", "closed"}}));
  EXPECT_EQ(lines[18], (Json{{"log", "chose Open 3"}}));
  EXPECT_EQ(lines[19], (Json{{"ok", true}}));
  EXPECT_EQ(lines[20], (Json{{"log", "right"}}));
  EXPECT_EQ(lines[21], (Json{{"ok", true}}));
}

TEST_F(StatusItemDriver, PopUpAndContextMenuLines) {
  auto lines = run(
      kTray, "send TrVl RunH {\"handler\":\"pop\"}\nadvance 0.1\nstate\nchoose context [\"C1\"]\n");
  auto tail = from(lines, "popup");
  ASSERT_GE(tail.size(), 7u) << Json(lines).dump();
  EXPECT_EQ(tail[0]["popup"]["items"][0]["title"], "P1");
  // The handler returns nothing for the sender, so the reply is null and marked as none. It
  // follows the popup line: the pop-up opens before the answer goes out.
  EXPECT_EQ(tail[1], (Json{{"reply", nullptr}, {"none", true}}));
  // Opening the context menu a tenth of a second later closes the pop-up first.
  EXPECT_EQ(tail[2], (Json{{"log", "closed"}}));
  ASSERT_TRUE(tail[3].contains("contextMenu"));
  EXPECT_EQ(tail[4], (Json{{"ok", true}}));
  // Searches the whole output again, because x and y stand beside the contextMenu key on the same
  // line.
  tail = from(lines, "contextMenu");
  EXPECT_EQ(tail[0]["contextMenu"]["items"][0]["title"], "C1");
  // "center" comes out as 576, while the Y position of 100 is used as given. The state below keeps
  // both as the text from the script.
  EXPECT_EQ(tail[0]["x"], 1440 * 0.4);
  EXPECT_EQ(tail[0]["y"], 100);
  auto state = from(lines, "state");
  ASSERT_FALSE(state.empty());
  EXPECT_EQ(state[0]["state"]["contextMenuX"], "center");
  EXPECT_EQ(state[0]["state"]["contextMenuY"], "100");
  EXPECT_EQ(state[1], (Json{{"log", "closed"}}));
  EXPECT_EQ(state[2], (Json{{"log", "chose C1 0"}}));
  EXPECT_EQ(state[3], (Json{{"ok", true}}));
}

TEST_F(StatusItemDriver, ChoosingQuitAnswersThenTerminates) {
  auto lines = run(kTray, "click\nchoose menu [\"Quit\"]\nstate\n");
  ASSERT_GE(lines.size(), 4u);
  // The choice is answered first and the termination is the last line, so the state command still
  // waiting in the input gets no answer.
  EXPECT_EQ(lines[lines.size() - 2], (Json{{"ok", true}}));
  EXPECT_EQ(lines.back(), (Json{{"terminated", true}}));
  for (const auto& line : lines)
    EXPECT_FALSE(line.contains("state")) << "nothing runs after the quit";
}

TEST_F(StatusItemDriver, ChooseArgumentsAreChecked) {
  auto lines = run(kTray,
                   "click\nchoose\nchoose window [\"Open\"]\nchoose menu \"Open\"\nchoose menu []\n"
                   "choose menu [1]\nchoose menu [\"Open\"]\n");
  // The first ok belongs to the click, so indexes 1 to 5 are the five malformed commands, one
  // error each. The menu is still open after them, as the closed log at index 6 shows.
  auto tail = from(lines, "ok");
  ASSERT_GE(tail.size(), 9u) << Json(lines).dump();
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(tail[i].contains("error")) << i;
  EXPECT_EQ(tail[6], (Json{{"log", "closed"}}));
}

// The example applet, run from a copy (quitting saves its properties into its script).
TEST_F(StatusItemDriver, TrayClockExampleShowsItsMenuAndFollowsChoices) {
  // Removes the folders from SetUp, so that the bundle holds the example's files alone.
  fs::remove_all(bundle);
  fs::copy(fs::path(TARVEL_SOURCE_DIR) / "examples/TrayClock.app", bundle,
           fs::copy_options::recursive);
  // Read in full before run() writes the same text back to the same file.
  std::ifstream in(bundle / "Contents/Resources/Scripts/main.scpt");
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto lines =
      run(script, "state\nclick\nchoose menu [\"Format\", \"12 hours\"]\nadvance 1\nstate\n");
  auto states = from(lines, "state");
  ASSERT_GE(states.size(), 1u) << Json(lines).dump();
  const Json& first = states[0]["state"]["statusItem"];
  EXPECT_EQ(first["title"].get<std::string>().size(), 5u) << "HH:MM";
  EXPECT_EQ(first["image"]["height"], 18);
  const Json& format = first["menu"]["items"][2];
  EXPECT_EQ(format["title"], "Format");
  EXPECT_EQ(format["submenu"]["items"][0]["state"], "on");
  EXPECT_EQ(first["menu"]["items"][0]["image"]["width"], 16);
  EXPECT_EQ(states[0]["state"]["timers"]["idle"], 1);
  // Ends up holding the last status item printed, the one after the choice and the advance.
  Json last;
  for (const auto& line : lines)
    if (line.contains("state")) last = line["state"]["statusItem"];
  const std::string title = last["title"].get<std::string>();
  EXPECT_GT(title.size(), 5u) << "the 12-hour form adds the part of the day";
  // std::stoi stops at the first character that is no digit, so a one-digit hour such as "9:"
  // gives 9 and "12" gives 12.
  EXPECT_LE(std::stoi(title.substr(0, 2)), 12);
  // The check mark has moved from the first format to the chosen one, so one choice changes two
  // items.
  EXPECT_EQ(last["menu"]["items"][2]["submenu"]["items"][2]["state"], "on");
  EXPECT_EQ(last["menu"]["items"][2]["submenu"]["items"][0]["state"], "off");
}

}  // namespace
}  // namespace tarvel
