/*
 * Keeps the notices on show for two services that share one id counter and one list. Both kinds
 * pass through deliver, which appends the notice and tells the delivery listener; a scheduled one
 * gets there by a timer when a loop is set, otherwise at once. A click looks the notice up by id,
 * informs the listener of its kind and takes it off the list.
 */
#include "platform/sim/SimNoticeCenter.h"

#include <algorithm>

namespace tarvel::platform {

NoticeId SimNoticeCenter::scheduleNotification(const UserNotification& notice) {
  Shown shown;
  shown.id = nextId_++;
  shown.center = notice;
  if (loop_) {
    loop_->addTimer(notice.deliveryAfterSec, false,
                    [this, shown = std::move(shown)] { deliver(shown); });
    // By now shown has been moved into the timer's function, so the id comes from the counter:
    // raised from 1 to 2, it gives 1.
    return nextId_ - 1;
  }
  NoticeId id = shown.id;
  deliver(std::move(shown));
  return id;
}

void SimNoticeCenter::removeDeliveredNotification(NoticeId id) {
  // A notice still waiting for its timer is not in the list, so removing its id early does nothing
  // and it appears later all the same.
  shown_.erase(std::remove_if(shown_.begin(), shown_.end(),
                              [id](const Shown& shown) { return shown.id == id; }),
               shown_.end());
}

void SimNoticeCenter::registerApplication(const std::string&,
                                          const std::vector<std::string>& allNotifications,
                                          const std::vector<std::string>&) {
  registeredNames_ = allNotifications;
}

NoticeId SimNoticeCenter::notify(const GrowlNotification& notice) {
  Shown shown;
  shown.id = nextId_++;
  shown.growl = true;
  shown.growlNotice = notice;
  NoticeId id = shown.id;
  deliver(std::move(shown));
  return id;
}

void SimNoticeCenter::deliver(Shown shown) {
  shown_.push_back(std::move(shown));
  if (deliveryListener_) deliveryListener_(shown_.back());
}

SimNoticeCenter::ClickOutcome SimNoticeCenter::click(NoticeId id, Click click) {
  auto it = std::find_if(shown_.begin(), shown_.end(),
                         [id](const Shown& shown) { return shown.id == id; });
  if (it == shown_.end()) return ClickOutcome::NoSuchNotice;
  // Copied because erasing, or a listener that changes the list, would invalidate the iterator.
  Shown shown = *it;
  // Growl notices have no action button, and a center notice has one only if it carries a title
  // for it.
  if (click == Click::Action && (shown.growl || !shown.center.actionButtonTitle))
    return ClickOutcome::NoActionButton;
  if (shown.growl) {
    shown_.erase(it);
    // Closing a Growl notice removes it without calling the listener, whereas a closed center
    // notice is reported as Dismissed.
    if (click == Click::Default && clickListener_) clickListener_(shown.growlNotice.clickContext);
    return ClickOutcome::Done;
  }
  NoticeActivation activation = click == Click::Default  ? NoticeActivation::ContentsClicked
                                : click == Click::Action ? NoticeActivation::ActionButtonClicked
                                                         : NoticeActivation::Dismissed;
  if (activationListener_) activationListener_(id, activation, shown.center.userInfo);
  // The center's own client removes it; without one it goes anyway.
  removeDeliveredNotification(id);
  return ClickOutcome::Done;
}

}  // namespace tarvel::platform
