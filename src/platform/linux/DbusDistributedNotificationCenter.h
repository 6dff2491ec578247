#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/DistributedNotificationCenter.h"
#include "platform/linux/BusNameOwners.h"

namespace tarvel::platform {

// Distributed notifications as D-Bus signals. Each observed name gets a subscription to
// Tarvel's own Post signal on the session bus with that name as its first argument, and,
// when the name splits into an interface and a member, a subscription to that signal on
// the session bus and (when it can be reached) the system bus, where only senders that own
// a well-known name count. Callbacks run on the main loop.
class DbusDistributedNotificationCenter : public DistributedNotificationCenter {
 public:
  DbusDistributedNotificationCenter() = default;
  ~DbusDistributedNotificationCenter() override;
  DbusDistributedNotificationCenter(const DbusDistributedNotificationCenter&) = delete;
  DbusDistributedNotificationCenter& operator=(const DbusDistributedNotificationCenter&) = delete;

  void addObserver(const std::string& name, Observer observer) override;

  struct Subscription;

 private:
  struct Bus {
    explicit Bus(const char* busKind) : kind(busKind) {}
    const char* kind;
    GDBusConnection* connection = nullptr;
    std::unique_ptr<BusNameOwners> owners;
    bool tried = false;
  };
  // The bus connection, opened at first use; null when the bus cannot be reached.
  Bus* bus(Bus& bus, GBusType type);
  void subscribe(Bus& bus, const char* interface, const char* member, const char* arg0,
                 const std::string& name, const Observer& observer);

  Bus session_{"session"};
  Bus system_{"system"};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<std::pair<GDBusConnection*, guint>> subscriptions_;
};

// A notification mapped from a bus signal, as observers receive it.
struct BusNotification;
PostedNotification postedNotificationOf(const BusNotification& notification);

}  // namespace tarvel::platform
