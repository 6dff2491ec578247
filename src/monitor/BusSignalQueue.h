#pragma once

#include <gio/gio.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvel::monitor {

// One broadcast signal as a bus delivered it.
struct QueuedSignal {
  const char* bus;        // "session" or "system"
  GDBusMessage* message;  // owned
};

// Listens to every broadcast signal of a bus on a connection of its own. The connection's
// worker thread queues the signals, and the main context takes them 2 ms after the first of
// a batch, not once per signal.
class BusSignalQueue {
 public:
  using Drain = std::function<void(std::vector<QueuedSignal>& batch)>;
  // The drain runs on the main context with every queued signal, in arrival order; it owns
  // the messages it is handed.
  explicit BusSignalQueue(Drain drain) : drain_(std::move(drain)) {}
  ~BusSignalQueue();
  BusSignalQueue(const BusSignalQueue&) = delete;
  BusSignalQueue& operator=(const BusSignalQueue&) = delete;

  // Connects to the bus and starts listening; false when the bus cannot be reached. The
  // connection stays usable for calls from the main thread.
  bool listen(GBusType type, const char* kind);
  std::vector<GDBusConnection*> connections() const;
  // True while no signal waits to be drained.
  bool empty();
  // Drains what is queued now (at the end, so that nothing received is lost).
  void drainNow();

 private:
  struct Listener {
    BusSignalQueue* owner;
    const char* kind;
    GDBusConnection* connection = nullptr;
    guint filter = 0;
  };
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                              gpointer data);
  static gboolean drainOnMain(gpointer data);
  void push(const char* kind, GDBusMessage* message);

  Drain drain_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::mutex mutex_;
  std::vector<QueuedSignal> queue_;
  bool wakeupPending_ = false;
  guint idle_ = 0;
};

}  // namespace tarvel::monitor
