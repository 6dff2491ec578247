#include "monitor/BusSignalQueue.h"

namespace tarvel::monitor {

namespace {
constexpr guint kBatchMilliseconds = 2;
}  // namespace

BusSignalQueue::~BusSignalQueue() {
  for (auto& listener : listeners_) {
    if (listener->filter) g_dbus_connection_remove_filter(listener->connection, listener->filter);
    g_dbus_connection_close_sync(listener->connection, nullptr, nullptr);
    g_object_unref(listener->connection);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& signal : queue_) g_object_unref(signal.message);
  if (idle_) g_source_remove(idle_);
}

bool BusSignalQueue::listen(GBusType type, const char* kind) {
  gchar* address = g_dbus_address_get_for_bus_sync(type, nullptr, nullptr);
  if (!address) return false;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  if (!connection) return false;
  auto listener = std::make_unique<Listener>(Listener{this, kind, connection, 0});
  listener->filter = g_dbus_connection_add_filter(connection, filter, listener.get(), nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "AddMatch", g_variant_new("(s)", "type='signal'"), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  listeners_.push_back(std::move(listener));
  return true;
}

std::vector<GDBusConnection*> BusSignalQueue::connections() const {
  std::vector<GDBusConnection*> out;
  for (const auto& listener : listeners_) out.push_back(listener->connection);
  return out;
}

bool BusSignalQueue::empty() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.empty();
}

GDBusMessage* BusSignalQueue::filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                     gpointer data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL)
    return message;
  auto* listener = static_cast<Listener*>(data);
  // The message is taken over: nobody on this connection subscribes to signals.
  listener->owner->push(listener->kind, message);
  return nullptr;
}

void BusSignalQueue::push(const char* kind, GDBusMessage* message) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back({kind, message});
  if (wakeupPending_) return;
  wakeupPending_ = true;
  // A short timeout rather than an idle call: the main thread then takes the signals of
  // a busy bus in batches instead of waking up for each one.
  idle_ = g_timeout_add(kBatchMilliseconds, drainOnMain, this);
}

gboolean BusSignalQueue::drainOnMain(gpointer data) {
  auto* self = static_cast<BusSignalQueue*>(data);
  std::vector<QueuedSignal> batch;
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    batch.swap(self->queue_);
    self->wakeupPending_ = false;
    self->idle_ = 0;
  }
  self->drain_(batch);
  return G_SOURCE_REMOVE;
}

void BusSignalQueue::drainNow() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_) g_source_remove(idle_);
    idle_ = 0;
  }
  drainOnMain(this);
}

}  // namespace tarvel::monitor
