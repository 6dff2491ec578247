#pragma once

#include <functional>
#include <string>

#include "platform/ConfigurationStore.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Accessibility.h"
#include "platform/FileChangeMonitor.h"
#include "platform/FolderStream.h"
#include "platform/HotKeyService.h"
#include "platform/InputState.h"
#include "platform/InputSynthesis.h"
#include "platform/KeyboardLayout.h"
#include "platform/LoginItems.h"
#include "platform/Notices.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/Sounds.h"
#include "platform/StatusBar.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "platform/WebViews.h"
#include "platform/Workspace.h"
#include "platform/WorkspaceActions.h"
#include "platform/WorkspaceNotificationCenter.h"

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
  // Change monitors for the script files; none checks the files before every call.
  platform::FileChangeMonitors* fileChanges = nullptr;
  // The status area that shows the menu-bar item and its menus; none shows nothing.
  platform::StatusBar* statusBar = nullptr;
  // The user's login items, for the standard login menu item; none leaves it off.
  platform::LoginItems* loginItems = nullptr;
  // System notifications and folder watching; a service left out is not watched.
  platform::WorkspaceNotificationCenter* workspaceNotifications = nullptr;
  platform::DistributedNotificationCenter* distributedNotifications = nullptr;
  platform::ConfigurationStore* configurationStore = nullptr;
  platform::FolderStreams* folderStreams = nullptr;
  // Other applications' user interfaces; none leaves every element unreachable.
  platform::Accessibility* accessibility = nullptr;
  // System-wide hot keys, the keyboard layout and synthetic input; none of each leaves
  // hot keys unregistered, key characters unknown and synthesis doing nothing.
  platform::HotKeyService* hotKeys = nullptr;
  platform::KeyboardLayout* keyboard = nullptr;
  platform::InputSynthesis* inputSynthesis = nullptr;
  // The web-view windows; none creates no window.
  platform::WebViews* webViews = nullptr;
  // Notices, their click actions and sounds; a service left out declines or does nothing.
  platform::UserNotificationCenter* notificationCenter = nullptr;
  platform::GrowlService* growl = nullptr;
  platform::WorkspaceActions* workspaceActions = nullptr;
  platform::SoundPlayer* sounds = nullptr;
  // The program that runs applets, as a login item starts it again.
  std::string programPath = "tarvel";
  // Ends the application once the quit sequence has run.
  std::function<void()> terminateApplication;
};

}  // namespace tarvel
