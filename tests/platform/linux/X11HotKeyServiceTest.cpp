// gtest comes before the X11 headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>
// clang-format off
#include <gdk/gdkx.h>
#include <xcb/xcb.h>
// clang-format on

#include "platform/linux/DesktopTestSupport.h"
#include "platform/linux/X11HotKeyService.h"

namespace tarvel::platform {
namespace {

using test::runProgram;
using test::waitUntil;

// The key code is in the service's own numbering; the tests below find the same key as 65 at the X
// server, with Mod4Mask and ShiftMask as modifiers.
constexpr KeyCombination kSuperShiftSpace{49, hotKeyModifier::kCommand | hotKeyModifier::kShift};

// Another client: whether it can grab a combination (every lock variant) at this moment,
// asked with checked XCB requests so that no error handler of this process is involved.
bool anotherClientCanGrab(unsigned keyCode, unsigned modifiers) {
  // A connection of its own makes this a different client. The X server refuses a grab only when
  // another client holds it, so asking over the service's connection would prove nothing.
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  bool free = true;
  // A grab matches the modifier state exactly, so Caps Lock (Lock) and Num Lock (usually Mod2)
  // need variants of their own: neither, each alone and both.
  for (unsigned locks :
       {0u, static_cast<unsigned>(XCB_MOD_MASK_LOCK), static_cast<unsigned>(XCB_MOD_MASK_2),
        static_cast<unsigned>(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)}) {
    xcb_void_cookie_t cookie = xcb_grab_key_checked(
        connection, 1, root, static_cast<std::uint16_t>(modifiers | locks),
        static_cast<xcb_keycode_t>(keyCode), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // The check waits for the server's answer; null means the grab succeeded, and an error is the
    // caller's to free.
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
      free = false;
      std::free(error);
    }
  }
  // Closing the connection ends the grabs just obtained, so the question can be repeated in a
  // waitUntil loop.
  xcb_disconnect(connection);
  return free;
}

class X11HotKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_DESKTOP();
    if (!test::haveProgram("xdotool")) GTEST_SKIP() << "xdotool missing";
    // The display stays GDK's; the fixture only borrows it and never closes it.
    display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    keyboard = std::make_unique<X11Keyboard>(display);
    service = std::make_unique<X11HotKeyService>(nullptr, *keyboard);
    service->setPressHandler([this](HotKeyService::Grab grab) { presses.push_back(grab); });
  }
  // The service uses the keyboard, and its press handler writes to presses, so it goes before
  // both.
  void TearDown() override { service.reset(); }

  // Counts all presses since the test began, so a second press is awaited with pressed(2).
  bool pressed(std::size_t count) {
    return waitUntil([&] { return presses.size() >= count; }, 3.0);
  }

  Display* display = nullptr;
  std::unique_ptr<X11Keyboard> keyboard;
  std::unique_ptr<X11HotKeyService> service;
  std::vector<HotKeyService::Grab> presses;
};

TEST_F(X11HotKeys, SharedCombinationsAreGrabbedOnceAndReleasedWithTheLastHotKey) {
  auto first = service->grab(kSuperShiftSpace);
  auto second = service->grab(kSuperShiftSpace);
  ASSERT_NE(first, HotKeyService::kNoGrab);
  EXPECT_TRUE(service->confirmGrabs().empty());
  // Two handles, but one grab at the server: the service shares it between them.
  ASSERT_EQ(service->heldAtServer().size(), 1u);
  EXPECT_EQ(service->heldAtServer()[0].keyCode, 65u);
  EXPECT_EQ(service->heldAtServer()[0].modifiers, static_cast<unsigned>(Mod4Mask | ShiftMask));
  EXPECT_FALSE(anotherClientCanGrab(65, Mod4Mask | ShiftMask));

  runProgram({"xdotool", "key", "super+shift+space"});
  ASSERT_TRUE(pressed(1));
  EXPECT_EQ(presses.back(), first) << "the earliest grab gets the press";
  // The second handle still needs the combination, so it stays grabbed and the next press goes to
  // that handle.
  service->release(first);
  runProgram({"xdotool", "key", "super+shift+space"});
  ASSERT_TRUE(pressed(2));
  EXPECT_EQ(presses.back(), second);
  service->release(second);
  EXPECT_TRUE(anotherClientCanGrab(65, Mod4Mask | ShiftMask)) << "no grab is left behind";
}

TEST_F(X11HotKeys, OnlyTheCombinationsXbindkeysHoldsAreRefusedAndNothingOfThemStays) {
  if (!test::haveProgram("xbindkeys")) GTEST_SKIP() << "xbindkeys missing";
  // An array and not a literal, because mkdtemp writes the chosen name over the X's.
  char folder[] = "/tmp/tarvel-xbindkeys-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  std::string rc = std::string(folder) + "/rc";
  FILE* file = std::fopen(rc.c_str(), "w");
  // The command comes first and its keys on the indented line below; the command, true, does
  // nothing.
  std::fputs("\"true\"\n  Mod4+Shift + space\n", file);
  std::fclose(file);
  GPid xbindkeys = 0;
  // With -n xbindkeys stays in the foreground, so the process id from the spawn is the one to end
  // later.
  std::vector<char*> argv = {const_cast<char*>("xbindkeys"), const_cast<char*>("-n"),
                             const_cast<char*>("-f"), rc.data(), nullptr};
  ASSERT_TRUE(g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                            &xbindkeys, nullptr));
  // Without this wait the service could grab the combination before xbindkeys does, and nothing
  // would be refused.
  ASSERT_TRUE(waitUntil([] { return !anotherClientCanGrab(65, Mod4Mask | ShiftMask); }));

  auto taken = service->grab(kSuperShiftSpace);
  auto free = service->grab({3, hotKeyModifier::kCommand | hotKeyModifier::kShift});
  auto alsoTaken = service->grab(kSuperShiftSpace);
  // Refusals are reported per handle and in the order of the grabs; the free combination asked for
  // between them is unaffected.
  EXPECT_EQ(service->confirmGrabs(), (std::vector<HotKeyService::Grab>{taken, alsoTaken}));
  ASSERT_EQ(service->heldAtServer().size(), 1u);
  EXPECT_EQ(service->heldAtServer()[0].keyCode, keyboard->xKeyCodeOf(3));

  kill(xbindkeys, SIGTERM);
  g_spawn_close_pid(xbindkeys);
  // Succeeds only if all four lock variants are free, so a single one kept by the service after
  // its refusal would fail here.
  ASSERT_TRUE(waitUntil([] { return anotherClientCanGrab(65, Mod4Mask | ShiftMask); }))
      << "the variants this client did get were given back";
  service->release(free);
  std::remove(rc.c_str());
  rmdir(folder);
}

TEST_F(X11HotKeys, KeysAndModifiersTheKeyboardLacksAreNoGrab) {
  // These are refused at once by grab itself, unlike a combination held by another client, which
  // confirmGrabs reports.
  EXPECT_EQ(service->grab({52, hotKeyModifier::kCommand}), HotKeyService::kNoGrab);
  EXPECT_EQ(service->grab({128, hotKeyModifier::kCommand}), HotKeyService::kNoGrab);
  EXPECT_EQ(service->grab({-1, hotKeyModifier::kCommand}), HotKeyService::kNoGrab);
  EXPECT_EQ(service->grab({0, 0}), HotKeyService::kNoGrab);
  // A refused request leaves nothing behind, neither a pending refusal nor a grab at the server.
  EXPECT_TRUE(service->confirmGrabs().empty());
  EXPECT_TRUE(service->heldAtServer().empty());
}

}  // namespace
}  // namespace tarvel::platform
