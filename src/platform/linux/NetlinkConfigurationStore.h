#pragma once

#include <gio/gio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ConfigurationStore.h"
#include "platform/RunLoop.h"
#include "platform/linux/RtnetlinkDump.h"

namespace tarvel::platform {

// The kernel calls the store makes; tests stand in for them where the kernel cannot be
// made to drop messages or fail a dump for one test alone.
struct NetlinkKernelCalls {
  std::function<bool(NetworkState&)> dump = dumpNetworkState;
  std::function<int()> openMonitor = openRtnetlinkMonitor;
  NetlinkReceive receive = receiveWithoutWaiting;
};

// The configuration store's network keys (NetworkStateKeys.h) read from the kernel over
// rtnetlink and from the resolver configuration; no other key has a value. Watching opens
// an rtnetlink socket for link, address and route changes and a file monitor on the
// resolver configuration (and the file it leads to when it is a symbolic link), and reads
// the state again after each change (also after the kernel dropped messages); a key
// changes when its computed value does. A dump the kernel fails is tried again and, until
// one succeeds, changes nothing. Main thread only.
class NetlinkConfigurationStore : public ConfigurationStore {
 public:
  explicit NetlinkConfigurationStore(RunLoop& loop, std::string resolverPath = "/etc/resolv.conf",
                                     NetlinkKernelCalls calls = {});
  ~NetlinkConfigurationStore() override;
  NetlinkConfigurationStore(const NetlinkConfigurationStore&) = delete;
  NetlinkConfigurationStore& operator=(const NetlinkConfigurationStore&) = delete;

  void setNotificationKeys(const std::vector<std::string>& keys, ChangeCallback changed) override;
  std::optional<ScriptValue> copyValue(const std::string& key) override;

  // Reads the state again and reports the watched keys whose values changed.
  void refresh();

 private:
  static void onResolverChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data);
  // Every key with a value now; none when the kernel could not be read.
  std::optional<std::map<std::string, ScriptValue>> currentKeys() const;
  // Monitors the resolver configuration's path and, for a symbolic link, its target.
  void watchResolver();
  void dropResolverMonitors();

  RunLoop& loop_;
  std::string resolverPath_;
  NetlinkKernelCalls calls_;
  std::vector<std::string> keys_;
  ChangeCallback changed_;
  std::map<std::string, ScriptValue> values_;  // the watched keys that have a value
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool monitoring_ = false;
  std::vector<std::string> resolverWatched_;  // the paths of the monitors, in order
  std::vector<GFileMonitor*> resolverMonitors_;
  RunLoop::TimerId retry_ = 0;
};

}  // namespace tarvel::platform
