/*
 * Checks the choice of a client window on plain data, without an X server. The process id narrows
 * the list first, then an equal title, and the extents decide among the windows still left.
 * Without extents the first in the list is taken, and 0 means that no window belongs to the
 * process.
 */
#include <gtest/gtest.h>

#include "platform/linux/X11WindowActivation.h"

namespace tarvel::platform {
namespace {

ClientWindow client(unsigned long window, std::int32_t pid, const char* title, int x = 0, int y = 0,
                    int width = 400, int height = 300) {
  return {window, pid, title, x, y, width, height};
}

std::optional<ClientWindow> at(int x, int y, int width, int height) {
  return ClientWindow{0, -1, "", x, y, width, height};
}

TEST(X11WindowActivation, TheClientWindowOfTheProcessThatFitsBestIsChosen) {
  const std::vector<ClientWindow> clients = {
      client(10, 700, "Editor", 0, 0), client(11, 700, "Find", 500, 0),
      client(12, 700, "Find", 100, 600), client(20, 800, "Find", 100, 600)};
  struct Case {
    const char* what;
    WindowDescription description;
    unsigned long window;
  };
  // For the repeated title, the extents 98, 590, 402, 325 are off window 12 by 2, 10, 2 and 25,
  // while window 11 lies some 400 to the right and 590 higher. In the fourth row no title matches,
  // and 499, 1 is one unit from window 11 on both axes.
  const Case cases[] = {
      {"the only title", {700, "Editor", std::nullopt}, 10},
      {"a title twice: the nearer extents", {700, "Find", at(98, 590, 402, 325)}, 12},
      {"a title twice, no extents: the first", {700, "Find", std::nullopt}, 11},
      {"no such title: the nearest extents", {700, "", at(499, 1, 400, 300)}, 11},
      {"the title wins over the extents", {700, "Editor", at(100, 600, 400, 300)}, 10},
      {"another process's window never", {800, "Editor", at(0, 0, 400, 300)}, 20},
      {"a process without windows", {900, "Editor", std::nullopt}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chooseClientWindow(clients, c.description), c.window) << c.what;
  EXPECT_EQ(chooseClientWindow({}, {700, "Editor", std::nullopt}), 0u);
}

}  // namespace
}  // namespace tarvel::platform
