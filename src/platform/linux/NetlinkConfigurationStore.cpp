#include "platform/linux/NetlinkConfigurationStore.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/linux/NetworkStateKeys.h"
#include "platform/linux/RtnetlinkDump.h"

namespace tarvel::platform {

namespace {
void onResolverChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
  static_cast<NetlinkConfigurationStore*>(data)->refresh();
}
}  // namespace

NetlinkConfigurationStore::NetlinkConfigurationStore(RunLoop& loop, std::string resolverPath)
    : loop_(loop), resolverPath_(std::move(resolverPath)) {}

NetlinkConfigurationStore::~NetlinkConfigurationStore() {
  *alive_ = false;
  if (resolverMonitor_) {
    g_signal_handlers_disconnect_by_data(resolverMonitor_, this);
    g_object_unref(resolverMonitor_);
  }
}

std::map<std::string, ScriptValue> NetlinkConfigurationStore::currentKeys() const {
  NetworkState state;
  dumpNetworkState(state);
  std::ifstream in(resolverPath_);
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    state.resolver = parseResolverConfiguration(text.str());
  }
  return networkStateKeys(state);
}

std::optional<ScriptValue> NetlinkConfigurationStore::copyValue(const std::string& key) {
  auto keys = currentKeys();
  auto it = keys.find(key);
  return it == keys.end() ? std::nullopt : std::optional<ScriptValue>(it->second);
}

void NetlinkConfigurationStore::setNotificationKeys(const std::vector<std::string>& keys,
                                                    ChangeCallback changed) {
  keys_ = keys;
  changed_ = std::move(changed);
  values_.clear();
  auto all = currentKeys();
  bool network = false, resolver = false;
  for (const auto& key : keys_) {
    if (auto it = all.find(key); it != all.end()) values_[key] = it->second;
    if (key == "State:/Network/Global/DNS")
      resolver = true;
    else if (key.rfind("State:/Network/", 0) == 0)
      network = true;
  }
  if (network && !monitoring_) {
    int fd = openRtnetlinkMonitor();
    if (fd >= 0) {
      monitoring_ = true;
      std::weak_ptr<bool> alive = alive_;
      loop_.watchReadable(fd, [this, fd, alive] {
        auto flag = alive.lock();
        if (!flag || !*flag) {
          ::close(fd);
          return false;
        }
        if (drainRtnetlinkMonitor(fd)) refresh();
        return true;
      });
    }
  }
  if (resolver && !resolverMonitor_) {
    GFile* file = g_file_new_for_path(resolverPath_.c_str());
    resolverMonitor_ = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(file);
    if (resolverMonitor_)
      g_signal_connect(resolverMonitor_, "changed", G_CALLBACK(onResolverChanged), this);
  }
}

void NetlinkConfigurationStore::refresh() {
  auto all = currentKeys();
  std::vector<std::string> changed;
  for (const auto& key : keys_) {
    auto now = all.find(key);
    auto before = values_.find(key);
    bool had = before != values_.end(), has = now != all.end();
    if (had == has && (!has || before->second == now->second)) continue;
    if (has)
      values_[key] = now->second;
    else
      values_.erase(key);
    changed.push_back(key);
  }
  if (!changed.empty() && changed_) {
    ChangeCallback callback = changed_;
    callback(changed);
  }
}

}  // namespace tarvel::platform
