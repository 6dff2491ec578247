#pragma once

#include <gio/gio.h>

#include <map>
#include <string>
#include <vector>

namespace tarvel::platform {

// Which well-known names each unique connection name of a bus owns, so that a signal's
// sender can be named as its owner is known. Filled from the bus's list of names and kept
// current from NameOwnerChanged. Main thread only.
class BusNameOwners {
 public:
  BusNameOwners() = default;
  ~BusNameOwners();
  BusNameOwners(const BusNameOwners&) = delete;
  BusNameOwners& operator=(const BusNameOwners&) = delete;

  // Reads the current owners from the bus (blocking, once) and, with `follow`, subscribes
  // to NameOwnerChanged to stay current.
  void load(GDBusConnection* connection, bool follow);
  void nameOwnerChanged(const std::string& name, const std::string& oldOwner,
                        const std::string& newOwner);
  // The first well-known name the unique name owns; null when it owns none.
  const std::string* wellKnownNameOf(const std::string& uniqueName) const;
  // The sender as notifications name it: its well-known name, else its unique name.
  const std::string& senderName(const std::string& uniqueName) const;

 private:
  std::map<std::string, std::vector<std::string>> namesByOwner_;
  GDBusConnection* connection_ = nullptr;
  guint subscription_ = 0;
};

}  // namespace tarvel::platform
