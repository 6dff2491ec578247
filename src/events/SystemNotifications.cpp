/*
 * Subscribes to four platform services and turns each delivery into a handler call. Workspace and
 * distributed notifications share one path: the user information is filtered, then enriched with
 * application entries or rewritten IDs, and passed on with the name and object. Configuration keys
 * are instead read afresh from the store at delivery, and folder events pass their paths as a
 * list. connect() has to come first, since a subscription made without its service is recorded but
 * not started later.
 */
#include "events/SystemNotifications.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tarvel {

namespace {

constexpr double kFolderStreamLatency = 1.0;

// The second argument of a notification handler.
ScriptValue objectArgument(const ScriptValue& object) {
  // Other kinds, booleans and records among them, reach the handler as the missing value, so the
  // argument keeps its position.
  return object.isText() || object.isNumber() ? object : ScriptValue::missing();
}

// A persistent ID's value as a 64-bit integer: numbers as they are (reals cut toward zero,
// held within range), texts read as a decimal integer as far as they are one.
std::optional<std::int64_t> persistentIdValue(const ScriptValue& value) {
  if (value.isInteger()) return value.integerValue();
  if (value.isReal()) {
    double real = value.realValue();
    if (std::isnan(real)) return 0;
    // Converting a real outside the 64-bit range is undefined in C++, so both limits and NaN are
    // handled before the cast. The limit here is 2^63, one above the largest integer, hence ">=".
    if (real >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (real <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(real);
  }
  if (value.isText()) {
    // Reading stops at the first character that is no digit: "12ab" gives 12, and "abc" gives 0.
    long long parsed = std::strtoll(value.text().c_str(), nullptr, 10);
    return static_cast<std::int64_t>(parsed);  // strtoll holds overflows at the limits
  }
  return std::nullopt;
}

}  // namespace

ScriptRecord notificationInfoRecord(const std::optional<ScriptRecord>& userInfo) {
  ScriptRecord info;
  if (!userInfo) return info;
  for (const auto& [key, value] : *userInfo) {
    // Entries keyed by a code rather than a text name are left out.
    if (key.isCode) continue;
    if (value.isText() || value.isNumber())
      info.set(key, value);
    else if (value.isBoolean())
      info.set(key, ScriptValue::integer(value.booleanValue() ? 1 : 0));
  }
  return info;
}

void writePersistentIdsInHex(ScriptRecord& info) {
  static const char* const kKeys[] = {"Library PersistentID", "Playlist PersistentID",
                                      "PersistentID", "Persistent ID"};
  for (const char* key : kKeys) {
    const ScriptValue* value = info.find(key);
    if (!value) continue;
    std::optional<std::int64_t> id = persistentIdValue(*value);
    // A value of another kind, such as a list, stays in the record as it was.
    if (!id) continue;
    // Sixteen digits and the terminating null.
    char hex[17];
    // The unsigned cast prints negative IDs in two's complement: 255 gives "00000000000000FF", -1
    // gives "FFFFFFFFFFFFFFFF".
    std::snprintf(hex, sizeof hex, "%016" PRIX64, static_cast<std::uint64_t>(*id));
    info.set(key, ScriptValue(std::string(hex)));
  }
}

void SystemNotifications::connect(Collaborators parts) {
  parts_ = std::move(parts);
}

void SystemNotifications::registerNSWorkspaceNotificationn(const std::string& name) {
  workspaceNames_.push_back(name);
  if (parts_.workspace)
    parts_.workspace->addObserver(
        name, [this](const platform::PostedNotification& n) { nsworkspaceNotification(n); });
}

void SystemNotifications::registerDistributedNotificationn(const std::string& name) {
  distributedNames_.push_back(name);
  if (parts_.distributed)
    parts_.distributed->addObserver(
        name, [this](const platform::PostedNotification& n) { distributedNotifications(n); });
}

void SystemNotifications::nsworkspaceNotification(const platform::PostedNotification& n) {
  ScriptRecord info = notificationInfoRecord(n.userInfo);
  // Set after the user information, so an application entry replaces one with the same key.
  if (n.application && parts_.applicationRecord)
    for (const auto& [key, value] : parts_.applicationRecord(*n.application)) info.set(key, value);
  runNotificationHandler(n, std::move(info));
}

void SystemNotifications::distributedNotifications(const platform::PostedNotification& n) {
  ScriptRecord info = notificationInfoRecord(n.userInfo);
  // Runs on the filtered record, where booleans are already numbers: a true "PersistentID" ends up
  // as "0000000000000001".
  writePersistentIdsInHex(info);
  runNotificationHandler(n, std::move(info));
}

void SystemNotifications::runNotificationHandler(const platform::PostedNotification& n,
                                                 ScriptRecord info) {
  if (!parts_.runHandler) return;
  parts_.runHandler("do" + n.name,
                    ScriptList{ScriptValue(n.name), objectArgument(n.object), std::move(info)});
}

void SystemNotifications::setupSCNotification(const ScriptList& keys) {
  // The first call settles the keys for good, even when its list holds no text and an empty array
  // is kept.
  if (scNotificationKeyArray_) return;
  ScriptList texts;
  std::vector<std::string> names;
  for (const auto& key : keys)
    if (key.isText()) {
      texts.push_back(key);
      names.push_back(key.text());
    }
  scNotificationKeyArray_ = std::move(texts);
  if (parts_.store && !names.empty())
    parts_.store->setNotificationKeys(
        names, [this](const std::vector<std::string>& changed) { updateSCNotification(changed); });
}

void SystemNotifications::updateSCNotification(const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    std::optional<ScriptValue> value;
    if (parts_.store) value = parts_.store->copyValue(key);
    // A key without a value in the store still runs its handler, with the missing value as the
    // single argument.
    ScriptList argv{value ? *value : ScriptValue::missing()};
    auto run = [&] {
      if (parts_.runHandler) parts_.runHandler("do" + key, argv);
    };
    // The closure refers to locals of this loop pass, so the call must wait for the handler to
    // finish. Without a run loop the handler runs on the calling thread.
    if (parts_.runLoop)
      parts_.runLoop->runOnMainAndWait(run);
    else
      run();
  }
}

void SystemNotifications::runSCNotificationHandlers() {
  if (!scNotificationKeyArray_) return;
  std::vector<std::string> keys;
  for (const auto& key : *scNotificationKeyArray_) keys.push_back(key.text());
  updateSCNotification(keys);
}

void SystemNotifications::setupFSEvent(const ScriptList& folders) {
  // The old stream ends before the new list is looked at, so a list without texts, or a missing
  // folder service, leaves nothing watched.
  fsevent_stream_.reset();
  watchedFolders_.clear();
  std::vector<std::string> paths;
  for (const auto& folder : folders)
    if (folder.isText()) {
      watchedFolders_.push_back(folder);
      paths.push_back(folder.text());
    }
  if (paths.empty() || !parts_.folders) return;
  fsevent_stream_ = parts_.folders->createStream(
      paths, kFolderStreamLatency, [this](const std::vector<std::string>& eventPaths) {
        ScriptList list;
        for (const auto& path : eventPaths) list.push_back(ScriptValue(path));
        // The paths are wrapped into one list value: two changed paths arrive as one argument
        // holding two items, not as two arguments.
        if (parts_.runHandler) parts_.runHandler("dofsevent", ScriptList{ScriptValue(list)});
      });
}

}  // namespace tarvel
