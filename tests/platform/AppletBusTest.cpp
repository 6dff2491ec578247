/*
 * Runs an AppletBus and its callers against a private session bus inside one process. A bus gets
 * its methods and properties first, then claims its name, and serves calls once setReady is
 * called; calls arriving earlier wait. The tests start calls asynchronously and spin the main
 * context until the answers arrive, so both sides normally share one thread. They also cover
 * refusal of other users, the blocking client, and calls still pending when the bus goes away.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "BusTestSupport.h"
#include "platform/common/AppletBus.h"
#include "platform/common/AppletBusClient.h"
#include "platform/common/GlibRunLoop.h"

namespace tarvel::platform {
namespace {

using namespace testing_support;

constexpr const char* kInterface = "org.tarvel.Applet";

// An applet bus with one echoing method, one that fails, and one property.
struct EchoBus {
  explicit EchoBus(const std::string& name) : bus(name) {
    bus.addMethod(
        {kInterface, "Echo", {{"text", "s"}}, {{"echo", "s"}}, [this](const BusCall& call) {
           const gchar* text = nullptr;
           // "&s" borrows the string from the parameters: it needs no free, and push_back makes
           // the copy that outlives the call.
           g_variant_get(call.parameters, "(&s)", &text);
           calls.push_back(text);
           return g_variant_new("(s)", text);
         }});
    bus.addMethod({kInterface, "Fail", {}, {}, [](const BusCall&) -> GVariant* {
                     // A thrown BusError reaches the caller as a D-Bus error with this name and
                     // message.
                     throw BusError{"org.example.Error.Refused", "not today"};
                   }});
    bus.addProperty({kInterface, "Pid", "u", [] { return g_variant_new_uint32(::getpid()); }});
  }
  AppletBus bus;
  std::vector<std::string> calls;
};

class AppletBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The private bus has to be running before any connection is opened to it.
    privateSessionBus();
    server = newBusConnection();
    client = newBusConnection();
    ASSERT_TRUE(server && client);
  }
  void TearDown() override {
    g_object_unref(server);
    g_object_unref(client);
  }
  GDBusConnection* server = nullptr;
  GDBusConnection* client = nullptr;
};

TEST_F(AppletBusTest, OneInstanceOwnsTheNameAndServesItsMethods) {
  EchoBus first("org.example.Echo1");
  std::string error;
  ASSERT_EQ(first.bus.claim(error), AppletBus::Claim::Owned) << error;
  first.bus.setReady();
  // The object path is the bus name with each dot turned into a slash.
  EXPECT_EQ(first.bus.objectPath(), "/org/example/Echo1");

  // The name is already taken, so the claim fails and calls to it keep going to the first
  // instance.
  EchoBus second("org.example.Echo1");
  EXPECT_EQ(second.bus.claim(error), AppletBus::Claim::OwnedElsewhere);

  CallResult echo;
  startCall(client, "org.example.Echo1", "/org/example/Echo1", kInterface, "Echo",
            g_variant_new("(s)", "hi there"), echo);
  ASSERT_TRUE(waitFor(echo));
  ASSERT_TRUE(echo.reply) << echo.errorMessage;
  const gchar* text = nullptr;
  g_variant_get(echo.reply, "(&s)", &text);
  EXPECT_STREQ(text, "hi there");
  EXPECT_TRUE(second.calls.empty()) << "the second instance exported nothing";

  CallResult fail, unknown, property;
  startCall(client, "org.example.Echo1", "/org/example/Echo1", kInterface, "Fail", nullptr, fail);
  startCall(client, "org.example.Echo1", "/org/example/Echo1", kInterface, "Nope", nullptr,
            unknown);
  startCall(client, "org.example.Echo1", "/org/example/Echo1", "org.freedesktop.DBus.Properties",
            "Get", g_variant_new("(ss)", kInterface, "Pid"), property);
  // The three calls are under way together; waiting drives the main context that serves them and
  // delivers the replies.
  ASSERT_TRUE(waitFor(fail) && waitFor(unknown) && waitFor(property));
  EXPECT_EQ(fail.errorName, "org.example.Error.Refused");
  EXPECT_EQ(fail.errorMessage, "not today");
  EXPECT_EQ(unknown.errorName, "org.freedesktop.DBus.Error.UnknownMethod");
  ASSERT_TRUE(property.reply);
  GVariant* value = nullptr;
  // Unpacking "(v)" gives a new reference to the inner value, which is released below.
  g_variant_get(property.reply, "(v)", &value);
  EXPECT_EQ(g_variant_get_uint32(value), static_cast<guint32>(::getpid()));
  g_variant_unref(value);
}

TEST_F(AppletBusTest, CallsBeforeReadyWaitAndAreAnsweredInOrder) {
  EchoBus applet("org.example.Echo2");
  std::string error;
  ASSERT_EQ(applet.bus.claim(error), AppletBus::Claim::Owned) << error;
  CallResult one, two;
  startCall(client, "org.example.Echo2", "/org/example/Echo2", kInterface, "Echo",
            g_variant_new("(s)", "one"), one);
  startCall(client, "org.example.Echo2", "/org/example/Echo2", kInterface, "Echo",
            g_variant_new("(s)", "two"), two);
  // Gives both calls time to arrive, so the empty list means they were held back and not merely
  // late.
  spinMainContext(100);
  EXPECT_TRUE(applet.calls.empty()) << "not served before the applet is ready";
  EXPECT_FALSE(one.done);
  applet.bus.setReady();
  ASSERT_TRUE(waitFor(one) && waitFor(two));
  EXPECT_EQ(applet.calls, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(one.reply && two.reply);

  // After close a call gets an error at once instead of hanging, and the handler is not run.
  applet.bus.close();
  CallResult late;
  startCall(client, "org.example.Echo2", "/org/example/Echo2", kInterface, "Echo",
            g_variant_new("(s)", "late"), late);
  ASSERT_TRUE(waitFor(late));
  EXPECT_EQ(late.errorName, "org.tarvel.Applet.Error.Ended");
  EXPECT_EQ(applet.calls.size(), 2u);
}

TEST_F(AppletBusTest, CallersOfAnotherUserAreRefusedMethodsAndProperties) {
  EchoBus applet("org.example.Echo3");
  std::string error;
  ASSERT_EQ(applet.bus.claim(error), AppletBus::Claim::Owned) << error;
  applet.bus.setReady();
  int lookups = 0;
  // Replaces the real lookup with one that reports a different user id, counting how often it is
  // asked.
  applet.bus.setCallerUserLookup([&lookups](const std::string&) {
    ++lookups;
    return static_cast<long>(::getuid()) + 1;
  });
  CallResult echo, property;
  startCall(client, "org.example.Echo3", "/org/example/Echo3", kInterface, "Echo",
            g_variant_new("(s)", "x"), echo);
  startCall(client, "org.example.Echo3", "/org/example/Echo3", "org.freedesktop.DBus.Properties",
            "Get", g_variant_new("(ss)", kInterface, "Pid"), property);
  ASSERT_TRUE(waitFor(echo) && waitFor(property));
  EXPECT_EQ(echo.errorName, "org.freedesktop.DBus.Error.AccessDenied");
  EXPECT_EQ(property.errorName, "org.freedesktop.DBus.Error.AccessDenied");
  EXPECT_TRUE(applet.calls.empty());
  // Both calls come from the same connection, so the method's and the property's check share one
  // lookup.
  EXPECT_EQ(lookups, 1) << "the verdict is kept per caller";
}

TEST_F(AppletBusTest, TheRealUserLookupAcceptsThisUser) {
  EchoBus applet("org.example.Echo4");
  std::string error;
  ASSERT_EQ(applet.bus.claim(error), AppletBus::Claim::Owned) << error;
  // The unique name identifies the connection, and this one was opened by the test's own process
  // and user.
  const char* clientName = g_dbus_connection_get_unique_name(client);
  EXPECT_TRUE(applet.bus.callerIsThisUser(clientName));
  EXPECT_FALSE(applet.bus.callerIsThisUser(":1.999999")) << "an unknown caller is refused";
}

TEST_F(AppletBusTest, TheClientWaitsForAnOwnerAndCallsTheApplicationInterface) {
  AppletBus bus("org.example.Opened");
  std::vector<std::string> opened;
  int activated = 0;
  bus.addMethod({"org.freedesktop.Application",
                 "Activate",
                 {{"platform_data", "a{sv}"}},
                 {},
                 [&](const BusCall&) -> GVariant* {
                   ++activated;
                   // A null return answers a method that has no output values.
                   return nullptr;
                 }});
  bus.addMethod({"org.freedesktop.Application",
                 "Open",
                 {{"uris", "as"}, {"platform_data", "a{sv}"}},
                 {},
                 [&](const BusCall& call) -> GVariant* {
                   GVariantIter* iter = nullptr;
                   // "as" yields an iterator that has to be freed, while the null for "@a{sv}"
                   // skips the platform data. Each uri below is borrowed and copied into opened.
                   g_variant_get(call.parameters, "(as@a{sv})", &iter, nullptr);
                   const gchar* uri = nullptr;
                   while (g_variant_iter_next(iter, "&s", &uri)) opened.push_back(uri);
                   g_variant_iter_free(iter);
                   return nullptr;
                 }});
  AppletBusClient absent(client, "org.example.Opened");
  EXPECT_FALSE(absent.hasOwner());
  // Nobody has claimed the name yet, so this gives up after 0.05 seconds.
  EXPECT_FALSE(absent.waitForOwner(0.05));
  std::string error;
  ASSERT_EQ(bus.claim(error), AppletBus::Claim::Owned);
  bus.setReady();
  EXPECT_TRUE(absent.waitForOwner(1));
  // The client's calls block; the applet side is served from a thread of its own here.
  GMainContext* context = g_main_context_default();
  // Written by the test and read by the serving thread, so it has to be atomic.
  std::atomic<bool> stop = false;
  std::thread serving([&] {
    // The thread takes ownership of the default context, so the handlers above run on it and not
    // on the test's thread.
    g_main_context_acquire(context);
    while (!stop) g_main_context_iteration(context, FALSE), g_usleep(200);
    g_main_context_release(context);
  });
  // These checks are EXPECT and not ASSERT: returning early would destroy a thread that has not
  // been joined, which terminates the program.
  EXPECT_TRUE(absent.activate(error)) << error;
  EXPECT_TRUE(absent.open({"file:///etc/hostname", "probe:go?x=1"}, error)) << error;
  stop = true;
  // The handlers write activated and opened on the serving thread, so both are read after the
  // join.
  serving.join();
  EXPECT_EQ(activated, 1);
  EXPECT_EQ(opened, (std::vector<std::string>{"file:///etc/hostname", "probe:go?x=1"}));
}

// A call that arrives while a handler waits on the main context (holding the run loop's
// callbacks, as a web view's script wait does) is answered only once the wait is over;
// one still pending when the bus goes is answered with an error.
TEST_F(AppletBusTest, CallsHandedToTheRunLoopWaitWhileItIsHeld) {
  // The loop and the call results are declared outside the block because they have to outlive the
  // bus: the dispatcher refers to the loop, and orphan is answered after the bus has gone.
  GlibRunLoop loop;
  std::string error;
  CallResult late, orphan;
  {
    EchoBus echo("org.example.Echo9");
    ASSERT_EQ(echo.bus.claim(error), AppletBus::Claim::Owned) << error;
    // Answers are queued on the loop instead of running directly, which is what lets holdCallbacks
    // delay them.
    echo.bus.setDispatcher(
        [&loop](std::function<void()> answer) { loop.defer(std::move(answer)); });
    echo.bus.setReady();

    loop.holdCallbacks();
    startCall(client, "org.example.Echo9", "/org/example/Echo9", kInterface, "Echo",
              g_variant_new("(s)", "later"), late);
    // The main context runs all this time, so the call does arrive; just its answer is held.
    spinMainContext(200);
    EXPECT_FALSE(late.done);
    EXPECT_TRUE(echo.calls.empty());
    loop.releaseCallbacks();
    ASSERT_TRUE(waitFor(late));
    EXPECT_TRUE(late.reply) << late.errorMessage;
    EXPECT_EQ(echo.calls, std::vector<std::string>{"later"});

    // Held again, and this time the block ends before the release, so the bus is destroyed with a
    // call outstanding.
    loop.holdCallbacks();
    startCall(client, "org.example.Echo9", "/org/example/Echo9", kInterface, "Echo",
              g_variant_new("(s)", "never"), orphan);
    spinMainContext(200);
    EXPECT_FALSE(orphan.done);
  }
  // Whatever is still queued runs now, without the EchoBus, so it must not reach the handler or
  // its calls list.
  loop.releaseCallbacks();
  ASSERT_TRUE(waitFor(orphan));
  EXPECT_EQ(orphan.errorName, "org.tarvel.Applet.Error.Ended");
}

}  // namespace
}  // namespace tarvel::platform
