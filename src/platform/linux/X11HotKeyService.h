#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <vector>

#include "platform/HotKeyService.h"
#include "platform/linux/X11Keyboard.h"
#include "platform/linux/X11Modifiers.h"

namespace tarvel::platform {

// Hot keys as passive key grabs on the root window (XGrabKey), one per combination of the
// lock modifiers the server maps (Caps Lock, Num Lock, Scroll Lock), so that a hot key works
// whichever lock is on. A grab another client holds fails with BadAccess: each grab sits
// in an error trap of its own, and `confirmGrabs` collects the answers with one round
// trip. Presses arrive as KeyPress events at a GDK filter on the root window and reach the
// press handler from the main loop; releases are dropped. A keymap change grabs every
// combination again at the keys' new codes. Main thread only.
class X11HotKeyService : public HotKeyService {
 public:
  X11HotKeyService(GdkDisplay* display, X11Keyboard& keyboard);
  ~X11HotKeyService() override;
  X11HotKeyService(const X11HotKeyService&) = delete;
  X11HotKeyService& operator=(const X11HotKeyService&) = delete;

  Grab grab(KeyCombination combination) override;
  void release(Grab grab) override;
  std::vector<Grab> confirmGrabs() override;
  void setPressHandler(std::function<void(Grab)> handler) override {
    handler_ = std::move(handler);
  }

  // The combinations held at the server, as (X key code, X modifier mask) before the lock
  // variants; for tests.
  struct XCombination {
    unsigned keyCode = 0;
    unsigned modifiers = 0;
    bool operator==(const XCombination&) const = default;
  };
  std::vector<XCombination> heldAtServer() const;

 private:
  struct Held {
    Grab grab;
    KeyCombination combination;
    XCombination x;
  };
  struct Pending {
    XCombination x;
    bool trapped;  // an error trap was pushed for its grab requests
  };

  static GdkFilterReturn filter(GdkXEvent* event, GdkEvent*, gpointer self);
  static void keysChanged(GdkKeymap*, gpointer self);
  static gboolean deliverPresses(gpointer self);
  bool resolve(const KeyCombination& combination, XCombination& x) const;
  int usersOf(const XCombination& x) const;
  void grabAtServer(const XCombination& x);
  void ungrabAtServer(const XCombination& x);
  void regrabAll();

  GdkDisplay* gdkDisplay_;
  _XDisplay* display_;
  unsigned long root_;
  X11Keyboard& keyboard_;
  X11Modifiers modifiers_;
  std::vector<Held> held_;
  std::vector<Pending> pending_;
  std::vector<Grab> presses_;
  guint pressSource_ = 0;
  gulong keysChangedHandler_ = 0;
  std::function<void(Grab)> handler_;
  Grab next_ = 1;
};

}  // namespace tarvel::platform
