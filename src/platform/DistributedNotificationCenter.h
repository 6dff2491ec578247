#pragma once

#include "platform/PostedNotification.h"

namespace tarvel::platform {

// Notifications broadcast between processes. Their objects are texts (or none).
class DistributedNotificationCenter : public NotificationCenter {};

}  // namespace tarvel::platform
