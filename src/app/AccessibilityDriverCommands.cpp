// The headless driver's accessibility part: element trees in `world`, the `ax-notify`
// command and the "accessibility", "accessibilityActions", "axNotifications" and
// "uiElements" state keys.
#include <cmath>
#include <set>

#include "app/HeadlessDriver.h"
#include "app/JsonValues.h"
#include "menus/MenuJson.h"
#include "values/RecordHelpers.h"

namespace tarvel {

namespace {
using platform::AccessibilityValue;
using platform::SimAccessibility;
using Kind = AccessibilityValue::Kind;

// An absent key and a value that is not a text give the same empty answer, so a role written as 5
// reads as no role at all and raises no error.
std::optional<std::string> jsonText(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// All or nothing: one item that is not a number, or a length other than count, gives no result.
// Callers can therefore index the vector up to count - 1 without a check of their own.
std::optional<std::vector<double>> numbers(const Json& array, std::size_t count) {
  if (!array.is_array() || array.size() != count) return std::nullopt;
  std::vector<double> values;
  for (const auto& item : array) {
    if (!item.is_number()) return std::nullopt;
    values.push_back(item.get<double>());
  }
  return values;
}

// A value of the world form; none for null and forms that name no value.
std::optional<AccessibilityValue> valueFromJson(const Json& json, std::int32_t pid, int depth = 0) {
  // Only arrays recurse, so this bounds nested lists. An array at depth 64 is still read, but its
  // items arrive with depth 65 and are dropped, which leaves it an empty list instead of failing
  // the whole read.
  if (depth > 64) return std::nullopt;
  if (json.is_string()) return AccessibilityValue::ofText(json.get<std::string>());
  // There is no boolean kind here: true becomes the integer 1, and jsonFromValue later writes it
  // as 1, not as true.
  if (json.is_boolean()) return AccessibilityValue::ofInteger(json.get<bool>() ? 1 : 0);
  // This test must stay ahead of is_number(), which also holds for integers; in the other order 3
  // would become the real 3.0.
  if (json.is_number_integer() || json.is_number_unsigned())
    return AccessibilityValue::ofInteger(json.get<std::int64_t>());
  if (json.is_number()) return AccessibilityValue::ofReal(json.get<double>());
  if (json.is_array()) {
    std::vector<AccessibilityValue> items;
    // Items without a value are skipped, not kept as gaps: [1, null, 2] becomes a list of two
    // items, with 2 at index 1.
    for (const auto& item : json)
      if (auto value = valueFromJson(item, pid, depth + 1)) items.push_back(*value);
    return AccessibilityValue::ofList(std::move(items));
  }
  // The remaining kinds are objects whose single key names the kind, such as {"point": [3, 4]}.
  // The size test also makes begin() below valid, since an empty object has no first entry.
  if (!json.is_object() || json.size() != 1) return std::nullopt;
  const std::string kind = json.begin().key();
  const Json& body = json.begin().value();
  // When the key matches but the body does not, as in {"point": [3]}, control falls through the
  // other tests to the final return and the value counts as none.
  if (kind == "point")
    if (auto v = numbers(body, 2)) return AccessibilityValue::ofPoint((*v)[0], (*v)[1]);
  if (kind == "size")
    if (auto v = numbers(body, 2)) return AccessibilityValue::ofSize((*v)[0], (*v)[1]);
  if (kind == "rect")
    if (auto v = numbers(body, 4))
      return AccessibilityValue::ofRect((*v)[0], (*v)[1], (*v)[2], (*v)[3]);
  if (kind == "range")
    if (auto v = numbers(body, 2))
      return AccessibilityValue::ofRange(static_cast<std::int64_t>((*v)[0]),
                                         static_cast<std::int64_t>((*v)[1]));
  // A reference names only the id and takes the pid of the application being read, so a world
  // value cannot point into another application. Whether the id exists is not checked here.
  if (kind == "element" && body.is_string())
    return AccessibilityValue::ofElement({pid, body.get<std::string>()});
  return std::nullopt;
}

// Writes the same forms that valueFromJson reads. An element loses its pid on the way, as the
// application entry around it already gives one.
Json jsonFromValue(const AccessibilityValue& value) {
  switch (value.kind) {
    case Kind::Text:
      return value.text;
    case Kind::Integer:
      return value.integer;
    case Kind::Real:
      return value.real;
    case Kind::Element:
      return Json{{"element", value.element.id}};
    case Kind::List: {
      Json items = Json::array();
      for (const auto& item : value.items) items.push_back(jsonFromValue(item));
      return items;
    }
    case Kind::Point:
      return Json{{"point", {value.x, value.y}}};
    case Kind::Size:
      return Json{{"size", {value.width, value.height}}};
    case Kind::Rect:
      return Json{{"rect", {value.x, value.y, value.width, value.height}}};
    case Kind::Range:
      return Json{{"range", {value.location, value.length}}};
    // Such a value is written as a plain text, so reading it back would give the kind Text, not
    // Other.
    case Kind::Other:
      return value.text;
  }
  return nullptr;
}

// A missing key, a value that is not an array and an empty array all give an empty list. A caller
// that must tell them apart has to test for the key itself, as is done for "settable".
std::vector<std::string> names(const Json& object, const char* key) {
  std::vector<std::string> found;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return found;
  for (const auto& item : *it)
    if (item.is_string()) found.push_back(item.get<std::string>());
  return found;
}

// Returns an error text, or nothing on success. After an error the element may be half filled, so
// callers drop it. The element itself, its id, position and size are checked strictly; other
// fields of the wrong type are ignored or read as empty.
std::optional<std::string> elementFromJson(const Json& json, std::int32_t pid, int depth,
                                           SimAccessibility::Element& element) {
  if (!json.is_object()) return "an element is a JSON object";
  // A window has depth 0, so depth 200 is still accepted and 201 fails the whole world, unlike
  // over-deep lists in valueFromJson, which are dropped silently.
  if (depth > 200) return "elements nest deeper than 200 levels";
  // An element may leave its id out; readAccessibilityWorld runs fillIds once the application's
  // windows are all read. An id that is present but null is an error.
  if (auto it = json.find("id"); it != json.end()) {
    if (!it->is_string() || it->get<std::string>().empty())
      return "an element id is a non-empty text";
    element.id = it->get<std::string>();
  }
  element.role = jsonText(json, "role");
  element.subrole = jsonText(json, "subrole");
  element.title = jsonText(json, "title");
  element.description = jsonText(json, "description");
  if (auto it = json.find("value"); it != json.end()) element.value = valueFromJson(*it, pid);
  // The contains tests must come before the lookups, because operator[] on a const Json may not be
  // used with a missing key. An element without a position leaves the key out: null is refused.
  if (auto it = json.find("position"); it != json.end()) {
    if (!it->is_object() || !it->contains("x") || !it->contains("y") || !(*it)["x"].is_number() ||
        !(*it)["y"].is_number())
      return "a position is {\"x\", \"y\"}";
    element.position =
        AccessibilityValue::ofPoint((*it)["x"].get<double>(), (*it)["y"].get<double>());
  }
  if (auto it = json.find("size"); it != json.end()) {
    if (!it->is_object() || !it->contains("width") || !it->contains("height") ||
        !(*it)["width"].is_number() || !(*it)["height"].is_number())
      return "a size is {\"width\", \"height\"}";
    element.size =
        AccessibilityValue::ofSize((*it)["width"].get<double>(), (*it)["height"].get<double>());
  }
  // Anything but a boolean leaves the default that Element starts with.
  if (auto it = json.find("enabled"); it != json.end() && it->is_boolean())
    element.enabled = it->get<bool>();
  if (auto it = json.find("focused"); it != json.end() && it->is_boolean())
    element.focused = it->get<bool>();
  element.actions = names(json, "actions");
  // Set only when the key is present, so that "not stated" stays distinct from "nothing is
  // settable". A null here counts as present and gives an empty list.
  if (json.contains("settable")) element.settable = names(json, "settable");
  if (auto it = json.find("attributes"); it != json.end() && it->is_object())
    for (const auto& [name, value] : it->items())
      if (auto converted = valueFromJson(value, pid))
        element.attributes.emplace_back(name, *converted);
  if (auto it = json.find("children"); it != json.end() && it->is_array()) {
    for (const auto& child : *it) {
      SimAccessibility::Element converted;
      // The first error anywhere below ends the walk and is passed up unchanged; the child is
      // added only after it was read completely.
      if (auto error = elementFromJson(child, pid, depth + 1, converted)) return error;
      element.children.push_back(std::move(converted));
    }
  }
  return std::nullopt;
}

// Each key is written even when the element has no value for it, with null in its place, so a
// reader of the state can tell "unset" from an empty text.
Json elementToJson(const SimAccessibility::Element& element) {
  Json out = Json::object();
  out["id"] = validUtf8(element.id);
  // Both arms of the conditional must have one type, hence the explicit Json(nullptr).
  auto text = [](const std::optional<std::string>& value) {
    return value ? Json(validUtf8(*value)) : Json(nullptr);
  };
  auto value = [](const std::optional<AccessibilityValue>& v) {
    return v ? jsonFromValue(*v) : Json(nullptr);
  };
  out["role"] = text(element.role);
  out["subrole"] = text(element.subrole);
  out["title"] = text(element.title);
  out["description"] = text(element.description);
  out["value"] = value(element.value);
  // Uses the {"x", "y"} form that elementFromJson expects for a position, not the {"point": [x,
  // y]} form of jsonFromValue.
  out["position"] = element.position ? Json{{"x", element.position->x}, {"y", element.position->y}}
                                     : Json(nullptr);
  out["size"] = element.size
                    ? Json{{"width", element.size->width}, {"height", element.size->height}}
                    : Json(nullptr);
  out["enabled"] = element.enabled;
  out["focused"] = element.focused;
  out["actions"] = element.actions;
  out["settable"] = element.settable ? Json(*element.settable) : Json(nullptr);
  Json attributes = Json::object();
  // Attributes are a list of pairs in the element but an object here, so of two with the same name
  // only the last is shown.
  for (const auto& [name, v] : element.attributes) attributes[validUtf8(name)] = jsonFromValue(v);
  out["attributes"] = attributes;
  Json children = Json::array();
  for (const auto& child : element.children) children.push_back(elementToJson(child));
  out["children"] = children;
  return out;
}

// The pid goes with the id because ids are told apart only within one application.
Json referenceJson(const std::optional<platform::AccessibilityElement>& element) {
  if (!element) return nullptr;
  return Json{{"pid", element->pid}, {"element", validUtf8(element->id)}};
}
}  // namespace

// Returns an error text, or nothing on success. A world without the key also succeeds and leaves
// trees untouched, whereas an empty list sets trees to an empty vector.
std::optional<std::string> HeadlessDriver::readAccessibilityWorld(
    const Json& world, std::optional<std::vector<platform::SimAccessibility::Application>>& trees) {
  auto it = world.find("accessibility");
  if (it == world.end()) return std::nullopt;
  if (!it->is_array()) return "accessibility needs a list of applications";
  std::vector<SimAccessibility::Application> read;
  std::set<std::int32_t> pids;
  for (const auto& entry : *it) {
    if (!entry.is_object()) return "an accessibility entry is a JSON object";
    auto pid = entry.find("pid");
    if (pid == entry.end() || !pid->is_number_integer())
      return "an accessibility entry needs a pid";
    SimAccessibility::Application application;
    application.pid = pid->get<std::int32_t>();
    // insert reports false in second when the pid was already in the set.
    if (!pids.insert(application.pid).second) return "two accessibility entries for one pid";
    if (auto error = entry.find("observerError");
        error != entry.end() && error->is_number_integer())
      application.observerError = error->get<int>();
    if (auto windows = entry.find("windows"); windows != entry.end()) {
      if (!windows->is_array()) return "windows is a list of elements";
      for (const auto& window : *windows) {
        SimAccessibility::Element element;
        if (auto error = elementFromJson(window, application.pid, 0, element)) return error;
        application.windows.push_back(std::move(element));
      }
    }
    // Runs after the last window is read, since ids must differ across all windows of the
    // application. The same id in two applications is fine.
    if (!SimAccessibility::fillIds(application))
      return "two elements of pid " + std::to_string(application.pid) + " share an id";
    read.push_back(std::move(application));
  }
  // Handed over only here, so an error in a later entry never leaves the caller with part of the
  // trees.
  trees = std::move(read);
  return std::nullopt;
}

// An empty result means the command is not one of these; a recognised command gets an object with
// either "ok" or "error".
std::optional<Json> HeadlessDriver::accessibilityCommand(
    const std::string& command, const std::vector<DriverArgument>& arguments) {
  if (command != "ax-notify") return std::nullopt;
  auto fail = [](const std::string& why) { return Json{{"error", why}}; };
  if (!accessibility_) return fail("no accessibility service");
  if (arguments.size() != 3 || !arguments[0].json || !arguments[0].json->is_number_integer())
    return fail("ax-notify needs a pid, a notification name and an element id");
  std::int32_t pid = arguments[0].json->get<std::int32_t>();
  // The name may be a bare word or a JSON text. Other JSON, such as 5, becomes an empty name and
  // is refused by the next check.
  std::string name =
      arguments[1].json
          ? (arguments[1].json->is_string() ? arguments[1].json->get<std::string>() : std::string())
          : arguments[1].word;
  if (name.empty()) return fail("ax-notify needs a notification name");
  if (!arguments[2].json || !arguments[2].json->is_string())
    return fail("ax-notify needs the element id as a JSON text");
  if (!accessibility_->notify(pid, name, arguments[2].json->get<std::string>()))
    return fail("no element " + arguments[2].json->dump() + " in pid " + std::to_string(pid));
  return Json{{"ok", true}};
}

// The first two keys appear only when there is an accessibility service; "axNotifications" and
// "uiElements" are always written.
void HeadlessDriver::addAccessibilityState(Json& state) {
  if (accessibility_) {
    Json applications = Json::array();
    for (const auto& application : accessibility_->applications()) {
      Json windows = Json::array();
      for (const auto& window : application.windows) windows.push_back(elementToJson(window));
      Json entry{{"pid", application.pid}, {"windows", windows}};
      if (application.observerError) entry["observerError"] = *application.observerError;
      applications.push_back(entry);
    }
    state["accessibility"] = applications;
    Json actions = Json::array();
    for (const auto& action : accessibility_->performedActions())
      actions.push_back({{"pid", action.pid},
                         {"element", validUtf8(action.element)},
                         {"action", validUtf8(action.action)}});
    state["accessibilityActions"] = actions;
  }
  AccessibilityNotifications& notifications = delegate_.accessibilityNotifications();
  Json settings = Json::object();
  for (const auto& [key, list] : notifications.axNotificationSettingDic()) {
    // A setting that is not a list still shows its key, with an empty array.
    Json namesGiven = Json::array();
    if (list.isList())
      for (const ScriptValue& setting : list.list()) {
        if (!setting.isRecord()) continue;
        // Field names match without regard to case, so "Name" counts too, but a field keyed by a
        // code does not. Records without a text under that name add nothing.
        for (const auto& [field, value] : setting.record())
          if (!field.isCode && lowercaseText(field.text) == "name" && value.isText())
            namesGiven.push_back(validUtf8(value.text()));
      }
    settings[validUtf8(key.text)] = namesGiven;
  }
  Json registrations = Json::object();
  for (const auto& [key, pairs] : notifications.checkSearchFieldDic()) {
    Json list = Json::array();
    for (const auto& pair : pairs)
      list.push_back({{"name", validUtf8(pair.name)},
                      {"pid", pair.element.pid},
                      {"element", validUtf8(pair.element.id)}});
    registrations[validUtf8(key)] = list;
  }
  state["axNotifications"] = {{"settings", settings},
                              {"watchingLaunches", notifications.isObservingLaunches()},
                              {"registrations", registrations}};
  UIElementSlots& slots = delegate_.uiElementSlots();
  Json saved = Json::object();
  // The commands object is asked for only when it exists; otherwise "saved" stays an empty object.
  if (delegate_.hasUIElementCommands())
    for (const auto& [name, element] : delegate_.uiElementCommands().targetUIElementDic())
      saved[validUtf8(name)] = referenceJson(element);
  state["uiElements"] = {{"target", referenceJson(slots.targetUIElementRef)},
                         {"notification", referenceJson(slots.hadleAXNotificationElementRef)},
                         {"saved", saved}};
}

}  // namespace tarvel
