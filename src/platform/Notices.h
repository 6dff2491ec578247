#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/MenuModel.h"
#include "values/ScriptValue.h"

namespace tarvel::platform {

using NoticeId = std::uint64_t;

// The sound name that stands for the system's default notice sound.
inline constexpr const char* kDefaultSoundName = "DefaultSoundName";

// A notice for the user notification center. The user information travels with it and
// comes back when the notice is activated.
struct UserNotification {
  std::optional<std::string> title;
  std::optional<std::string> subtitle;
  std::optional<std::string> informativeText;
  std::optional<std::string> actionButtonTitle;  // present: the notice has an action button
  std::optional<std::string> otherButtonTitle;
  std::optional<std::string> soundName;  // none: silent; kDefaultSoundName: the default sound
  double deliveryAfterSec = 0.1;
  ScriptRecord userInfo;
};

enum class NoticeActivation {
  ContentsClicked,      // the notice itself
  ActionButtonClicked,  // its action button
  Dismissed,            // closed, or its other button: no click
};

// The system's user notification center.
class UserNotificationCenter {
 public:
  virtual ~UserNotificationCenter() = default;
  // Whether the center exists; without it the center path declines.
  virtual bool available() const = 0;
  // Delivers the notice after its delay; returns its id.
  virtual NoticeId scheduleNotification(const UserNotification& notice) = 0;
  virtual void removeDeliveredNotification(NoticeId id) = 0;
  // Called on the main thread when the user activates a delivered notice.
  virtual void setActivationListener(
      std::function<void(NoticeId, NoticeActivation, const ScriptRecord& userInfo)> listener) = 0;
};

// Where a Growl notice's picture came from.
enum class NoticePictureSource { Image, Icon };

struct GrowlNotification {
  std::string title;
  std::string description;
  std::string notificationName;
  std::optional<ImageModel> picture;
  std::optional<NoticePictureSource> pictureSource;
  // The application whose icon was found (an icon name or file for the desktop).
  std::optional<std::string> iconFile;
  bool sticky = false;
  std::optional<std::string> identifier;
  int priority = 0;
  ScriptRecord clickContext;
};

// The second notice service ("Growl"): registered once, then notified at once.
class GrowlService {
 public:
  virtual ~GrowlService() = default;
  // Whether the service runs; without it the Growl path declines.
  virtual bool isRunning() const = 0;
  virtual void registerApplication(const std::string& applicationName,
                                   const std::vector<std::string>& allNotifications,
                                   const std::vector<std::string>& defaultNotifications) = 0;
  virtual NoticeId notify(const GrowlNotification& notice) = 0;
  // Called on the main thread when the user clicks a notice.
  virtual void setClickListener(std::function<void(const ScriptRecord& clickContext)> listener) = 0;
};

}  // namespace tarvel::platform
