/*
 * Plays the part of the system towards the applet: each command builds a notification, a list of
 * changed paths or a set of store values from JSON and hands it to the matching simulated service.
 * Arguments are checked before that hand-over, so a refused command posts nothing.
 * applicationsChanged() reaches the same workspace service from a comparison of two application
 * lists instead of a command. addState() goes the other way and reports what the delegate is
 * currently watching.
 */
#include "app/SystemNotificationDriverCommands.h"

#include "menus/MenuJson.h"
#include "platform/common/ApplicationChanges.h"

namespace tarvel {

namespace {

Json ok() {
  return Json{{"ok", true}};
}
Json failure(const std::string& why) {
  return Json{{"error", why}};
}

Json textList(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const auto& text : texts) list.push_back(validUtf8(text));
  return list;
}

}  // namespace

// Each field is taken only if it is present and of the right kind, and otherwise keeps its
// default. For example, {"name": "A", "pid": "7"} sets the name but not the process id, since "7"
// is a text.
platform::RunningApplication runningApplicationFromJson(const Json& item) {
  platform::RunningApplication application;
  // A value that is no object gives an application with all fields at their defaults.
  if (!item.is_object()) return application;
  if (auto name = item.find("name"); name != item.end() && name->is_string())
    application.localizedName = name->get<std::string>();
  if (auto id = item.find("bundleIdentifier"); id != item.end() && id->is_string())
    application.bundleIdentifier = id->get<std::string>();
  if (auto pid = item.find("pid"); pid != item.end() && pid->is_number_integer())
    application.processIdentifier = pid->get<std::int32_t>();
  if (auto path = item.find("path"); path != item.end() && path->is_string())
    application.bundlePath = path->get<std::string>();
  if (auto active = item.find("active"); active != item.end() && active->is_boolean())
    application.active = active->get<bool>();
  return application;
}

std::optional<Json> SystemNotificationDriverCommands::handle(
    const std::string& command, const std::vector<DriverArgument>& arguments) {
  if (command == "distributed") return post(false, arguments);
  if (command == "workspace") return post(true, arguments);
  if (command == "folder-changed") return folderChanged(arguments);
  if (command == "dynamic-store") return dynamicStore(arguments);
  return std::nullopt;
}

// Serves both kinds of notification, which differ in where the information stands, what the object
// is and which service gets the result.
Json SystemNotificationDriverCommands::post(bool workspace,
                                            const std::vector<DriverArgument>& arguments) {
  const char* usage = workspace ? "workspace needs a name and an optional JSON object"
                                : "distributed needs a name, an optional object and info";
  if (arguments.empty()) return failure(usage);
  platform::PostedNotification notification;
  const DriverArgument& name = arguments[0];
  // The name may be a JSON string or a bare word; another JSON value is refused.
  if (name.json && !name.json->is_string()) return failure(usage);
  notification.name = name.json ? name.json->get<std::string>() : name.word;

  // The distributed form has an object before the information; the workspace is the
  // object of its own notifications, which the script cannot see.
  std::size_t infoAt = workspace ? 1 : 2;
  if (!workspace && arguments.size() > 1) {
    const DriverArgument& object = arguments[1];
    // A JSON value other than a text or a number stands for an object of another kind.
    notification.object =
        object.json ? scriptValueFromJson(*object.json) : ScriptValue(object.word);
    // A JSON null is turned into the missing value, the same one that workspace notifications
    // carry.
    if (notification.object.isNull()) notification.object = ScriptValue::missing();
  }
  if (workspace) notification.object = ScriptValue::missing();
  // The information comes last, so the distributed form, with infoAt 2, takes at most three
  // arguments and the workspace form, with infoAt 1, at most two.
  if (arguments.size() > infoAt + 1) return failure(usage);
  if (arguments.size() > infoAt) {
    const DriverArgument& info = arguments[infoAt];
    // Null is accepted and leaves the user information as it was constructed, which lets a caller
    // fill the position without giving any.
    if (!info.json || !(info.json->is_object() || info.json->is_null()))
      return failure("the user information is a JSON object or null");
    if (info.json->is_object()) {
      // A copy, because the application entry may be erased from it below while the arguments are
      // const.
      Json fields = *info.json;
      if (workspace) {
        // The application travels in its own typed field. Its entry is taken out of the copy so
        // that it is not also converted into the user information record.
        if (auto it = fields.find("NSWorkspaceApplicationKey"); it != fields.end()) {
          if (!it->is_object()) return failure("NSWorkspaceApplicationKey holds an application");
          notification.application = runningApplicationFromJson(*it);
          fields.erase(it);
        }
      }
      ScriptValue record = scriptValueFromJson(fields);
      // Not every JSON object converts to a record: {"$code": "abcd"} stands for a code. Such a
      // value is left out and the notification is still posted.
      if (record.isRecord()) notification.userInfo = record.record();
    }
  }
  if (workspace)
    simulated_.workspace.post(notification);
  else
    simulated_.distributed.post(notification);
  return ok();
}

Json SystemNotificationDriverCommands::folderChanged(const std::vector<DriverArgument>& arguments) {
  const char* usage = "folder-changed needs one JSON list of paths";
  if (arguments.size() != 1 || !arguments[0].json || !arguments[0].json->is_array())
    return failure(usage);
  std::vector<std::string> paths;
  for (const auto& path : *arguments[0].json) {
    // One item that is not a text refuses the whole list, and no change is reported for the paths
    // before it. An empty list is passed on.
    if (!path.is_string()) return failure(usage);
    paths.push_back(path.get<std::string>());
  }
  simulated_.folders.itemsChanged(paths);
  return ok();
}

Json SystemNotificationDriverCommands::dynamicStore(const std::vector<DriverArgument>& arguments) {
  if (arguments.size() != 1 || !arguments[0].json || !arguments[0].json->is_object())
    return failure("dynamic-store needs one JSON object of keys and values");
  std::vector<std::pair<std::string, std::optional<ScriptValue>>> values;
  for (auto it = arguments[0].json->begin(); it != arguments[0].json->end(); ++it) {
    // A null in the JSON becomes an entry without a value, so the key itself still reaches the
    // store. For example, {"a": 1, "b": null} gives a with the integer 1 and b with nothing.
    std::optional<ScriptValue> value;
    if (!it.value().is_null()) value = scriptValueFromJson(it.value());
    values.emplace_back(it.key(), std::move(value));
  }
  // All keys go over in one call, in the order of the JSON object.
  simulated_.store.setValues(values);
  return ok();
}

void SystemNotificationDriverCommands::applicationsChanged(
    const std::vector<platform::RunningApplication>& before,
    const std::vector<platform::RunningApplication>& after) {
  // Posts one notification per change, in the order the comparison returns them. As in post(), the
  // application goes in its own field and the user information stays empty.
  for (const auto& change : platform::applicationChanges(before, after)) {
    platform::PostedNotification notification;
    notification.name = change.notificationName;
    notification.object = ScriptValue::missing();
    notification.userInfo = ScriptRecord();
    notification.application = change.application;
    simulated_.workspace.post(notification);
  }
}

void SystemNotificationDriverCommands::addState(Json& state) const {
  const SystemNotifications& notifications = delegate_.systemNotifications();
  state["workspaceNotifications"] = textList(notifications.workspaceNotifications());
  state["distributedNotifications"] = textList(notifications.distributedNotifications());
  const auto& keys = notifications.scNotificationKeyArray();
  // Null means that no key list is set, unlike an empty list, which is written as [].
  state["scNotificationKeys"] = keys ? jsonFromScriptValue(ScriptValue(*keys)) : Json(nullptr);
  state["watchedFolders"] = jsonFromScriptValue(ScriptValue(notifications.watchedFolders()));
}

}  // namespace tarvel
