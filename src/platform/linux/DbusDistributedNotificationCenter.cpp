/*
 * Delivers D-Bus signals to observers by name. addObserver opens a bus when it is first needed and
 * registers one or more subscriptions, each with its own heap-allocated Subscription as callback
 * data. When a signal arrives, onSignal names the sender through the bus's BusNameOwners, converts
 * the signal to a notification and calls the observer if the name matches. The alive_ token ties
 * these callbacks to the lifetime of the center.
 */
#include "platform/linux/DbusDistributedNotificationCenter.h"

#include "platform/linux/BusSignalNotification.h"
#include "platform/linux/GVariantValues.h"

namespace tarvel::platform {

// Owned by the GDBus subscription and deleted through freeSubscription, possibly later than the
// center itself.
struct DbusDistributedNotificationCenter::Subscription {
  std::weak_ptr<bool> alive;
  const char* busKind;
  BusNameOwners* owners;  // valid while `alive`
  std::string name;
  Observer observer;
};

namespace {

void onSignal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
              const gchar* member, GVariant* parameters, gpointer data) {
  auto* subscription = static_cast<DbusDistributedNotificationCenter::Subscription*>(data);
  // Must come before `owners` is used, as that pointer dangles once the center is gone.
  if (subscription->alive.expired()) return;
  BusSignal signal;
  signal.bus = subscription->busKind;
  std::string unique = sender ? sender : "";
  const std::string* wellKnown = subscription->owners->wellKnownNameOf(unique);
  // On the system bus only services count: a sender without a well-known name may be
  // anybody.
  if (g_str_equal(signal.bus, "system") && !wellKnown) return;
  signal.sender = wellKnown ? *wellKnown : unique;
  signal.path = path;
  signal.interface = interface;
  signal.member = member;
  signal.parameters = parameters;
  BusNotification notification = busNotificationOfSignal(signal);
  // The bus filter alone is not enough: a Post whose body has an unaccepted form is read as
  // INTERFACE.MEMBER and dropped here.
  if (notification.name != subscription->name) return;
  // The copy keeps the callable intact even if the call leads to this subscription being freed.
  NotificationCenter::Observer observer = subscription->observer;
  observer(postedNotificationOf(notification));
}

void freeSubscription(gpointer data) {
  delete static_cast<DbusDistributedNotificationCenter::Subscription*>(data);
}

}  // namespace

PostedNotification postedNotificationOf(const BusNotification& notification) {
  PostedNotification posted;
  posted.name = notification.name;
  if (notification.object) posted.object = ScriptValue(*notification.object);
  if (notification.userInfo) {
    auto info = scriptValueFromGVariant(notification.userInfo.get());
    if (info && info->isRecord()) posted.userInfo = info->record();
  }
  return posted;
}

DbusDistributedNotificationCenter::~DbusDistributedNotificationCenter() {
  // Expires every Subscription's token before anything is torn down. Unsubscribing follows while
  // the connections are still referenced; BusNameOwners holds a reference of its own for its later
  // cleanup.
  alive_.reset();
  for (const auto& [connection, id] : subscriptions_)
    g_dbus_connection_signal_unsubscribe(connection, id);
  for (Bus* bus : {&session_, &system_})
    if (bus->connection) g_object_unref(bus->connection);
}

DbusDistributedNotificationCenter::Bus* DbusDistributedNotificationCenter::bus(Bus& bus,
                                                                               GBusType type) {
  // One attempt per bus: a failed connection is remembered and not retried for later observers.
  if (!bus.tried) {
    bus.tried = true;
    bus.connection = g_bus_get_sync(type, nullptr, nullptr);
    if (bus.connection) {
      bus.owners = std::make_unique<BusNameOwners>();
      bus.owners->load(bus.connection, true);
    }
  }
  return bus.connection ? &bus : nullptr;
}

void DbusDistributedNotificationCenter::subscribe(Bus& bus, const char* interface,
                                                  const char* member, const char* arg0,
                                                  const std::string& name,
                                                  const Observer& observer) {
  auto* subscription = new Subscription{alive_, bus.kind, bus.owners.get(), name, observer};
  // The null sender and path match any. A non-null `arg0` has the bus compare the first string
  // argument, so other Posts are not delivered to this subscription.
  guint id = g_dbus_connection_signal_subscribe(bus.connection, nullptr, interface, member, nullptr,
                                                arg0, G_DBUS_SIGNAL_FLAGS_NONE, onSignal,
                                                subscription, freeSubscription);
  subscriptions_.emplace_back(bus.connection, id);
}

void DbusDistributedNotificationCenter::addObserver(const std::string& name, Observer observer) {
  Bus* session = bus(session_, G_BUS_TYPE_SESSION);
  if (session) subscribe(*session, kPostInterface, kPostMember, name.c_str(), name, observer);
  std::string interface, member;
  // A name such as "Ping" has no dot and can arrive as a Post alone, so the system bus is not
  // opened for it.
  if (!splitSignalName(name, interface, member)) return;
  if (session) subscribe(*session, interface.c_str(), member.c_str(), nullptr, name, observer);
  if (Bus* system = bus(system_, G_BUS_TYPE_SYSTEM))
    subscribe(*system, interface.c_str(), member.c_str(), nullptr, name, observer);
}

}  // namespace tarvel::platform
