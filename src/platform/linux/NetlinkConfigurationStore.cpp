/*
 * Computes network keys from a kernel dump and the resolver file, and tells a client which watched
 * keys changed. setNotificationKeys takes the first values and starts the sources of change.
 * Socket events, file events and the retry timer lead to refresh(), which compares a new reading
 * with values_ and calls back once with the whole list. copyValue takes its own reading and leaves
 * values_ alone.
 */
#include "platform/linux/NetlinkConfigurationStore.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/linux/NetworkStateKeys.h"
#include "platform/linux/RtnetlinkDump.h"

namespace tarvel::platform {

namespace {
constexpr int kDumpAttempts = 3;
constexpr double kRetrySeconds = 1.0;
}  // namespace

void NetlinkConfigurationStore::onResolverChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent,
                                                  gpointer data) {
  auto* self = static_cast<NetlinkConfigurationStore*>(data);
  self->watchResolver();  // a link may lead elsewhere now
  self->refresh();
}

NetlinkConfigurationStore::NetlinkConfigurationStore(RunLoop& loop, std::string resolverPath,
                                                     NetlinkKernelCalls calls)
    : loop_(loop), resolverPath_(std::move(resolverPath)), calls_(std::move(calls)) {}

// The timer and the monitors hold a bare pointer to this object, so they are removed here; the
// socket watch learns from alive_ that the store is gone.
NetlinkConfigurationStore::~NetlinkConfigurationStore() {
  *alive_ = false;
  if (retry_) loop_.cancelTimer(retry_);
  dropResolverMonitors();
}

void NetlinkConfigurationStore::dropResolverMonitors() {
  for (GFileMonitor* monitor : resolverMonitors_) {
    // Disconnecting first means that no event can reach onResolverChanged with this pointer, even
    // if something else still holds the monitor.
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_file_monitor_cancel(monitor);
    g_object_unref(monitor);
  }
  resolverMonitors_.clear();
  resolverWatched_.clear();
}

void NetlinkConfigurationStore::watchResolver() {
  // The target is added second when realpath gives a different path. A missing file gives null,
  // which leaves the one path to watch.
  std::vector<std::string> paths{resolverPath_};
  if (char* target = ::realpath(resolverPath_.c_str(), nullptr)) {
    if (resolverPath_ != target) paths.push_back(target);
    std::free(target);
  }
  if (paths == resolverWatched_) return;
  dropResolverMonitors();
  for (const auto& path : paths) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileMonitor* monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(file);
    if (!monitor) continue;
    g_signal_connect(monitor, "changed", G_CALLBACK(onResolverChanged), this);
    resolverMonitors_.push_back(monitor);
  }
  // Set last, because dropResolverMonitors clears it.
  resolverWatched_ = paths;
}

std::optional<std::map<std::string, ScriptValue>> NetlinkConfigurationStore::currentKeys() const {
  NetworkState state;
  bool read = false;
  for (int attempt = 0; attempt < kDumpAttempts && !read; ++attempt) read = calls_.dump(state);
  if (!read) return std::nullopt;
  // A resolver file that cannot be opened is no failure, unlike a failed dump: state.resolver
  // keeps its initial value and the other keys are still computed.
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
  if (!keys) return std::nullopt;
  auto it = keys->find(key);
  return it == keys->end() ? std::nullopt : std::optional<ScriptValue>(it->second);
}

void NetlinkConfigurationStore::setNotificationKeys(const std::vector<std::string>& keys,
                                                    ChangeCallback changed) {
  keys_ = keys;
  changed_ = std::move(changed);
  // These values are the baseline that refresh() compares with; the callback is not called for
  // them.
  values_.clear();
  auto all = currentKeys().value_or(std::map<std::string, ScriptValue>{});
  bool network = false, resolver = false;
  for (const auto& key : keys_) {
    if (auto it = all.find(key); it != all.end()) values_[key] = it->second;
    // This key is computed from the resolver file, so alone it opens no socket;
    // State:/Network/Global/IPv4, for example, does.
    if (key == "State:/Network/Global/DNS")
      resolver = true;
    else if (key.rfind("State:/Network/", 0) == 0)
      network = true;
  }
  if (network && !monitoring_) {
    int fd = calls_.openMonitor();
    if (fd >= 0) {
      monitoring_ = true;
      // The watch may outlive the store, so the lambda tests the flag before it touches any
      // member, and closes the descriptor itself when the store is gone.
      std::weak_ptr<bool> alive = alive_;
      loop_.watchReadable(fd, [this, fd, alive] {
        auto flag = alive.lock();
        if (!flag || !*flag) {
          ::close(fd);
          return false;
        }
        if (drainRtnetlinkMonitor(fd, calls_.receive)) refresh();
        return true;
      });
    }
  }
  if (resolver) watchResolver();
}

void NetlinkConfigurationStore::refresh() {
  auto read = currentKeys();
  if (!read) {
    // The kernel could not be read: the values stay until a later dump succeeds.
    if (!retry_)
      retry_ = loop_.addTimer(kRetrySeconds, false, [this] {
        // Cleared first, so that another failed reading can start the next timer; while it is set,
        // failures add no second one.
        retry_ = 0;
        refresh();
      });
    return;
  }
  const auto& all = *read;
  std::vector<std::string> changed;
  for (const auto& key : keys_) {
    auto now = all.find(key);
    auto before = values_.find(key);
    bool had = before != values_.end(), has = now != all.end();
    // Skips a key that is absent both times or present with an equal value. A key listed twice is
    // reported once, since its first turn has already updated values_.
    if (had == has && (!has || before->second == now->second)) continue;
    if (has)
      values_[key] = now->second;
    else
      values_.erase(key);
    changed.push_back(key);
  }
  if (!changed.empty() && changed_) {
    // The copy keeps the function alive if the callback calls setNotificationKeys, which replaces
    // changed_. The new values are already stored, so a refresh from inside the callback does not
    // report the same changes again.
    ChangeCallback callback = changed_;
    callback(changed);
  }
}

}  // namespace tarvel::platform
