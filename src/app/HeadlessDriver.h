#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "app/CommandLineTokens.h"
#include "app/JsonValues.h"
#include "app/NoticeDriverCommands.h"
#include "app/ProtocolOutput.h"
#include "app/SystemNotificationDriverCommands.h"
#include "app/WebViewDriverCommands.h"
#include "core/KestraneAppDelegate.h"
#include "platform/RunLoop.h"
#include "platform/sim/ManualRunLoop.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimHotKeys.h"
#include "platform/sim/SimInputSynthesis.h"
#include "platform/sim/SimStatusBar.h"
#include "platform/sim/SimWebViews.h"

namespace tarvel {

// The headless driver: one command per input line, exactly one answer line per command,
// written after everything the command caused, and event lines as things happen.
class HeadlessDriver {
 public:
  HeadlessDriver(KestraneAppDelegate& delegate, platform::SimDesktop& desktop,
                 platform::SimStatusBar& statusBar, platform::RunLoop& loop,
                 platform::ManualRunLoop* virtualLoop, ProtocolOutput& output);

  // Queues one input line; lines are handled in order, one at a time (a `wait` holds the
  // lines after it until its time has passed).
  void submitLine(const std::string& line);
  // The input has ended: the system asks the application to quit.
  void endOfInput();
  // Runs the launch handlers as a command runs: a quit during them is reported after
  // every line they wrote.
  void launch(const std::function<void()>& launchHandlers);
  // Called when the application terminates: the last line written.
  void applicationTerminated();
  bool finished() const { return finished_; }

  void writeEvent(const Json& event) { output_.writeLine(event); }
  // The simulated notification centers, store and folder streams the commands drive.
  void setSimulatedNotifications(platform::SimSystemNotifications& simulated) {
    notificationCommands_ =
        std::make_unique<SystemNotificationDriverCommands>(delegate_, simulated);
  }
  // The simulated accessibility trees (`world` "accessibility", `ax-notify`).
  void setAccessibility(platform::SimAccessibility* accessibility) {
    accessibility_ = accessibility;
  }
  // The simulated web views the window commands play on.
  void setWebViews(platform::SimWebViews& webViews) {
    webViewCommands_.emplace(delegate_, webViews);
  }
  // The simulated notice server, sounds and click actions.
  void setSimulatedNotices(platform::SimNotices& simulated) {
    noticeCommands_ = std::make_unique<NoticeDriverCommands>(
        delegate_, simulated, [this](const Json& event) { writeEvent(event); });
  }
  // The simulated hot keys and input synthesis (`hotkey`, "heldHotKeys", "synthesized").
  void setInputDevices(platform::SimHotKeys* hotKeys, platform::SimInputSynthesis* synthesis) {
    hotKeys_ = hotKeys;
    synthesis_ = synthesis;
  }

 private:
  void pump();
  // Handles one line; returns false when the answer comes later (`wait` in real time).
  bool handle(const std::string& line);
  void answer(const Json& line);
  Json stateJson();
  Json statusItemJson();
  // The menu the platform shows under this id, as MENU, or null.
  Json menuJson(std::int64_t id);
  void menuShown(const platform::SimStatusBar::OpenMenu& shown);
  void mouseAction(const std::string& command);
  Json choose(const std::vector<DriverArgument>& arguments);
  void applyWorld(const Json& world);
  void waitReal(double seconds);
  // For commands answered later (real-time `wait`, `settle`): the answer, then the next lines.
  void answerLater(const Json& line);
  // `settle [SECONDS]` (SettleDriverCommand.cpp); false when the answer comes later.
  bool settle(const std::vector<DriverArgument>& arguments);
  void settleInRealTime(double deadline);
  // Accessibility (AccessibilityDriverCommands.cpp): the trees a `world` command gives (an
  // error text when they are malformed), the answer of `ax-notify` (none for another
  // command) and the state keys.
  std::optional<std::string> readAccessibilityWorld(
      const Json& world,
      std::optional<std::vector<platform::SimAccessibility::Application>>& trees);
  std::optional<Json> accessibilityCommand(const std::string& command,
                                           const std::vector<DriverArgument>& arguments);
  void addAccessibilityState(Json& state);
  // Hot keys and synthetic input (InputDriverCommands.cpp): the answer of a command of
  // theirs, none for another command; their state keys; their part of `world`.
  std::optional<Json> inputCommand(const std::string& command,
                                   const std::vector<DriverArgument>& arguments);
  void addInputState(Json& state);
  void applyInputWorld(const Json& world);

  KestraneAppDelegate& delegate_;
  platform::SimDesktop& desktop_;
  platform::SimStatusBar& statusBar_;
  platform::RunLoop& loop_;
  platform::ManualRunLoop* virtualLoop_;
  ProtocolOutput& output_;
  std::unique_ptr<SystemNotificationDriverCommands> notificationCommands_;
  platform::SimAccessibility* accessibility_ = nullptr;
  std::unique_ptr<NoticeDriverCommands> noticeCommands_;
  platform::SimHotKeys* hotKeys_ = nullptr;
  platform::SimInputSynthesis* synthesis_ = nullptr;
  std::deque<std::string> pending_;
  bool busy_ = false;
  bool terminatedPending_ = false;
  bool finished_ = false;
  bool handling_ = false;
  bool inputEnded_ = false;
  std::optional<WebViewDriverCommands> webViewCommands_;
};

}  // namespace tarvel
