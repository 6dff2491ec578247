#pragma once

#include <vector>

#include "platform/HotKeyService.h"
#include "platform/sim/SimKeyboard.h"

namespace tarvel::platform {

// The simulated desktop's hot keys: grabs kept in order; combinations that "another
// program" holds (set by the driver) are refused at confirmation, as a desktop refuses
// a taken grab. Presses come from the driver. Main thread only.
class SimHotKeys : public HotKeyService {
 public:
  explicit SimHotKeys(const SimKeyboard& keyboard) : keyboard_(keyboard) {}

  Grab grab(KeyCombination combination) override;
  void release(Grab grab) override;
  std::vector<Grab> confirmGrabs() override;
  void setPressHandler(std::function<void(Grab)> handler) override {
    handler_ = std::move(handler);
  }

  // Combinations other programs hold from now on.
  void setHeldElsewhere(std::vector<KeyCombination> combinations);
  // A press that reaches this grab (the driver presses a hot key by its name). False when
  // the grab is not held.
  bool press(Grab grab);
  // Every grab held, in the order of grabbing.
  std::vector<KeyCombination> heldGrabs() const;

 private:
  struct Held {
    Grab grab;
    KeyCombination combination;
    bool confirmed;
  };
  bool heldElsewhere(const KeyCombination& combination) const;

  const SimKeyboard& keyboard_;
  std::vector<Held> grabs_;
  std::vector<KeyCombination> heldElsewhere_;
  std::function<void(Grab)> handler_;
  Grab next_ = 1;
};

}  // namespace tarvel::platform
