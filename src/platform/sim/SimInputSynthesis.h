#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/InputSynthesis.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimKeyboard.h"

namespace tarvel::platform {

// The simulated desktop's input synthesis: every event is recorded in order and
// delivered nowhere; moves and clicks move the simulated pointer. The press time sleeps
// in a real-time run and takes no time in virtual time. Main thread only.
class SimInputSynthesis : public InputSynthesis {
 public:
  struct Event {
    enum class Type { MouseMoved, MouseDown, MouseUp, Wait, KeyDown, KeyUp };
    Type type = Type::MouseMoved;
    Point point;
    int button = 0;
    std::int64_t clickCount = 0;
    std::uint64_t flags = 0;
    double seconds = 0;
    int keyCode = 0;
    std::optional<std::int32_t> processIdentifier;
  };

  SimInputSynthesis(SimDesktop& desktop, const SimKeyboard& keyboard)
      : desktop_(desktop), keyboard_(keyboard) {}

  void moveMouse(Point point) override;
  void mouseDown(MouseButton button, Point point, std::int64_t clickCount,
                 std::uint64_t modifierFlags) override;
  void mouseUp(MouseButton button, Point point) override;
  void wait(double seconds) override;
  bool postKeys(std::optional<std::int32_t> processIdentifier,
                const std::vector<KeyStroke>& strokes) override;

  // Whether `wait` sleeps (a real-time run) or returns at once (virtual time).
  void setSleeps(bool sleeps) { sleeps_ = sleeps; }
  const std::vector<Event>& events() const { return events_; }

 private:
  SimDesktop& desktop_;
  const SimKeyboard& keyboard_;
  std::vector<Event> events_;
  bool sleeps_ = false;
};

}  // namespace tarvel::platform
