/*
 * Runs the real program once on the Scratchpad example, with a prepared list of commands on
 * standard input, and reads its standard output back as one JSON value per line. Input, output and
 * configuration share a fresh temporary directory, removed before the replies are checked, so a
 * failing ASSERT there leaves nothing behind. The loop sorts the lines into page replies, the last
 * state and the closing log, and the replies are then matched with the page commands in order.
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

// The Scratchpad example driven headless, as its author would test it.
TEST(ScratchpadExample, ThePageSavesLoadsAndClearsItsText) {
  // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/tarvel-scratchpad-XXXXXX";
  fs::path root = mkdtemp(pattern);
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // shell opens it.
  std::ofstream(root / "input") << "click\n"
                                   "choose menu [\"Open Scratchpad\"]\n"
                                   "page-call \"pad\" \"Load\"\n"
                                   "page-call \"pad\" \"Save\" \"héllo\"\n"
                                   "page-call \"pad\" \"Load\"\n"
                                   "page-navigate \"pad\" \"tarvel:clear?why=button\"\n"
                                   "page-call \"pad\" \"Load\"\n"
                                   "window-close \"pad\"\n"
                                   "state\n"
                                   "quit\n";
  std::string command = "XDG_CONFIG_HOME='" + (root / "config").string() +
                        "' '" TARVEL_BINARY_DIR "/bin/tarvel' --headless --virtual-time '" +
                        TARVEL_SOURCE_DIR "/examples/Scratchpad.app' < '" +
                        (root / "input").string() + "' > '" + (root / "output").string() +
                        "' 2> /dev/null";
  int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<Json> lines;
  std::ifstream output(root / "output");
  for (std::string line; std::getline(output, line);) lines.push_back(Json::parse(line));
  fs::remove_all(root);

  std::vector<Json> replies;
  Json state;
  bool closedLogged = false;
  for (const auto& line : lines) {
    if (line.contains("reply")) replies.push_back(line["reply"]);
    if (line.contains("state")) state = line["state"];
    if (line.contains("log") && line["log"] == "Scratchpad closed; its text is kept")
      closedLogged = true;
  }
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(replies[0], nullptr) << "nothing saved yet: the missing value reaches the page as null";
  // The é takes two bytes in UTF-8, so the five counts characters and not the six bytes.
  EXPECT_EQ(replies[1], "Saved 5 characters");
  EXPECT_EQ(replies[2], "héllo");
  EXPECT_EQ(replies[3], "taken");
  EXPECT_EQ(replies[4], "");
  EXPECT_TRUE(closedLogged);
  ASSERT_EQ(state["windows"].size(), 1u);
  const Json& pad = state["windows"][0];
  EXPECT_EQ(pad["title"], "Scratchpad");
  EXPECT_EQ(pad["level"], 3);
  EXPECT_EQ(pad["visible"], false) << "closing hides the window";
  EXPECT_EQ(pad["frameAutosaveName"], "Scratchpad");
  EXPECT_EQ(pad["frame"]["height"], 322);
  // Still one load after the navigation to tarvel:clear: the applet took that address, hence
  // "taken" above, and no second page was loaded.
  ASSERT_EQ(pad["loads"].size(), 1u);
  EXPECT_NE(
      pad["loads"][0]["url"].get<std::string>().find("/Scratchpad.app/Contents/Resources/pad.html"),
      std::string::npos);
  ASSERT_EQ(pad["javaScript"].size(), 1u);
  EXPECT_EQ(pad["javaScript"][0]["script"],
            "document.getElementById('text').value = ''; 'cleared'");
}

}  // namespace
}  // namespace tarvel
