#pragma once

#include "platform/sim/SimConfigurationStore.h"
#include "platform/sim/SimFolderStreams.h"
#include "platform/sim/SimNotificationCenter.h"

namespace tarvel::platform {

// The simulated desktop's notification centers, configuration store and folder streams.
struct SimSystemNotifications {
  SimWorkspaceNotificationCenter workspace;
  SimDistributedNotificationCenter distributed;
  SimConfigurationStore store;
  SimFolderStreams folders;
};

}  // namespace tarvel::platform
