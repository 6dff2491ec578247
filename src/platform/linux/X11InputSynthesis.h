#pragma once

#include <gdk/gdk.h>

#include "platform/InputSynthesis.h"
#include "platform/linux/X11Keyboard.h"

namespace tarvel::platform {

// Synthetic input through the XTest extension: the server sees it as the user's own
// pointer and keyboard. X carries no click count, so a double click is two clicks within
// the receiving toolkit's double-click time. Keys for one application go to it by giving
// the keyboard focus to its first window in the window manager's client list
// (_NET_ACTIVE_WINDOW) and then typing: GTK and xterm ignore keys sent as events. Every
// call flushes its requests once and never waits for the server, except for that focus
// (at most 200 ms). Without the extension nothing is posted. Main thread only.
class X11InputSynthesis : public InputSynthesis {
 public:
  X11InputSynthesis(GdkDisplay* display, const X11Keyboard& keyboard);

  void moveMouse(Point point) override;
  void mouseDown(MouseButton button, Point point, std::int64_t clickCount,
                 std::uint64_t modifierFlags) override;
  void mouseUp(MouseButton button, Point point) override;
  void wait(double seconds) override;
  bool postKeys(std::optional<std::int32_t> processIdentifier,
                const std::vector<KeyStroke>& strokes) override;

 private:
  void motion(Point point);
  void modifierKeys(std::uint64_t flags, bool down);
  // Gives the keyboard focus to the application's first window; false when it has none
  // or it did not take the focus in time.
  bool focusApplication(std::int32_t processIdentifier);

  GdkDisplay* gdkDisplay_;
  _XDisplay* display_;
  const X11Keyboard& keyboard_;
  bool available_ = false;
};

// The X11 button of a mouse button: left 1, middle 2, right 3.
unsigned xButtonOf(MouseButton button);
// A coordinate as the 16-bit value X carries, held at its ends (and 0 for no number).
int xCoordinate(double value);

}  // namespace tarvel::platform
