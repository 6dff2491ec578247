#pragma once

#include "platform/PostedNotification.h"

namespace tarvel::platform {

// The workspace's notifications: applications launched, ended, activated, sleep and wake,
// volumes mounted ... Names are the full NSWorkspace...Notification names; notifications
// about an application carry it as `application`.
class WorkspaceNotificationCenter : public NotificationCenter {};

// The names of the notifications about running applications.
inline constexpr const char* kDidLaunchApplicationNotification =
    "NSWorkspaceDidLaunchApplicationNotification";
inline constexpr const char* kDidTerminateApplicationNotification =
    "NSWorkspaceDidTerminateApplicationNotification";
inline constexpr const char* kDidActivateApplicationNotification =
    "NSWorkspaceDidActivateApplicationNotification";
inline constexpr const char* kDidDeactivateApplicationNotification =
    "NSWorkspaceDidDeactivateApplicationNotification";

}  // namespace tarvel::platform
