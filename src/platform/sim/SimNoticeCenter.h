#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Notices.h"
#include "platform/RunLoop.h"

namespace tarvel::platform {

// The simulated notice server: the user notification center (delivering after each
// notice's delay on the loop's clock) and the Growl service (at once) in one, with the
// notices on show in the order they were delivered.
class SimNoticeCenter : public UserNotificationCenter, public GrowlService {
 public:
  struct Shown {
    NoticeId id = 0;
    bool growl = false;
    UserNotification center;        // when not growl
    GrowlNotification growlNotice;  // when growl
  };
  enum class Click { Default, Action, Close };
  enum class ClickOutcome { Done, NoSuchNotice, NoActionButton };

  void setRunLoop(RunLoop* loop) { loop_ = loop; }
  void setAvailable(bool center, bool growl) {
    centerAvailable_ = center;
    growlAvailable_ = growl;
  }

  bool available() const override { return centerAvailable_; }
  NoticeId scheduleNotification(const UserNotification& notice) override;
  void removeDeliveredNotification(NoticeId id) override;
  void setActivationListener(
      std::function<void(NoticeId, NoticeActivation, const ScriptRecord&)> listener) override {
    activationListener_ = std::move(listener);
  }

  bool isRunning() const override { return growlAvailable_; }
  void registerApplication(const std::string& applicationName,
                           const std::vector<std::string>& allNotifications,
                           const std::vector<std::string>& defaultNotifications) override;
  NoticeId notify(const GrowlNotification& notice) override;
  void setClickListener(std::function<void(const ScriptRecord&)> listener) override {
    clickListener_ = std::move(listener);
  }

  // The user acts on a shown notice; the notice is gone afterwards (unless the outcome
  // is NoActionButton, which keeps it).
  ClickOutcome click(NoticeId id, Click click);
  const std::vector<Shown>& shown() const { return shown_; }
  // Called at every delivery.
  void setDeliveryListener(std::function<void(const Shown&)> listener) {
    deliveryListener_ = std::move(listener);
  }
  const std::optional<std::vector<std::string>>& registeredNames() const {
    return registeredNames_;
  }

 private:
  void deliver(Shown shown);

  RunLoop* loop_ = nullptr;
  bool centerAvailable_ = true;
  bool growlAvailable_ = true;
  NoticeId nextId_ = 1;
  std::vector<Shown> shown_;
  std::function<void(NoticeId, NoticeActivation, const ScriptRecord&)> activationListener_;
  std::function<void(const ScriptRecord&)> clickListener_;
  std::function<void(const Shown&)> deliveryListener_;
  std::optional<std::vector<std::string>> registeredNames_;
};

}  // namespace tarvel::platform
