/*
 * Builds the simulated services as members of one object and hands out their addresses through
 * services(). The returned table owns nothing, so this object, the loop, the log and the defaults
 * must outlive its use, and this object must not move meanwhile.
 */
#pragma once

#include "core/PlatformServices.h"
#include "platform/common/InotifyFileChangeMonitors.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimHotKeys.h"
#include "platform/sim/SimInputSynthesis.h"
#include "platform/sim/SimKeyboard.h"
#include "platform/sim/SimLoginItems.h"
#include "platform/sim/SimNotices.h"
#include "platform/sim/SimStatusBar.h"
#include "platform/sim/SimSystemNotifications.h"
#include "platform/sim/SimWebViews.h"

namespace tarvel {

// The simulated desktop's services, owned together: the headless program and the tests
// run applets on them.
struct SimulatedPlatform {
  // Members are built in the order they are declared, so the desktop has to precede accessibility,
  // notices and inputSynthesis, which are given it.
  platform::SimDesktop desktop;
  platform::SimStatusBar statusBar;
  platform::SimLoginItems loginItems;
  platform::SimAccessibility accessibility{desktop};
  platform::InotifyFileChangeMonitors fileChanges;
  platform::SimSystemNotifications notifications;
  platform::SimWebViews webViews;
  platform::SimNotices notices{desktop};
  // Must stay above hotKeys and inputSynthesis, which are built with it.
  platform::SimKeyboard keyboard;
  platform::SimHotKeys hotKeys{keyboard};
  platform::SimInputSynthesis inputSynthesis{desktop, keyboard};

  // The host's services over these, with the given loop, log and user defaults.
  PlatformServices services(platform::RunLoop& loop, platform::SystemLog& log,
                            platform::UserDefaults& defaults) {
    PlatformServices services;
    services.runLoop = &loop;
    services.log = &log;
    // One desktop stands behind four interfaces, so they work on the same simulated state.
    services.screens = &desktop;
    services.input = &desktop;
    services.workspace = &desktop;
    services.machine = &desktop;
    services.userDefaults = &defaults;
    services.fileChanges = &fileChanges;
    services.statusBar = &statusBar;
    services.loginItems = &loginItems;
    // The folder streams get the loop here, not at construction, as do the notices below.
    notifications.folders.setRunLoop(&loop);
    services.workspaceNotifications = &notifications.workspace;
    services.distributedNotifications = &notifications.distributed;
    services.configurationStore = &notifications.store;
    services.folderStreams = &notifications.folders;
    services.accessibility = &accessibility;
    services.webViews = &webViews;
    notices.setRunLoop(&loop);
    // Both kinds of notice go to one centre.
    services.notificationCenter = &notices.center;
    services.growl = &notices.center;
    services.workspaceActions = &notices.actions;
    services.sounds = &notices.sounds;
    services.hotKeys = &hotKeys;
    services.keyboard = &keyboard;
    services.inputSynthesis = &inputSynthesis;
    return services;
  }
};

}  // namespace tarvel
