#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Notices.h"
#include "platform/WorkspaceActions.h"
#include "values/ScriptValue.h"

namespace tarvel {

// Notices posted through the user notification center or the Growl service, and the
// click actions they carry.
class Notices {
 public:
  struct Collaborators {
    platform::UserNotificationCenter* center = nullptr;
    platform::GrowlService* growl = nullptr;
    platform::WorkspaceActions* actions = nullptr;
    // The first running application whose name or bundle identifier is the text.
    std::function<std::optional<platform::RunningApplication>(const std::string&)>
        runningApplication;
    // Runs a main-script handler (not gated).
    std::function<void(const std::string& name, const ScriptList& argv)> runHandler;
    // The picture sources: an image from a URL or path, an application's icon.
    std::function<std::optional<platform::ImageModel>(const std::string&)> imageFromURLOrPath;
    std::function<std::optional<platform::ImageModel>(const std::string&)> iconOfApplication;
    // Tarvel's displayed name, for the Growl registration.
    std::string applicationName;
  };

  explicit Notices(Collaborators collaborators);

  // The command: posts the record through the service tried first, then the other.
  void postNotification(const ScriptRecord& record, bool isPostFirstGrowl);
  // Each answers 0 when it posted the notice and -1 when it declined.
  int postUserNotification(const ScriptRecord& record);
  int postGrowlNotification(const ScriptRecord& record);
  ScriptRecord registrationDictionaryForGrowl() const;
  // Runs the click actions of a notice record, in their fixed order.
  void growlNotificationWasClicked(const ScriptRecord& record);
  void didActivateNotification(platform::NoticeId id, platform::NoticeActivation activation,
                               const ScriptRecord& userInfo);

  // The Growl type names, fixed by the first Growl notice; none before it.
  const std::optional<std::vector<std::string>>& growlNotifiNameArray() const {
    return growlNotifiNameArray_;
  }

 private:
  Collaborators collaborators_;
  std::optional<std::vector<std::string>> growlNotifiNameArray_;
  bool isCenterDelegateSet_ = false;
  bool isGrowlDelegateSet_ = false;
};

}  // namespace tarvel
