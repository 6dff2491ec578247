#pragma once

#include <functional>

#include "platform/InputState.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

namespace tarvel {

// The platform services the host runs on, chosen and owned by the program's main().
struct PlatformServices {
  platform::RunLoop* runLoop = nullptr;
  platform::SystemLog* log = nullptr;
  platform::Screens* screens = nullptr;
  platform::InputState* input = nullptr;
  platform::Workspace* workspace = nullptr;
  platform::Machine* machine = nullptr;
  platform::UserDefaults* userDefaults = nullptr;
  // Ends the application once the quit sequence has run.
  std::function<void()> terminateApplication;
};

}  // namespace tarvel
