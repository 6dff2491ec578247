#pragma once

#include <gio/gio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ConfigurationStore.h"
#include "platform/RunLoop.h"

namespace tarvel::platform {

// The configuration store's network keys (NetworkStateKeys.h) read from the kernel over
// rtnetlink and from the resolver configuration; no other key has a value. Watching opens
// an rtnetlink socket for link, address and route changes and a file monitor on the
// resolver configuration, and reads the state again after each change (also after the
// kernel dropped messages); a key changes when its computed value does. Main thread only.
class NetlinkConfigurationStore : public ConfigurationStore {
 public:
  explicit NetlinkConfigurationStore(RunLoop& loop, std::string resolverPath = "/etc/resolv.conf");
  ~NetlinkConfigurationStore() override;
  NetlinkConfigurationStore(const NetlinkConfigurationStore&) = delete;
  NetlinkConfigurationStore& operator=(const NetlinkConfigurationStore&) = delete;

  void setNotificationKeys(const std::vector<std::string>& keys, ChangeCallback changed) override;
  std::optional<ScriptValue> copyValue(const std::string& key) override;

  // Reads the state again and reports the watched keys whose values changed.
  void refresh();

 private:
  std::map<std::string, ScriptValue> currentKeys() const;

  RunLoop& loop_;
  std::string resolverPath_;
  std::vector<std::string> keys_;
  ChangeCallback changed_;
  std::map<std::string, ScriptValue> values_;  // the watched keys that have a value
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool monitoring_ = false;
  GFileMonitor* resolverMonitor_ = nullptr;
};

}  // namespace tarvel::platform
