#pragma once

#include <dbus/dbus.h>
#include <glib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/BusNameOwners.h"
#include "platform/linux/BusSignalNotification.h"

namespace tarvel::monitor {

// One broadcast signal as a bus delivered it.
struct QueuedSignal {
  const char* bus;  // "session" or "system"
  std::string sender, path, interface, member;
  platform::VariantRef body;  // the arguments as a tuple
};

// Listens to every broadcast signal of a bus on a libdbus connection of its own, read on a
// thread of its own: a stream of tens of thousands of signals a second costs little more
// than reading the socket. The main context takes the signals 2 ms after the first of a
// batch, not once per signal.
class BusSignalQueue {
 public:
  using Drain = std::function<void(std::vector<QueuedSignal>& batch)>;
  // The drain runs on the main context with every queued signal, in arrival order.
  explicit BusSignalQueue(Drain drain) : drain_(std::move(drain)) {}
  ~BusSignalQueue();
  BusSignalQueue(const BusSignalQueue&) = delete;
  BusSignalQueue& operator=(const BusSignalQueue&) = delete;

  // Connects to the bus, asks for its signals, fills `owners` from it (so that later
  // NameOwnerChanged signals come in order after it) and starts reading; false when the
  // bus cannot be reached.
  bool listen(GBusType type, const char* kind, platform::BusNameOwners& owners);
  // True while no signal waits to be drained.
  bool empty();
  // Drains what is queued now (at the end, so that nothing received is lost).
  void drainNow();

 private:
  struct Listener {
    const char* kind;
    DBusConnection* connection;
    std::thread reader;
  };
  void read(Listener& listener);
  static gboolean drainOnMain(gpointer data);
  void push(std::vector<QueuedSignal>& signals);

  Drain drain_;
  int stop_ = -1;  // an eventfd that ends the readers
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::mutex mutex_;
  std::vector<QueuedSignal> queue_;
  guint timeout_ = 0;
};

}  // namespace tarvel::monitor
