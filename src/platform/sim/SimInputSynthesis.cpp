/*
 * Records synthetic mouse and key input as a list of events. The mouse calls also set the
 * desktop's cursor before recording, so its state agrees with the latest event. Key strokes leave
 * the desktop's pressed keys as they are, and mouse buttons likewise.
 */
#include "platform/sim/SimInputSynthesis.h"

#include <chrono>
#include <thread>

namespace tarvel::platform {

namespace {
using Event = SimInputSynthesis::Event;

Event mouseEvent(Event::Type type, Point point, MouseButton button) {
  Event event;
  event.type = type;
  event.point = point;
  event.button = static_cast<int>(button);
  return event;
}
}  // namespace

void SimInputSynthesis::moveMouse(Point point) {
  desktop_.setCursor(point);
  // A move involves no button; Left merely fills the parameter and is recorded as the event's
  // button.
  events_.push_back(mouseEvent(Event::Type::MouseMoved, point, MouseButton::Left));
}

void SimInputSynthesis::mouseDown(MouseButton button, Point point, std::int64_t clickCount,
                                  std::uint64_t modifierFlags) {
  desktop_.setCursor(point);
  Event event = mouseEvent(Event::Type::MouseDown, point, button);
  event.clickCount = clickCount;
  event.flags = modifierFlags;
  events_.push_back(event);
}

void SimInputSynthesis::mouseUp(MouseButton button, Point point) {
  desktop_.setCursor(point);
  // The click count and flags stay 0 in an up event; only the down event carries them.
  events_.push_back(mouseEvent(Event::Type::MouseUp, point, button));
}

void SimInputSynthesis::wait(double seconds) {
  // Written as a negation so that NaN is turned away along with zero and negative times; none of
  // them leaves an event.
  if (!(seconds > 0)) return;
  Event event;
  event.type = Event::Type::Wait;
  event.seconds = seconds;
  events_.push_back(event);
  if (sleeps_) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool SimInputSynthesis::postKeys(std::optional<std::int32_t> processIdentifier,
                                 const std::vector<KeyStroke>& strokes) {
  for (const KeyStroke& stroke : strokes) {
    // A stroke for a missing key is skipped without a trace, the rest still go in, and the result
    // is true either way.
    if (!keyboard_.hasKey(stroke.keyCode)) continue;
    Event event;
    event.type = stroke.down ? Event::Type::KeyDown : Event::Type::KeyUp;
    event.keyCode = stroke.keyCode;
    event.processIdentifier = processIdentifier;
    events_.push_back(event);
  }
  return true;
}

}  // namespace tarvel::platform
