#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Workspace.h"
#include "values/ScriptValue.h"

namespace tarvel::platform {

// A notification as a notification center hands it to its observers.
struct PostedNotification {
  std::string name;
  // The notification's object: null when it has none; a value of any other kind than a
  // text or a number stands for an object the script cannot see.
  ScriptValue object;
  // Its user information, as the center carries it (values of every kind); none when the
  // notification has none.
  std::optional<ScriptRecord> userInfo;
  // The application the notification is about (a workspace notification's
  // NSWorkspaceApplicationKey); none for every other notification.
  std::optional<RunningApplication> application;
};

// A center that calls an observer for each notification of a name. Every call of
// addObserver adds one more observer; nothing is ever withdrawn, so a name observed twice
// is delivered twice. Observers are called on the main thread, in the order they were added.
class NotificationCenter {
 public:
  using Observer = std::function<void(const PostedNotification&)>;
  virtual ~NotificationCenter() = default;
  virtual void addObserver(const std::string& name, Observer observer) = 0;
};

}  // namespace tarvel::platform
