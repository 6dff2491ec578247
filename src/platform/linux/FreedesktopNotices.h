#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Notices.h"
#include "platform/RunLoop.h"
#include "platform/media/NoticeSounds.h"

namespace tarvel::platform {

// Notices on the desktop's notification server (org.freedesktop.Notifications). Both
// services post there: the center form (title as summary, subtitle and text as the body,
// the buttons as actions, a delay before it shows) and the Growl form (the description as
// body, sticky as no timeout, an identifier replacing the notice it names, the picture as
// image data or icon). Notify is never waited for; without a server each notice logs one
// line. Clicks come back as ActionInvoked; "default" and "action" are clicks, after which
// the notice is closed.
class FreedesktopNotices : public UserNotificationCenter, public GrowlService {
 public:
  FreedesktopNotices(RunLoop& loop, std::string applicationName,
                     std::function<void(const std::string&)> log,
                     GDBusConnection* connection = nullptr);
  ~FreedesktopNotices() override;
  FreedesktopNotices(const FreedesktopNotices&) = delete;
  FreedesktopNotices& operator=(const FreedesktopNotices&) = delete;

  bool available() const override { return true; }
  NoticeId scheduleNotification(const UserNotification& notice) override;
  void removeDeliveredNotification(NoticeId id) override;
  void setActivationListener(
      std::function<void(NoticeId, NoticeActivation, const ScriptRecord&)> listener) override {
    activationListener_ = std::move(listener);
  }

  bool isRunning() const override { return true; }
  void registerApplication(const std::string&, const std::vector<std::string>&,
                           const std::vector<std::string>&) override {}
  NoticeId notify(const GrowlNotification& notice) override;
  void setClickListener(std::function<void(const ScriptRecord&)> listener) override {
    clickListener_ = std::move(listener);
  }

  // Finds the file of a notice sound by its name (the applet's own sounds); names it does
  // not find go to the desktop's sound theme.
  void setSoundFileLookup(std::function<std::optional<std::string>(const std::string&)> lookup) {
    soundFile_ = std::move(lookup);
  }

  // Where notice sounds play, asked at the first notice with a sound; without it (or when it
  // gives none) notices are silent.
  void setNoticeSounds(std::function<NoticeSounds*()> sounds) { noticeSounds_ = std::move(sounds); }

  // Notices sent and not yet closed, for tests.
  std::size_t shownCount() const { return shown_.size(); }

 private:
  struct Shown {
    NoticeId id = 0;
    bool growl = false;
    std::string title;
    ScriptRecord record;
    std::string identifier;
    std::uint32_t serverId = 0;
    bool sent = false;  // Notify went out
    bool closeWhenKnown = false;
  };

  // Runs the sends that waited for the server to tell whether it reads markup.
  void capabilitiesArrived();
  void deliver(NoticeId id, const UserNotification& notice);
  void deliver(NoticeId id, const GrowlNotification& notice);
  void send(NoticeId id, GVariant* arguments);
  void sent(NoticeId id, std::uint32_t serverId);
  void failed(NoticeId id);
  // Drops a notice from the tables (its server id and identifier with it).
  void forget(std::map<NoticeId, Shown>::iterator it);
  void closeOnServer(std::uint32_t serverId);
  std::string bodyText(const std::string& text) const;
  static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* signal, GVariant* parameters, gpointer self);
  void actionInvoked(std::uint32_t serverId, const std::string& action);
  void closed(std::uint32_t serverId);
  void playNoticeSound(const std::string& name);

  RunLoop& loop_;
  std::string applicationName_;
  std::function<void(const std::string&)> log_;
  GDBusConnection* connection_ = nullptr;
  guint actionSubscription_ = 0;
  guint closedSubscription_ = 0;
  bool bodyMarkup_ = false;
  bool capabilitiesKnown_ = false;
  std::vector<std::function<void()>> waitingForCapabilities_;
  NoticeId nextId_ = 1;
  std::map<NoticeId, Shown> shown_;
  std::map<std::uint32_t, NoticeId> byServerId_;
  std::map<std::string, std::uint32_t> serverIdByIdentifier_;
  std::function<void(NoticeId, NoticeActivation, const ScriptRecord&)> activationListener_;
  std::function<void(const ScriptRecord&)> clickListener_;
  std::function<std::optional<std::string>(const std::string&)> soundFile_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::function<NoticeSounds*()> noticeSounds_;
};

}  // namespace tarvel::platform
