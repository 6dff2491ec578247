#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "platform/InputState.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"

namespace tarvel::platform {

// The simulated desktop of tests and the headless driver: screens, pointer, keys and
// buttons, running applications and machine facts, all plain state that the driver sets.
// Starts as one 1440 x 900 screen under a 25-point menu bar, the pointer at (0, 0),
// nothing pressed, no other application running, and this machine's processor count and
// memory. Main thread only.
class SimDesktop : public Screens, public InputState, public Workspace, public Machine {
 public:
  SimDesktop();

  // Screens
  std::vector<Screen> screens() const override { return screens_; }
  void setScreensChangedCallback(std::function<void()> callback) override;
  // Replaces the screen list and calls the screens-changed callback.
  void setScreens(std::vector<Screen> screens);

  // A screen given in top-left coordinates (y grows downward from the top of the first
  // screen, as the headless driver's world command gives it) in the bottom-left form of
  // Screen: y grows upward from the bottom of the first screen, whose height is given.
  static Screen screenFromTopLeft(const Rect& frame, const Rect& visibleFrame,
                                  double firstScreenHeight);

  // InputState
  Point cursorLocation() const override { return cursor_; }
  std::uint64_t modifierFlags() const override { return modifierFlags_; }
  bool isKeyDown(int keyCode) const override { return keysDown_.count(keyCode) > 0; }
  bool isButtonDown(int button) const override { return buttonsDown_.count(button) > 0; }
  // The pointer in global top-left coordinates.
  void setCursor(Point location) { cursor_ = location; }
  void setModifierFlags(std::uint64_t flags) { modifierFlags_ = flags; }
  void setKeyDown(int keyCode, bool down);
  void setButtonDown(int button, bool down);

  // Workspace
  std::vector<RunningApplication> runningApplications() const override { return applications_; }
  RunningApplication currentApplication() const override { return current_; }
  void setRunningApplications(std::vector<RunningApplication> applications);
  void setCurrentApplication(RunningApplication application);

  // Machine
  std::int64_t processorCount() const override { return processorCount_; }
  std::int64_t physicalMemory() const override { return physicalMemory_; }
  void setProcessorCount(std::int64_t count) { processorCount_ = count; }
  void setPhysicalMemory(std::int64_t bytes) { physicalMemory_ = bytes; }

 private:
  std::vector<Screen> screens_;
  std::function<void()> screensChanged_;
  Point cursor_;
  std::uint64_t modifierFlags_ = 0;
  std::set<int> keysDown_;
  std::set<int> buttonsDown_;
  std::vector<RunningApplication> applications_;
  RunningApplication current_;
  std::int64_t processorCount_ = 1;
  std::int64_t physicalMemory_ = 0;
};

}  // namespace tarvel::platform
