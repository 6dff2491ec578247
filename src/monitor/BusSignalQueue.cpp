/*
 * Collects D-Bus signals on reader threads and hands them to the main loop in batches. listen()
 * opens a connection, loads the current name owners and starts a thread in read(), which turns
 * messages into queued signals for push(). push() arms a timeout unless one is pending, and
 * drainOnMain() passes the gathered batch to drain_. The queue and the timeout id are shared under
 * mutex_; the stop_ descriptor ends the readers.
 */
#include "monitor/BusSignalQueue.h"

#include <gio/gio.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "monitor/DbusMessageBody.h"

namespace tarvel::monitor {

namespace {

constexpr guint kBatchMilliseconds = 2;
// Limits a single call, not the whole of loadOwners, which makes one call plus another for each
// well-known name.
constexpr int kCallMilliseconds = 2000;
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

std::string text(const char* value) {
  return value ? value : "";
}

// A call to the bus itself, answered before anything else is done; null on an error.
DBusMessage* callBus(DBusConnection* connection, const char* method, const char* argument) {
  DBusMessage* call = dbus_message_new_method_call(kBusName, kBusPath, kBusName, method);
  if (!call) return nullptr;
  if (argument) dbus_message_append_args(call, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID);
  DBusMessage* reply =
      dbus_connection_send_with_reply_and_block(connection, call, kCallMilliseconds, nullptr);
  dbus_message_unref(call);
  return reply;
}

// Every well-known name of the bus and its owner.
void loadOwners(DBusConnection* connection, platform::BusNameOwners& owners) {
  DBusMessage* reply = callBus(connection, "ListNames", nullptr);
  if (!reply) return;
  char** names = nullptr;
  int count = 0;
  if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &names, &count,
                            DBUS_TYPE_INVALID)) {
    for (int i = 0; i < count; ++i) {
      // Names starting with ":" are unique connection names, which are owners themselves.
      if (names[i][0] == ':') continue;
      DBusMessage* owner = callBus(connection, "GetNameOwner", names[i]);
      // A name can lose its owner after the list was made; the bus then answers with an error and
      // the name is skipped.
      if (!owner) continue;
      const char* unique = nullptr;
      if (dbus_message_get_args(owner, nullptr, DBUS_TYPE_STRING, &unique, DBUS_TYPE_INVALID))
        owners.nameOwnerChanged(names[i], "", unique);
      // `unique` points into this reply, so the reply is released only after its use.
      dbus_message_unref(owner);
    }
    dbus_free_string_array(names);
  }
  dbus_message_unref(reply);
}

DBusConnection* connectTo(GBusType type) {
  gchar* address = g_dbus_address_get_for_bus_sync(type, nullptr, nullptr);
  if (!address) return nullptr;
  DBusError error;
  dbus_error_init(&error);
  // A private connection shares its incoming messages with no other user of libdbus in the
  // process, and its owner must close it before the last unref.
  DBusConnection* connection = dbus_connection_open_private(address, &error);
  g_free(address);
  if (connection) {
    // A bus that goes away ends the listening, not the program.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    if (dbus_bus_register(connection, &error)) {
      // With an error argument this waits for the bus to answer, so the match is in force on
      // return.
      dbus_bus_add_match(connection, "type='signal'", &error);
      if (!dbus_error_is_set(&error)) return connection;
    }
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
  }
  dbus_error_free(&error);
  return nullptr;
}

}  // namespace

BusSignalQueue::~BusSignalQueue() {
  if (stop_ >= 0) {
    // Nobody reads the descriptor back, so it stays readable and one write wakes all the readers.
    // Each thread is joined before its connection is closed, because read() uses the connection
    // until it returns.
    eventfd_write(stop_, 1);
    for (auto& listener : listeners_) {
      listener->reader.join();
      dbus_connection_close(listener->connection);
      dbus_connection_unref(listener->connection);
    }
    ::close(stop_);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The timeout carries a bare `this`, so it must not outlast the object.
  if (timeout_) g_source_remove(timeout_);
}

bool BusSignalQueue::listen(GBusType type, const char* kind, platform::BusNameOwners& owners) {
  dbus_threads_init_default();
  if (stop_ < 0) stop_ = eventfd(0, EFD_CLOEXEC);
  if (stop_ < 0) return false;
  DBusConnection* connection = connectTo(type);
  if (!connection) return false;
  // Signals are already subscribed to here, so an owner change during these calls waits in the
  // connection's queue for the reader instead of being lost.
  loadOwners(connection, owners);
  auto listener = std::make_unique<Listener>(Listener{kind, connection, {}});
  // The thread keeps a pointer to the Listener itself, which stays put on the heap when listeners_
  // grows and moves its unique_ptrs.
  listener->reader = std::thread([this, l = listener.get()] { read(*l); });
  listeners_.push_back(std::move(listener));
  return true;
}

void BusSignalQueue::read(Listener& listener) {
  DBusConnection* connection = listener.connection;
  int socket = -1;
  if (!dbus_connection_get_unix_fd(connection, &socket)) return;
  std::vector<QueuedSignal> signals;
  for (;;) {
    // What has been read so far, the signals that came during the calls of listen() first.
    while (DBusMessage* message = dbus_connection_pop_message(connection)) {
      if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL)
        signals.push_back(
            {listener.kind, text(dbus_message_get_sender(message)),
             text(dbus_message_get_path(message)), text(dbus_message_get_interface(message)),
             text(dbus_message_get_member(message)), platform::VariantRef(messageBody(message))});
      dbus_message_unref(message);
    }
    if (!signals.empty()) push(signals);
    // Rebuilt on each pass with zero revents, so after an interrupted poll both checks below fall
    // through and the loop waits again.
    pollfd ready[2] = {{socket, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0 && errno != EINTR) return;
    if (ready[1].revents) return;
    // Reads what the socket holds without waiting; false once the bus has gone.
    if (ready[0].revents && !dbus_connection_read_write(connection, 0)) return;
  }
}

bool BusSignalQueue::empty() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.empty();
}

void BusSignalQueue::push(std::vector<QueuedSignal>& signals) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Swapping into an empty queue saves moving the signals one by one; otherwise they are appended,
  // which keeps their order of arrival.
  if (queue_.empty())
    queue_.swap(signals);
  else
    for (auto& signal : signals) queue_.push_back(std::move(signal));
  signals.clear();
  // A short timeout rather than an idle call: the main thread then takes the signals of
  // a busy bus in batches instead of waking up for each one.
  if (!timeout_) timeout_ = g_timeout_add(kBatchMilliseconds, drainOnMain, this);
}

gboolean BusSignalQueue::drainOnMain(gpointer data) {
  auto* self = static_cast<BusSignalQueue*>(data);
  std::vector<QueuedSignal> batch;
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    // The batch and the timeout id are taken under one lock, so a signal pushed from now on arms a
    // new timeout. drain_ runs after the lock is released, and readers can go on queueing
    // meanwhile.
    batch.swap(self->queue_);
    self->timeout_ = 0;
  }
  self->drain_(batch);
  return G_SOURCE_REMOVE;
}

// Runs drain_ on the calling thread before returning, even with an empty batch.
void BusSignalQueue::drainNow() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (timeout_) g_source_remove(timeout_);
    timeout_ = 0;
  }
  drainOnMain(this);
}

}  // namespace tarvel::monitor
