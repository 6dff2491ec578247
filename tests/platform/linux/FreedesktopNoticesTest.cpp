/*
 * Runs FreedesktopNotices against a recording notification server over a private D-Bus daemon and
 * compares what crosses the bus. The server owns the notification name on one connection, and the
 * notices object posts through another. The server answers from the default main context of the
 * test's own thread, so a test has to spin that context before anything can arrive. Tests post a
 * notice, wait for the Notify call, compare its arguments as GVariant text, then send signals back
 * and look at the recorded clicks and activations. Server ids start at 1 in each test, and the
 * expectations rely on that.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "platform/common/GlibRunLoop.h"
#include "platform/linux/FreedesktopNotices.h"

namespace tarvel::platform {
namespace {

// A private bus for these tests. GTestDBus clears DISPLAY and points the session bus at
// itself; both are put back, since the desktop tests of this program need them.
const std::string& privateBusAddress() {
  // The initialiser runs once, at the first call, so the tests of one process share one daemon and
  // one address. The environment is read before the daemon starts, because g_test_dbus_up is what
  // changes it.
  static const std::string address = [] {
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) {
      const char* value = std::getenv(name);
      saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    std::string made = g_test_dbus_get_bus_address(bus);
    for (const auto& [name, value] : saved) {
      if (value)
        ::setenv(name, value->c_str(), 1);
      else
        ::unsetenv(name);
    }
    return made;  // the daemon ends with this program
  }();
  return address;
}

// Each call opens a separate connection with its own unique name, which lets a test tell the
// server, the client and a stranger apart. The MESSAGE_BUS_CONNECTION flag makes GIO say Hello to
// the daemon; without it there would be no unique name. The caller owns the reference, and a
// failed connection comes back as null.
GDBusConnection* newBusConnection() {
  return g_dbus_connection_new_for_address_sync(
      privateBusAddress().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// Turns the default main context for about that long without blocking in it: an iteration that
// dispatched nothing is followed by a sleep of 1 ms. The end is in microseconds, so 50 becomes
// 50000. The whole time is used even when what the test waits for came early.
void spinMainContext(int milliseconds) {
  gint64 end = g_get_monotonic_time() + milliseconds * 1000;
  while (g_get_monotonic_time() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
}

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// A notification server on a connection of its own: keeps every Notify's arguments, gives
// ids from 1 (a replaces_id that names a notice keeps its id), and sends signals to the
// notices' client alone, as servers do.
class RecordingServer {
 public:
  // The object is registered before the name is requested, so a client that finds the name also
  // finds the methods. RequestName is a blocking call, hence the name is settled by the time the
  // fixture creates its client.
  explicit RecordingServer(std::vector<std::string> capabilities)
      : capabilities_(std::move(capabilities)), connection_(newBusConnection()) {
    static const char* xml =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/>"
        "<arg type='s'/><arg type='as'/><arg type='a{sv}'/><arg type='i'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='CloseNotification'><arg type='u'/></method>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "</interface></node>";
    node_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {&RecordingServer::onCall, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_, kPath, node_->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kName, 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  ~RecordingServer() {
    for (GVariant* call : notifies) g_variant_unref(call);
    // Gives the name up before the next test's server asks for it.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_dbus_node_info_unref(node_);
  }

  // Sends to one unique name, not to the whole bus, then spins for 100 ms so that the client's
  // handlers have run before the next expectation. The body may be a fresh floating GVariant,
  // since emitting consumes it. The sender is a parameter so that a test can play a stranger.
  void emit(GDBusConnection* from, const std::string& to, const char* signal, GVariant* body) {
    g_dbus_connection_emit_signal(from, to.c_str(), kPath, kName, signal, body, nullptr);
    spinMainContext(100);
  }
  void emit(const std::string& to, const char* signal, GVariant* body) {
    emit(connection_, to, signal, body);
  }

  // The n-th Notify's argument at `index`, as GVariant text.
  std::string argument(std::size_t n, std::size_t index) const {
    if (n >= notifies.size()) return "(no Notify " + std::to_string(n) + ")";
    GVariant* child = g_variant_get_child_value(notifies[n], index);
    // FALSE leaves out type annotations: an unsigned zero prints as 0 and not as uint32 0, while
    // strings keep their quotes, as in 'Title'.
    gchar* text = g_variant_print(child, FALSE);
    std::string out = text;
    g_free(text);
    g_variant_unref(child);
    return out;
  }
  // The value of a hint of the n-th Notify, as GVariant text ("" when absent).
  std::string hint(std::size_t n, const char* key) const {
    if (n >= notifies.size()) return "";
    // Argument 6 of Notify is the a{sv} dictionary of hints. The lookup unwraps the variant around
    // the value, and the null type accepts a value of any type.
    GVariant* hints = g_variant_get_child_value(notifies[n], 6);
    GVariant* value = g_variant_lookup_value(hints, key, nullptr);
    std::string out;
    if (value) {
      gchar* text = g_variant_print(value, FALSE);
      out = text;
      g_free(text);
      g_variant_unref(value);
    }
    g_variant_unref(hints);
    return out;
  }

  std::vector<GVariant*> notifies;
  std::vector<guint32> closed;

 private:
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer data) {
    auto* self = static_cast<RecordingServer*>(data);
    if (g_strcmp0(method, "Notify") == 0) {
      // The parameters belong to the invocation, which the reply below uses up, so keeping them
      // takes a reference.
      self->notifies.push_back(g_variant_ref(parameters));
      guint32 replaces = 0;
      g_variant_get_child(parameters, 1, "u", &replaces);
      // The counter moves only for new notices: calls with a replaces_id of 0, 1 and 0 are
      // answered 1, 1 and 2.
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u)", replaces ? replaces : ++self->next_));
    } else if (g_strcmp0(method, "CloseNotification") == 0) {
      guint32 id = 0;
      g_variant_get(parameters, "(u)", &id);
      // Only the call is recorded, and no NotificationClosed goes back. A count of shown notices
      // that falls after this falls by the client's own bookkeeping.
      self->closed.push_back(id);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
      for (const auto& capability : self->capabilities_)
        g_variant_builder_add(&list, "s", capability.c_str());
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
    }
  }

  std::vector<std::string> capabilities_;
  GDBusConnection* connection_;
  GDBusNodeInfo* node_ = nullptr;
  guint32 next_ = 0;
};

// Puts a server and a client on the private bus and records what the client's listeners are told.
// The order of the members matters: the server is built, and has asked for its name, before the
// client and the notices exist, and the records are declared ahead of the notices, whose callbacks
// write to them.
class FreedesktopNoticesTest : public ::testing::Test {
 protected:
  explicit FreedesktopNoticesTest(std::vector<std::string> capabilities = {"actions", "body"})
      : server(std::move(capabilities)), client(newBusConnection()) {
    notices = std::make_unique<FreedesktopNotices>(
        loop, "Probe", [this](const std::string& line) { log.push_back(line); }, client);
    notices->setClickListener([this](const ScriptRecord& record) { clicks.push_back(record); });
    notices->setActivationListener(
        [this](NoticeId, NoticeActivation activation, const ScriptRecord& record) {
          activations.emplace_back(activation, record);
        });
    spinMainContext(50);  // the capabilities come back
  }
  ~FreedesktopNoticesTest() override {
    // Destroyed by hand before the fixture gives up its reference to the client; as a plain member
    // it would go only after that. The server goes later still, with the other members.
    notices.reset();
    g_object_unref(client);
  }
  std::string self() const { return g_dbus_connection_get_unique_name(client); }
  // Waits until the server has seen that many Notify calls and the client has its answers.
  void waitForNotifies(std::size_t count) {
    // Gives up after at most 200 rounds of 5 ms, about a second, without failing; the expectations
    // that follow then show what is missing. The extra 50 ms let the replies with the ids reach
    // the client, which later clicks and replacements depend on.
    for (int i = 0; i < 200 && server.notifies.size() < count; ++i) spinMainContext(5);
    spinMainContext(50);
  }

  // The tag travels in the click context, so the record of a click tells which notice it came from
  // even when two share an identifier.
  static GrowlNotification growl(const std::string& title, const std::string& description,
                                 const std::string& tag) {
    GrowlNotification notice;
    notice.title = title;
    notice.description = description;
    notice.notificationName = "Message";
    notice.clickContext.set("tag", ScriptValue(tag));
    return notice;
  }

  GlibRunLoop loop;
  RecordingServer server;
  GDBusConnection* client;
  std::vector<std::string> log;
  std::vector<ScriptRecord> clicks;
  std::vector<std::pair<NoticeActivation, ScriptRecord>> activations;
  std::unique_ptr<FreedesktopNotices> notices;
};

TEST_F(FreedesktopNoticesTest, TheGrowlFormCarriesItsDescriptionPictureStickinessAndIdentifier) {
  GrowlNotification first = growl("Title", "Sub\nText", "first");
  first.sticky = true;
  first.identifier = "job-7";
  // Two RGBA pixels side by side, an opaque red one and a blue one with alpha 128, make 8 bytes.
  first.picture = ImageModel{2,
                             1,
                             "pic",
                             2,
                             1,
                             std::make_shared<std::vector<std::uint8_t>>(
                                 std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128})};
  first.pictureSource = NoticePictureSource::Image;
  notices->notify(first);
  waitForNotifies(1);
  EXPECT_EQ(server.argument(0, 0), "'Probe'");
  EXPECT_EQ(server.argument(0, 1), "0");
  EXPECT_EQ(server.argument(0, 2), "''") << "the picture goes as image data";
  EXPECT_EQ(server.argument(0, 3), "'Title'");
  EXPECT_EQ(server.argument(0, 4), "'Sub\\nText'");
  EXPECT_EQ(server.argument(0, 5), "['default', 'Title']");
  // Width 2, height 1, row stride 2 * 4 = 8, has alpha, 8 bits a sample, 4 channels, then the
  // bytes unchanged.
  EXPECT_EQ(server.hint(0, "image-data"),
            "(2, 1, 8, true, 8, 4, [0xff, 0x00, 0x00, 0xff, 0x00, 0x00, 0xff, 0x80])");
  EXPECT_EQ(server.argument(0, 7), "0") << "sticky: no timeout";

  // The same identifier replaces the notice on the server, which keeps its id.
  GrowlNotification second = growl("Again", "", "second");
  second.identifier = "job-7";
  second.picture = ImageModel{32, 32, "/usr/share/icons/app.png",
                              1,  1,  std::make_shared<std::vector<std::uint8_t>>(4, 0)};
  second.pictureSource = NoticePictureSource::Icon;
  second.iconFile = "/usr/share/icons/app.png";
  notices->notify(second);
  waitForNotifies(2);
  EXPECT_EQ(server.argument(1, 1), "1");
  EXPECT_EQ(server.argument(1, 2), "'file:///usr/share/icons/app.png'") << "an icon by its file";
  EXPECT_EQ(server.hint(1, "image-data"), "");
  EXPECT_EQ(server.argument(1, 7), "-1") << "not sticky: the server's timeout";
  EXPECT_EQ(notices->shownCount(), 1u) << "the replaced notice is gone";

  // A click on it comes with the record of the notice that replaced the first.
  server.emit(self(), "ActionInvoked", g_variant_new("(us)", 1u, "default"));
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].find("tag")->text(), "second");
  EXPECT_EQ(server.closed, std::vector<guint32>{1u}) << "a clicked notice is closed";
  EXPECT_EQ(notices->shownCount(), 0u);

  // Its identifier names no shown notice any more: the next one with it is new.
  notices->notify(second);
  waitForNotifies(3);
  EXPECT_EQ(server.argument(2, 1), "0");
}

// The first post gets id 1. Once the server reports that id closed, the identifier k must no
// longer lead to it, so the second post goes out with replaces_id 0 and gets id 2.
TEST_F(FreedesktopNoticesTest, AnIdentifierOfANoticeTheServerClosedStartsANewNotice) {
  GrowlNotification notice = growl("T", "D", "x");
  notice.identifier = "k";
  notices->notify(notice);
  waitForNotifies(1);
  server.emit(self(), "NotificationClosed", g_variant_new("(uu)", 1u, 1u));  // expired
  EXPECT_EQ(notices->shownCount(), 0u);
  notices->notify(notice);
  waitForNotifies(2);
  EXPECT_EQ(server.argument(1, 1), "0");
  // A late click on the expired one does nothing; the new one (id 2) still clicks.
  server.emit(self(), "ActionInvoked", g_variant_new("(us)", 1u, "default"));
  EXPECT_TRUE(clicks.empty());
  server.emit(self(), "ActionInvoked", g_variant_new("(us)", 2u, "default"));
  EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(FreedesktopNoticesTest, ANoticePostedWhileTheOneItReplacesIsOnItsWayClosesThatOne) {
  GrowlNotification first = growl("T1", "", "first");
  GrowlNotification second = growl("T2", "", "second");
  first.identifier = second.identifier = "k";
  // The test does not spin the main context between these two posts, so the client has no id to
  // replace when the second one goes out.
  notices->notify(first);
  notices->notify(second);  // the server has not named the first yet
  waitForNotifies(2);
  EXPECT_EQ(server.argument(1, 1), "0");
  // Both arrive as new notices and get the ids 1 and 2. The client then closes 1 itself, which
  // leaves 2 shown.
  EXPECT_EQ(server.closed, std::vector<guint32>{1u}) << "one notice per identifier stays";
  EXPECT_EQ(notices->shownCount(), 1u);
  server.emit(self(), "ActionInvoked", g_variant_new("(us)", 2u, "default"));
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].find("tag")->text(), "second");
}

TEST_F(FreedesktopNoticesTest, OnlyTheServerClicksNoticesAndOnlyDefaultAndActionAreClicks) {
  UserNotification notice;
  notice.title = "T";
  notice.actionButtonTitle = "Reply";
  notice.otherButtonTitle = "Later";
  notice.deliveryAfterSec = 0;
  for (int i = 0; i < 3; ++i) {
    // The server's ids 1, 2 and 3 stand for n = 0, 1 and 2, so each record shows which notice it
    // belongs to.
    notice.userInfo.set("n", ScriptValue(i));
    notices->scheduleNotification(notice);
  }
  waitForNotifies(3);
  EXPECT_EQ(server.argument(0, 5), "['default', 'T', 'action', 'Reply', 'other', 'Later']");

  // Another client of the bus sends the same signal: no click, nothing closed.
  GDBusConnection* other = newBusConnection();
  // The signal is addressed to the client and has the right path, interface and id; what differs
  // is the sender. Were senders not told apart, this would count as a click on notice 1.
  server.emit(other, self(), "ActionInvoked", g_variant_new("(us)", 1u, "default"));
  server.emit(other, self(), "NotificationClosed", g_variant_new("(uu)", 1u, 2u));
  g_object_unref(other);
  EXPECT_TRUE(activations.empty());
  EXPECT_EQ(notices->shownCount(), 3u);

  server.emit(self(), "ActionInvoked", g_variant_new("(us)", 1u, "default"));
  server.emit(self(), "ActionInvoked", g_variant_new("(us)", 2u, "action"));
  server.emit(self(), "ActionInvoked", g_variant_new("(us)", 3u, "other"));
  // Three notices are closed but two activations arrive: the key other closes its notice without
  // telling the listener.
  ASSERT_EQ(activations.size(), 2u) << "the other button is no click";
  EXPECT_EQ(activations[0].first, NoticeActivation::ContentsClicked);
  EXPECT_EQ(activations[0].second.find("n")->integerValue(), 0);
  EXPECT_EQ(activations[1].first, NoticeActivation::ActionButtonClicked);
  EXPECT_EQ(activations[1].second.find("n")->integerValue(), 1);
  EXPECT_EQ(server.closed, (std::vector<guint32>{1u, 2u, 3u}));
  EXPECT_EQ(notices->shownCount(), 0u);
  EXPECT_TRUE(log.empty());
}

TEST_F(FreedesktopNoticesTest, ANoticeRemovedBeforeItsDelayNeverReachesTheServer) {
  UserNotification notice;
  notice.title = "T";
  notice.deliveryAfterSec = 0.05;
  // The id is handed out at scheduling, before the server knows of the notice, so a removal can
  // name it during the delay of 50 ms.
  NoticeId id = notices->scheduleNotification(notice);
  notices->removeDeliveredNotification(id);
  spinMainContext(150);
  EXPECT_TRUE(server.notifies.empty());
  EXPECT_TRUE(server.closed.empty());
  EXPECT_EQ(notices->shownCount(), 0u);
}

TEST_F(FreedesktopNoticesTest, TextsThatAreNotUtf8GoOutRepairedNotDropped) {
  const std::string bad = "bad \xff\xfe text";
  UserNotification notice;
  notice.title = bad;
  notice.subtitle = bad;
  notice.informativeText = bad;
  notice.actionButtonTitle = bad;
  notice.otherButtonTitle = bad;
  notice.deliveryAfterSec = 0;
  notices->scheduleNotification(notice);
  waitForNotifies(1);
  GrowlNotification growlNotice = growl(bad, bad, "g");
  growlNotice.pictureSource = NoticePictureSource::Icon;
  growlNotice.picture =
      ImageModel{1, 1, "", 1, 1, std::make_shared<std::vector<std::uint8_t>>(4, 0)};
  // A file name is bytes, not text: the URI keeps the odd byte as %FF, where the titles get a
  // replacement character.
  growlNotice.iconFile = "/icons/\xff.png";
  notices->notify(growlNotice);
  waitForNotifies(2);
  ASSERT_EQ(server.notifies.size(), 2u) << "both notices reach the server";
  // Each bad byte becomes one U+FFFD, which is EF BF BD in UTF-8, so two bytes give two of them.
  const std::string fixed = "'bad \xef\xbf\xbd\xef\xbf\xbd text'";
  EXPECT_EQ(server.argument(0, 3), fixed);
  // The subtitle and the informative text are joined by a newline, which the GVariant text shows
  // as a backslash and an n.
  EXPECT_EQ(server.argument(0, 4),
            "'bad \xef\xbf\xbd\xef\xbf\xbd text\\nbad "
            "\xef\xbf\xbd\xef\xbf\xbd text'");
  EXPECT_EQ(server.argument(0, 5),
            "['default', " + fixed + ", 'action', " + fixed + ", 'other', " + fixed + "]");
  EXPECT_EQ(server.argument(1, 3), fixed);
  EXPECT_EQ(server.argument(1, 4), fixed);
  EXPECT_EQ(server.argument(1, 2), "'file:///icons/%FF.png'") << "an icon file by its URI";
  EXPECT_TRUE(log.empty());
}

class MarkupServerNotices : public FreedesktopNoticesTest {
 protected:
  // The capability body-markup tells the client that bodies are parsed as markup; the base
  // fixture's default leaves it out.
  MarkupServerNotices() : FreedesktopNoticesTest({"actions", "body", "body-markup"}) {}
};

TEST_F(MarkupServerNotices, BodiesAreEscapedForAServerThatReadsMarkup) {
  UserNotification notice;
  notice.title = "a <b>";
  notice.subtitle = "x & y";
  notice.informativeText = "<i>1</i>";
  notice.deliveryAfterSec = 0;
  notices->scheduleNotification(notice);
  waitForNotifies(1);
  notices->notify(growl("G", "1 < 2", "g"));
  waitForNotifies(2);
  EXPECT_EQ(server.argument(0, 3), "'a <b>'") << "summaries carry no markup";
  EXPECT_EQ(server.argument(0, 4), "'x &amp; y\\n&lt;i&gt;1&lt;/i&gt;'");
  EXPECT_EQ(server.argument(1, 4), "'1 &lt; 2'");
}

TEST_F(MarkupServerNotices, ANoticePostedBeforeTheServerToldItsCapabilitiesIsEscapedToo) {
  // A fresh notices object whose first notice goes out at once, as one posted at launch.
  FreedesktopNotices early(loop, "Early", nullptr, client);
  // The test does not spin the main context after creating this object, so the notice is posted
  // while the server's answer about its capabilities is still outstanding.
  early.notify(growl("G", "a < b", "g"));
  waitForNotifies(1);
  EXPECT_EQ(server.argument(0, 0), "'Early'");
  EXPECT_EQ(server.argument(0, 4), "'a &lt; b'");
}

// Records what would have played.
class RecordingNoticeSounds : public NoticeSounds {
 public:
  void playFile(const std::string& path) override { played.push_back("file " + path); }
  void playEvent(const std::string& eventId) override { played.push_back("event " + eventId); }
  std::vector<std::string> played;
};

TEST_F(FreedesktopNoticesTest, NoticeSoundsPlayAsFilesOrAsTheDesktopsEventSounds) {
  RecordingNoticeSounds sounds;
  int asked = 0;
  notices->setNoticeSounds([&] {
    ++asked;
    return &sounds;
  });
  // Knows one name. The nullopt for complete is what sends that name on as an event id of the
  // theme.
  notices->setSoundFileLookup([](const std::string& name) -> std::optional<std::string> {
    if (name == "bell") return std::string("/applet/bell.wav");
    return std::nullopt;
  });
  struct Case {
    std::optional<std::string> soundName;
    std::optional<std::string> played;
  } cases[] = {
      {std::nullopt, std::nullopt},  // silent
      {std::string(kDefaultSoundName), "event message-new-instant"},
      {std::string("/tmp/own sound.wav"), "file /tmp/own sound.wav"},  // a path as it is
      {std::string("bell"), "file /applet/bell.wav"},                  // the applet's own sound
      {std::string("complete"), "event complete"},                     // the theme's name
  };
  for (const Case& c : cases) {
    sounds.played.clear();
    UserNotification notice;
    notice.title = "Sound";
    notice.soundName = c.soundName;
    notice.deliveryAfterSec = 0;
    notices->scheduleNotification(notice);
    spinMainContext(30);
    ASSERT_EQ(sounds.played.size(), c.played ? 1u : 0u) << c.soundName.value_or("(none)");
    if (c.played) {
      EXPECT_EQ(sounds.played[0], *c.played);
    }
  }
  // Four of the five cases have a sound. The bound is a minimum, so asking for the player more
  // often is allowed.
  EXPECT_GE(asked, 4);

  // Without notice sounds (the sound module missing) a notice still goes out, silent.
  notices->setNoticeSounds([] { return nullptr; });
  UserNotification notice;
  notice.title = "Still shown";
  notice.soundName = std::string(kDefaultSoundName);
  notice.deliveryAfterSec = 0;
  const std::size_t before = server.notifies.size();
  notices->scheduleNotification(notice);
  waitForNotifies(before + 1);
  EXPECT_EQ(server.notifies.size(), before + 1);
}

}  // namespace
}  // namespace tarvel::platform
