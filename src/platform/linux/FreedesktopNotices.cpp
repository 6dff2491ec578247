/*
 * Shows notices on the desktop through the notification server on the session bus and reports
 * clicks back to the listeners. Both kinds of notice get a local id and an entry in shown_ at
 * once, then wait until the capability answer is in before deliver() builds the message and send()
 * posts it. The reply brings the server's own id, which sent() files in byServerId_, and by
 * identifier where there is one. Signals carry that id and are traced back through the same maps.
 * Replies arrive asynchronously, so an entry may be removed, replaced or fail at each stage, and
 * every step looks it up afresh.
 */
#include "platform/linux/FreedesktopNotices.h"

#include <memory>

namespace tarvel::platform {

namespace {

// Serves as both the bus name and the interface name in the calls and subscriptions below.
constexpr const char* kServer = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// The freedesktop sound theme's name for the default notice sound.
constexpr const char* kDefaultNoticeEvent = "message-new-instant";

// What an asynchronous reply needs to find its notice, if the notices still exist.
struct ReplyTarget {
  // Expires when the destructor resets alive_, so it must be tested before the raw pointer beside
  // it is used.
  std::weak_ptr<bool> alive;
  FreedesktopNotices* notices;
  // 0 for the capability query, which belongs to no notice.
  NoticeId id;
};

// D-Bus strings must be UTF-8: a script's text that is not goes out with its bad bytes
// replaced (U+FFFD), rather than lost.
std::string utf8(const std::string& text) {
  // The length is passed explicitly, so a NUL inside the text counts as invalid and is replaced
  // too; the c_str() calls further down then don't cut the text short.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

// An icon file goes as a file URI, which servers read and which holds any path.
std::string iconUri(const std::string& file) {
  // Anything but an absolute path, such as a themed icon's name, is passed on as it is.
  if (file.empty() || file[0] != '/') return utf8(file);
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

// Packs the pixels as width, height, bytes per row, alpha flag, bits per sample, channels and
// data. Rows must follow each other without padding: a 2 by 3 picture has 8 bytes per row and 24
// in all. The caller checks that rgba is set; the bytes are copied into the variant, so the
// picture need not outlive the call.
GVariant* imageDataHint(const ImageModel& picture) {
  const std::size_t bytes = static_cast<std::size_t>(picture.pixelWidth) * picture.pixelHeight * 4;
  GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, picture.rgba->data(), bytes, 1);
  return g_variant_new("(iiibii@ay)", picture.pixelWidth, picture.pixelHeight,
                       picture.pixelWidth * 4, TRUE, 8, 4, data);
}

}  // namespace

FreedesktopNotices::FreedesktopNotices(RunLoop& loop, std::string applicationName,
                                       std::function<void(const std::string&)> log,
                                       GDBusConnection* connection)
    : loop_(loop), applicationName_(std::move(applicationName)), log_(std::move(log)) {
  // Either way this object ends up owning one reference, which the destructor releases.
  connection_ = connection ? G_DBUS_CONNECTION(g_object_ref(connection))
                           : g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!connection_) {
    capabilitiesKnown_ = true;  // every send fails at once
    return;
  }
  // Only the server's signals count: a click runs the notice's actions, so another client of
  // the bus must not be able to fake one (GDBus matches the name's current owner).
  actionSubscription_ = g_dbus_connection_signal_subscribe(
      connection_, kServer, kServer, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &FreedesktopNotices::onSignal, this, nullptr);
  closedSubscription_ = g_dbus_connection_signal_subscribe(
      connection_, kServer, kServer, "NotificationClosed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &FreedesktopNotices::onSignal, this, nullptr);
  // Whether bodies may carry markup decides how they are escaped: asked once (without
  // starting a server for it); notices posted before the answer wait for it.
  auto* target = new ReplyTarget{alive_, this, 0};
  // A failed call, for instance because no server is running yet, still reaches the callback.
  // Notify is sent without the no-auto-start flag, so the first notice may start the server.
  g_dbus_connection_call(
      connection_, kServer, kPath, kServer, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ReplyTarget> target(static_cast<ReplyTarget*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        // The reply is owned by the callback and must be released even when the notices are gone.
        if (target->alive.expired()) {
          if (reply) g_variant_unref(reply);
          return;
        }
        if (reply) {
          GVariantIter* iter = nullptr;
          g_variant_get(reply, "(as)", &iter);
          const gchar* capability = nullptr;
          // "&s" borrows each string from the reply, so nothing is freed per item, but the reply
          // has to stay until the loop is over.
          while (g_variant_iter_next(iter, "&s", &capability))
            if (g_strcmp0(capability, "body-markup") == 0) target->notices->bodyMarkup_ = true;
          g_variant_iter_free(iter);
          g_variant_unref(reply);
        }
        // Runs after an error as well, with bodyMarkup_ unchanged; otherwise the waiting notices
        // would never go out.
        target->notices->capabilitiesArrived();
      },
      target);
}

// The flag is set first, so notices posted from now on skip the queue. The queue is swapped into a
// local before it runs, so nothing called from there can change the vector being walked. Waiting
// notices leave in the order in which they joined it.
void FreedesktopNotices::capabilitiesArrived() {
  capabilitiesKnown_ = true;
  std::vector<std::function<void()>> waiting;
  waiting.swap(waitingForCapabilities_);
  for (auto& send : waiting) send();
}

FreedesktopNotices::~FreedesktopNotices() {
  *alive_ = false;
  // Replies still under way now find their weak pointer expired and leave this object alone.
  alive_.reset();
  if (connection_) {
    if (actionSubscription_) g_dbus_connection_signal_unsubscribe(connection_, actionSubscription_);
    if (closedSubscription_) g_dbus_connection_signal_unsubscribe(connection_, closedSubscription_);
    g_object_unref(connection_);
  }
}

// Escapes the text only for a server that reads markup: "a & b" then goes out as "a &amp; b". Any
// other server would show the escape literally. It relies on bodyMarkup_ being settled, which is
// why delivery waits for the capabilities.
std::string FreedesktopNotices::bodyText(const std::string& given) const {
  std::string text = utf8(given);
  if (!bodyMarkup_) return text;
  gchar* escaped = g_markup_escape_text(text.c_str(), -1);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

NoticeId FreedesktopNotices::scheduleNotification(const UserNotification& notice) {
  NoticeId id = nextId_++;
  // The entry exists from scheduling on, not from delivery, so a notice can be removed while its
  // delay runs. The timer still fires, but deliver() then finds no entry and stops.
  Shown& shown = shown_[id];
  shown.id = id;
  shown.title = notice.title.value_or("");
  shown.record = notice.userInfo;
  // Copies the notice, since the caller's may be gone when the timer fires or the capabilities
  // arrive.
  auto due = [this, id, notice] {
    if (capabilitiesKnown_)
      deliver(id, notice);
    else
      waitingForCapabilities_.push_back([this, id, notice] { deliver(id, notice); });
  };
  // No delay: out at once (Notify is not waited for), without a timer.
  if (notice.deliveryAfterSec > 0)
    loop_.addTimer(notice.deliveryAfterSec, false, std::move(due));
  else
    due();
  // Without a bus connection the entry may already have been dropped by failed(); removing this id
  // later is then harmless, as the lookup finds nothing.
  return id;
}

void FreedesktopNotices::deliver(NoticeId id, const UserNotification& notice) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return;  // removed before it was delivered
  // Set before sending: from here a removal can't just drop the entry, but has to wait for the
  // server's id to close the notice.
  it->second.sent = true;
  std::string body;
  if (notice.subtitle) body = bodyText(*notice.subtitle);
  // Subtitle and text share the body, one above the other; a missing or empty subtitle leaves no
  // blank first line.
  if (notice.informativeText) {
    if (!body.empty()) body += "\n";
    body += bodyText(*notice.informativeText);
  }
  // A flat list of pairs, each a key followed by its label. The key comes back in ActionInvoked,
  // and "default" stands for a click on the notice itself.
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  const std::string title = utf8(notice.title.value_or(""));
  g_variant_builder_add(&actions, "s", title.c_str());
  if (notice.actionButtonTitle) {
    g_variant_builder_add(&actions, "s", "action");
    g_variant_builder_add(&actions, "s", utf8(*notice.actionButtonTitle).c_str());
  }
  if (notice.otherButtonTitle) {
    g_variant_builder_add(&actions, "s", "other");
    g_variant_builder_add(&actions, "s", utf8(*notice.otherButtonTitle).c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // The sound, if any, is played here; the server plays none of its own.
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  // The 0 replaces no earlier notice and the -1 leaves the display time to the server. Creating
  // the variant also consumes both builders.
  send(id, g_variant_new("(susssasa{sv}i)", utf8(applicationName_).c_str(), 0u, "", title.c_str(),
                         body.c_str(), &actions, &hints, -1));
  // Doesn't wait for the server's reply, so the sound doesn't depend on the notice being shown.
  if (notice.soundName) playNoticeSound(*notice.soundName);
}

NoticeId FreedesktopNotices::notify(const GrowlNotification& notice) {
  NoticeId id = nextId_++;
  Shown& shown = shown_[id];
  shown.id = id;
  shown.growl = true;
  shown.title = notice.title;
  shown.record = notice.clickContext;
  // An empty identifier counts as none: sent() doesn't file it, so it replaces nothing.
  if (notice.identifier) shown.identifier = *notice.identifier;
  if (capabilitiesKnown_)
    deliver(id, notice);
  else
    waitingForCapabilities_.push_back([this, id, notice] { deliver(id, notice); });
  return id;
}

void FreedesktopNotices::deliver(NoticeId id, const GrowlNotification& notice) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return;  // removed before it was sent
  it->second.sent = true;
  // Stays 0, meaning a new notice, unless an earlier one with this identifier has already been
  // given its server id. If that reply is still under way, sent() settles the matter afterwards.
  std::uint32_t replaces = 0;
  if (notice.identifier) {
    auto it = serverIdByIdentifier_.find(*notice.identifier);
    if (it != serverIdByIdentifier_.end()) replaces = it->second;
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  const std::string title = utf8(notice.title);
  g_variant_builder_add(&actions, "s", title.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  std::string icon;
  // An icon source without a file falls through to the picture, if there is one with pixels.
  if (notice.pictureSource == NoticePictureSource::Icon && notice.iconFile)
    icon = iconUri(*notice.iconFile);
  else if (notice.picture && notice.picture->rgba && notice.picture->pixelWidth > 0)
    g_variant_builder_add(&hints, "{sv}", "image-data", imageDataHint(*notice.picture));
  // A sticky notice gets a timeout of 0, which means it doesn't expire.
  send(id, g_variant_new("(susssasa{sv}i)", utf8(applicationName_).c_str(), replaces, icon.c_str(),
                         title.c_str(), bodyText(notice.description).c_str(), &actions, &hints,
                         notice.sticky ? 0 : -1));
}

void FreedesktopNotices::send(NoticeId id, GVariant* arguments) {
  if (!connection_) {
    // The arguments arrive as a floating reference that the bus call would have taken over;
    // without a call, sinking and releasing it frees them.
    g_variant_unref(g_variant_ref_sink(arguments));
    failed(id);
    return;
  }
  auto* target = new ReplyTarget{alive_, this, id};
  g_dbus_connection_call(
      connection_, kServer, kPath, kServer, "Notify", arguments, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ReplyTarget> target(static_cast<ReplyTarget*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (target->alive.expired()) {
          if (reply) g_variant_unref(reply);
          return;
        }
        // Covers a missing server, an error answer and a reply of the wrong type alike.
        if (!reply) {
          target->notices->failed(target->id);
          return;
        }
        guint32 serverId = 0;
        g_variant_get(reply, "(u)", &serverId);
        g_variant_unref(reply);
        target->notices->sent(target->id, serverId);
      },
      target);
}

// Ties a notice to the id that the server gave it. If notice 1 holds server id 7 and notice 2
// replaces it, the reply is 7 again and entry 1 is dropped without a close, which would take down
// notice 2.
void FreedesktopNotices::sent(NoticeId id, std::uint32_t serverId) {
  auto it = shown_.find(id);
  if (it == shown_.end()) {
    // Without an entry nothing here could take this notice down later, so it is closed right away.
    closeOnServer(serverId);
    return;
  }
  it->second.serverId = serverId;
  // A notice that replaced another (same identifier) took over its server id: the one it
  // replaced is gone from the screen.
  if (auto replaced = byServerId_.find(serverId);
      replaced != byServerId_.end() && replaced->second != id)
    shown_.erase(replaced->second);
  byServerId_[serverId] = id;
  if (!it->second.identifier.empty()) {
    // The notice this one should have replaced was not named yet when this one was sent:
    // it goes now, so that one notice per identifier stays.
    auto named = serverIdByIdentifier_.find(it->second.identifier);
    // Example: notices 1 and 2 share an identifier and both go out before any reply. Notice 1 is
    // named 7, then notice 2 is named 8; 7 is closed and its entry dropped, and the identifier now
    // leads to 8.
    if (named != serverIdByIdentifier_.end() && named->second != serverId) {
      if (auto older = byServerId_.find(named->second); older != byServerId_.end()) {
        closeOnServer(named->second);
        shown_.erase(older->second);
        byServerId_.erase(older);
      }
    }
    serverIdByIdentifier_[it->second.identifier] = serverId;
  }
  // Comes last, because the removal needs the server id and the maps filled in above, and it
  // erases the entry.
  if (it->second.closeWhenKnown) removeDeliveredNotification(id);
}

// The notice never got a server id, so only shown_ holds anything to clear.
void FreedesktopNotices::failed(NoticeId id) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return;
  if (log_) log_("No notification server: notice '" + it->second.title + "' not shown");
  shown_.erase(it);
}

void FreedesktopNotices::removeDeliveredNotification(NoticeId id) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return;
  if (!it->second.sent) {
    shown_.erase(it);  // never reaches the server
    return;
  }
  if (it->second.serverId == 0) {
    // Not answered yet: closed as soon as the server names it.
    it->second.closeWhenKnown = true;
    return;
  }
  // The entry is forgotten without waiting for the server, so the NotificationClosed signal that
  // follows finds no match and is ignored.
  closeOnServer(it->second.serverId);
  forget(it);
}

void FreedesktopNotices::forget(std::map<NoticeId, Shown>::iterator it) {
  // An identifier names a shown notice only: a later notice with it is a new one.
  if (auto named = serverIdByIdentifier_.find(it->second.identifier);
      named != serverIdByIdentifier_.end() && named->second == it->second.serverId)
    serverIdByIdentifier_.erase(named);
  // Both map entries are found through the iterator, so the notice itself has to be erased last.
  byServerId_.erase(it->second.serverId);
  shown_.erase(it);
}

void FreedesktopNotices::closeOnServer(std::uint32_t serverId) {
  // The server doesn't hand out 0 as an id; here it means that none is known.
  if (!connection_ || serverId == 0) return;
  g_dbus_connection_call(connection_, kServer, kPath, kServer, "CloseNotification",
                         g_variant_new("(u)", serverId), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, nullptr, nullptr);
}

void FreedesktopNotices::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar* signal, GVariant* parameters, gpointer self) {
  auto* notices = static_cast<FreedesktopNotices*>(self);
  // The type is checked before unpacking, because g_variant_get must not be given a format that
  // doesn't match the value.
  if (g_strcmp0(signal, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 serverId = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &serverId, &action);
    notices->actionInvoked(serverId, action);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 serverId = 0, reason = 0;
    // The reason is not passed on: expired, dismissed or closed by a call, the notice is forgotten
    // in the same way.
    g_variant_get(parameters, "(uu)", &serverId, &reason);
    notices->closed(serverId);
  }
}

void FreedesktopNotices::actionInvoked(std::uint32_t serverId, const std::string& action) {
  auto known = byServerId_.find(serverId);
  // The server's signals also tell of other programs' notices, whose ids are not in the map.
  if (known == byServerId_.end()) return;
  auto it = shown_.find(known->second);
  if (it == shown_.end()) return;
  // A copy, because the removal or the listener may erase the entry while its id and record are
  // still needed.
  Shown shown = it->second;
  if (shown.growl) {
    // Removed before the listener runs, unlike the other kind of notice below, whose listener runs
    // first.
    removeDeliveredNotification(shown.id);
    if (action == "default" && clickListener_) clickListener_(shown.record);
    return;
  }
  if (action == "default" || action == "action") {
    NoticeActivation activation = action == "default" ? NoticeActivation::ContentsClicked
                                                      : NoticeActivation::ActionButtonClicked;
    if (activationListener_)
      activationListener_(shown.id, activation, shown.record);  // which removes it
    // Does nothing if the listener has already removed the notice.
    removeDeliveredNotification(shown.id);
  } else {
    // The "other" button, like any unknown key, only dismisses the notice; no listener is told.
    removeDeliveredNotification(shown.id);
  }
}

void FreedesktopNotices::closed(std::uint32_t serverId) {
  auto known = byServerId_.find(serverId);
  if (known == byServerId_.end()) return;
  auto it = shown_.find(known->second);
  if (it == shown_.end()) {
    byServerId_.erase(known);
    return;
  }
  forget(it);
}

// Picks the sound by the form of the name: an absolute path is played as a file, another name is
// looked up through soundFile_, and a name without a file is played as a sound theme event. The
// default name skips the lookup and maps to its own event. Without a sound player nothing happens.
void FreedesktopNotices::playNoticeSound(const std::string& name) {
  NoticeSounds* sounds = noticeSounds_ ? noticeSounds_() : nullptr;
  if (!sounds) return;
  std::optional<std::string> file;
  if (!name.empty() && name[0] == '/')
    file = name;
  else if (name != kDefaultSoundName && soundFile_)
    file = soundFile_(name);
  if (file)
    sounds->playFile(*file);
  else
    sounds->playEvent(name == kDefaultSoundName ? kDefaultNoticeEvent : name);
}

}  // namespace tarvel::platform
