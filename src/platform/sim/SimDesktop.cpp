/*
 * Holds the state that stands in for a desktop and lets a driver replace it piece by piece. The
 * constructor fills in one screen, this process's id and the machine's processor and memory
 * figures; after that only the setters change anything. Replacing the screens is the one change
 * here that is announced by a callback.
 */
#include "platform/sim/SimDesktop.h"

#include <unistd.h>

#include <utility>

namespace tarvel::platform {

namespace {

constexpr double kDefaultWidth = 1440;
constexpr double kDefaultHeight = 900;
constexpr double kMenuBarHeight = 25;

}  // namespace

SimDesktop::SimDesktop() {
  Screen main;
  main.frame = {0, 0, kDefaultWidth, kDefaultHeight};
  // With y growing upward, a smaller height cuts the menu bar off the top: the visible part runs
  // from 0 to 875.
  main.visibleFrame = {0, 0, kDefaultWidth, kDefaultHeight - kMenuBarHeight};
  screens_.push_back(main);
  current_.processIdentifier = static_cast<std::int32_t>(::getpid());
  long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 when it cannot tell; the member's default then stays.
  if (processors > 0) processorCount_ = processors;
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  // Both factors are widened before multiplying, so the product does not overflow where long has
  // 32 bits.
  if (pages > 0 && pageSize > 0)
    physicalMemory_ = static_cast<std::int64_t>(pages) * static_cast<std::int64_t>(pageSize);
}

void SimDesktop::setScreensChangedCallback(std::function<void()> callback) {
  screensChanged_ = std::move(callback);
}

void SimDesktop::setScreens(std::vector<Screen> screens) {
  screens_ = std::move(screens);
  if (screensChanged_) screensChanged_();
}

Screen SimDesktop::screenFromTopLeft(const Rect& frame, const Rect& visibleFrame,
                                     double firstScreenHeight) {
  auto flip = [firstScreenHeight](const Rect& r) {
    // The lower edge becomes the new origin: on a 900-high first screen, y 25 with height 875
    // gives 900 - 900 = 0.
    return Rect{r.x, firstScreenHeight - (r.y + r.height), r.width, r.height};
  };
  return Screen{flip(frame), flip(visibleFrame)};
}

void SimDesktop::setKeyDown(int keyCode, bool down) {
  if (down)
    keysDown_.insert(keyCode);
  else
    keysDown_.erase(keyCode);
}

void SimDesktop::setButtonDown(int button, bool down) {
  if (down)
    buttonsDown_.insert(button);
  else
    buttonsDown_.erase(button);
}

void SimDesktop::setRunningApplications(std::vector<RunningApplication> applications) {
  applications_ = std::move(applications);
}

void SimDesktop::setCurrentApplication(RunningApplication application) {
  current_ = std::move(application);
}

}  // namespace tarvel::platform
