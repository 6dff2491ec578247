// tarvel-atspi-helper: the desktop's accessibility client, in a process of its own (a
// libatspi client inside a GTK program shares the toolkit's accessibility connection and
// would answer requests about its own windows off the main thread). It reads one JSON
// request per line on its standard input and answers one line each on its standard output,
// writing event lines in between as they arrive.
#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/AccessibilityWire.h"
#include "platform/linux/atspi/ApplicationEntries.h"
#include "platform/linux/atspi/AtspiProbe.h"
#include "platform/linux/atspi/AtspiRoles.h"

namespace tarvel::atspi {
namespace {

using platform::AccessibilityValue;
using platform::wire::Json;
namespace wire = platform::wire;
namespace axerror = platform::axerror;

using Clock = std::chrono::steady_clock;

// An application that stopped answers each call only after libatspi's limit (half a
// second, then a second). One step of a request that took that long marks the request
// stalled: a walk gives up instead of waiting that long for every further element, and
// the answer tells the host, which then refuses the application for a while.
constexpr auto kStalledStep = std::chrono::milliseconds(450);
// Cleared by readRequests before each request and set by timed. It stays set until the next
// request, so one slow step stops all the walking loops that test it.
bool requestStalled = false;

// Runs a step and returns its result, so the step must return a value. It cannot interrupt the
// step; it only measures it. A call that runs into the 500 ms limit set in main is over the 450 ms
// mark and sets the flag, while one answered after 300 ms does not.
template <typename Step>
auto timed(Step&& step) {
  auto start = Clock::now();
  auto result = step();
  if (Clock::now() - start >= kStalledStep) requestStalled = true;
  return result;
}

// Known elements by their identity (bus name and object path), each holding a reference.
std::map<std::string, AtspiAccessible*> known;
// The event line written last, against which onEvent compares the next one.
std::string lastEventLine;

void writeLine(const Json& line) {
  // The replace handler swaps bytes that are not valid UTF-8 for a substitute character; the
  // default handler would throw on text an application got wrong.
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  std::size_t written = 0;
  while (written < text.size()) {
    // A pipe may take only part of a long line, so the loop goes on from what was written.
    ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
    // A write that fails or takes nothing ends the process at once, without running exit handlers.
    if (n <= 0) std::_Exit(0);
    written += static_cast<std::size_t>(n);
  }
}

// Owns a string that libatspi allocated. A null one is fine, as g_free ignores it.
struct Text {
  gchar* text = nullptr;
  ~Text() { g_free(text); }
};

// Takes over the reference it is given and adds none of its own, so it suits calls that return a
// new reference. For a borrowed object the caller has to add a reference first.
template <typename Object>
struct Ref {
  Object* object = nullptr;
  explicit Ref(Object* o) : object(o) {}
  ~Ref() {
    if (object) g_object_unref(object);
  }
  Ref(const Ref&) = delete;
  Object* operator->() const { return object; }
  explicit operator bool() const { return object != nullptr; }
};

// The process of an element, asked of the bus once per application connection.
std::map<std::string, std::int32_t> pidOfBusName;

std::int32_t pidOf(AtspiAccessible* accessible) {
  AtspiObject* object = ATSPI_OBJECT(accessible);
  // The bus name is the cache key. Without one the process is asked for again on each call.
  std::string bus = object->app && object->app->bus_name ? object->app->bus_name : "";
  if (!bus.empty())
    if (auto found = pidOfBusName.find(bus); found != pidOfBusName.end()) return found->second;
  GError* error = nullptr;
  auto pid = static_cast<std::int32_t>(atspi_accessible_get_process_id(accessible, &error));
  if (error) {
    g_error_free(error);
    // A failure is not cached, so a later call can still learn the process.
    return -1;
  }
  if (!bus.empty()) pidOfBusName[bus] = pid;
  return pid;
}

// An element's role, asked of its application once per handle: libatspi keeps no roles
// unless it runs its own main loop, and a path walk or a listed read would otherwise pay
// a bus call for it on every element. A role change event forgets it (see onEvent).
GQuark roleKey() {
  static const GQuark key = g_quark_from_static_string("tarvel-role");
  return key;
}

AtspiRole roleOf(AtspiAccessible* accessible) {
  // The role is stored plus one, because a null entry means that none is kept. Role 0 is stored as
  // 1 and comes back as 0.
  if (gpointer kept = g_object_get_qdata(G_OBJECT(accessible), roleKey()))
    return static_cast<AtspiRole>(GPOINTER_TO_INT(kept) - 1);
  GError* error = nullptr;
  AtspiRole role = atspi_accessible_get_role(accessible, &error);
  if (error) {
    g_error_free(error);
    // A failed call leaves nothing behind on the handle, so the next call asks again.
    return ATSPI_ROLE_INVALID;
  }
  g_object_set_qdata(G_OBJECT(accessible), roleKey(), GINT_TO_POINTER(static_cast<int>(role) + 1));
  return role;
}

void forgetRole(AtspiAccessible* accessible) {
  // Setting null removes the entry, and the next roleOf asks the application.
  g_object_set_qdata(G_OBJECT(accessible), roleKey(), nullptr);
}

// Applications serve their application object at the root path; only there is the role
// worth asking.
bool isApplication(AtspiAccessible* accessible) {
  const char* path = ATSPI_OBJECT(accessible)->path;
  return path && std::string_view(path) == ATSPI_DBUS_PATH_ROOT &&
         roleOf(accessible) == ATSPI_ROLE_APPLICATION;
}

// Builds the id and, as a side effect, registers the element so that resolve can find it later.
// The bus name ":1.42" and the path "/org/a11y/atspi/accessible/7" are simply joined. The id is
// empty for an application object, which requests name by its pid alone, and for an element
// without bus name or path.
std::string idOf(AtspiAccessible* accessible) {
  if (isApplication(accessible)) return "";
  AtspiObject* object = ATSPI_OBJECT(accessible);
  if (!object->app || !object->app->bus_name || !object->path) return "";
  std::string id = std::string(object->app->bus_name) + object->path;
  // The map takes one reference for each id, on the first handle seen. It is given back by the
  // "forget" request or when the application leaves the bus.
  if (!known.count(id)) known[id] = static_cast<AtspiAccessible*>(g_object_ref(accessible));
  return id;
}

platform::AccessibilityElement elementOf(AtspiAccessible* accessible) {
  return {pidOf(accessible), idOf(accessible)};
}

// The application of a process on the desktop, or null; the caller owns it.
AtspiAccessible* applicationOf(std::int32_t pid) {
  if (pid == static_cast<std::int32_t>(::getppid())) return nullptr;  // never the host itself
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return nullptr;
  gint count = atspi_accessible_get_child_count(desktop.object, nullptr);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(desktop.object, i, nullptr);
    if (!child) continue;
    // Each child arrives with a reference: the match passes it on to the caller, the others drop
    // it below.
    if (pidOf(child) == pid) return child;
    g_object_unref(child);
  }
  return nullptr;
}

// The accessibility bus name of a process: the one seen before, else its application's.
std::string busNameOf(std::int32_t pid) {
  // The map is keyed by bus name, so finding a process means looking through its values.
  for (const auto& [bus, owner] : pidOfBusName)
    if (owner == pid) return bus;
  // This walk calls pidOf on the desktop's children, which also fills pidOfBusName, so a later
  // call can succeed in the loop above.
  Ref<AtspiAccessible> application(applicationOf(pid));
  if (!application) return "";
  AtspiObject* object = ATSPI_OBJECT(application.object);
  return object->app && object->app->bus_name ? object->app->bus_name : "";
}

// A field of another JSON type is treated like a missing one and gives an empty string.
std::string textField(const Json& request, const char* key) {
  auto it = request.find(key);
  return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only JSON integers count: 5 is taken, while 5.0 or "5" gives the fallback.
std::int64_t integerField(const Json& request, const char* key, std::int64_t fallback) {
  auto it = request.find(key);
  return it != request.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

// The element a request names, or null; the caller owns it.
AtspiAccessible* resolve(const Json& request) {
  auto pid = static_cast<std::int32_t>(integerField(request, "pid", -1));
  std::string id = textField(request, "el");
  // An empty id stands for the application object of the process. With an id, the pid plays no
  // part.
  if (id.empty()) return applicationOf(pid);
  auto found = known.find(id);
  if (found == known.end()) return nullptr;
  // The extra reference keeps the element alive through the request even if its entry in known is
  // dropped meanwhile.
  return static_cast<AtspiAccessible*>(g_object_ref(found->second));
}

bool hasState(AtspiAccessible* accessible, AtspiStateType state) {
  // An element that gives no state set counts as not having the state.
  Ref<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
  return states && atspi_state_set_contains(states.object, state);
}

// The children in one bus call where the element serves a collection: a match rule that
// asks for nothing matches every direct child, in order. Taken only when it agrees with
// the child count; else (and without a collection) child by child.
std::optional<std::vector<AtspiAccessible*>> collectedChildren(AtspiAccessible* accessible,
                                                               gint count) {
  Ref<AtspiCollection> collection(atspi_accessible_get_collection_iface(accessible));
  if (!collection) return std::nullopt;
  // The rule is the same for all elements, so it is built once and kept until the process ends.
  static AtspiMatchRule* everything = atspi_match_rule_new(
      nullptr, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
      ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE);
  GError* error = nullptr;
  GArray* matches = timed([&] {
    return atspi_collection_get_matches(collection.object, everything,
                                        ATSPI_Collection_SORT_ORDER_CANONICAL, 0, FALSE, &error);
  });
  if (error) g_error_free(error);
  // The array alone decides whether the call worked; the error is only freed.
  if (!matches) return std::nullopt;
  std::vector<AtspiAccessible*> list;
  for (guint i = 0; i < matches->len; ++i)
    if (auto* child = g_array_index(matches, AtspiAccessible*, i)) list.push_back(child);
  // Frees the array but not the references in it, which now belong to the list.
  g_array_free(matches, TRUE);
  // A skipped null entry also makes the sizes differ and so leads to the slower way.
  if (static_cast<gint>(list.size()) == count) return list;
  // The caller gets nothing in this case, so the references have to be dropped here.
  for (AtspiAccessible* item : list) g_object_unref(item);
  return std::nullopt;
}

// The direct children, each with a reference that the caller gives back through release. A stall
// on the way leaves the list short or empty rather than failing.
std::vector<AtspiAccessible*> children(AtspiAccessible* accessible) {
  gint count = timed([&] { return atspi_accessible_get_child_count(accessible, nullptr); });
  // A negative count, as after a failed call, is treated like no children.
  if (count <= 0 || requestStalled) return {};
  // For a single child the collection would save no call.
  if (count > 1)
    if (auto collected = collectedChildren(accessible, count)) return std::move(*collected);
  std::vector<AtspiAccessible*> list;
  // The cap bounds the loop when an application reports an absurd count. If the collection call
  // above stalled, the loop does not start at all.
  for (gint i = 0; i < count && i < 100000 && !requestStalled; ++i)
    if (AtspiAccessible* child =
            timed([&] { return atspi_accessible_get_child_at_index(accessible, i, nullptr); }))
      list.push_back(child);
  return list;
}

void release(std::vector<AtspiAccessible*>& list) {
  for (AtspiAccessible* item : list) g_object_unref(item);
  list.clear();
}

// elementOf registers the elements it names with references of its own, so the caller can release
// the list afterwards and the host can still use the ids.
AccessibilityValue elementList(const std::vector<AtspiAccessible*>& list) {
  std::vector<AccessibilityValue> items;
  for (AtspiAccessible* item : list)
    items.push_back(AccessibilityValue::ofElement(elementOf(item)));
  return AccessibilityValue::ofList(std::move(items));
}

AtspiAccessible* activeWindow(AtspiAccessible* application) {
  auto windows = children(application);
  AtspiAccessible* found = nullptr;
  // Once a window is found, the test of found comes first and spares the remaining windows their
  // role and state calls.
  for (AtspiAccessible* window : windows)
    if (!found && isWindowRole(roleOf(window)) && hasState(window, ATSPI_STATE_ACTIVE))
      found = static_cast<AtspiAccessible*>(g_object_ref(window));
  release(windows);
  return found;
}

// Searches depth first below the element, testing a child before its descendants, but not the
// element itself. The budget is shared by the whole recursion: with 5000, that many elements are
// looked at and the next one ends the search. The caller owns the result.
AtspiAccessible* firstFocused(AtspiAccessible* accessible, int& budget) {
  auto list = children(accessible);
  AtspiAccessible* found = nullptr;
  for (AtspiAccessible* child : list) {
    if (found || --budget < 0 || requestStalled) break;
    if (timed([&] { return hasState(child, ATSPI_STATE_FOCUSED); }))
      found = static_cast<AtspiAccessible*>(g_object_ref(child));
    else
      found = firstFocused(child, budget);
  }
  release(list);
  return found;
}

std::optional<AtspiRect> extents(AtspiAccessible* accessible) {
  Ref<AtspiComponent> component(atspi_accessible_get_component_iface(accessible));
  if (!component) return std::nullopt;
  GError* error = nullptr;
  AtspiRect* rect = atspi_component_get_extents(component.object, ATSPI_COORD_TYPE_SCREEN, &error);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  if (!rect) return std::nullopt;
  // The struct is copied so that the allocated one can be freed before the checks below.
  AtspiRect copy = *rect;
  g_free(rect);
  // A negative width or height is treated as having no extents.
  if (copy.width < 0 || copy.height < 0) return std::nullopt;
  return copy;
}

std::vector<std::string> atspiActions(AtspiAccessible* accessible) {
  std::vector<std::string> names;
  Ref<AtspiAction> action(atspi_accessible_get_action_iface(accessible));
  if (!action) return names;
  gint count = atspi_action_get_n_actions(action.object, nullptr);
  for (gint i = 0; i < count; ++i) {
    Text name{atspi_action_get_action_name(action.object, i, nullptr)};
    // An action without a name still takes a place in the list, because positions here are the
    // indexes that doAction passes to the application.
    names.push_back(name.text ? name.text : "");
  }
  return names;
}

// The order of the wanted names decides, not the application's order. For the actions "toggle" and
// "click", the list click, press, activate, toggle gives index 1. The result is -1 when none is
// there.
int actionIndex(AtspiAccessible* accessible, std::initializer_list<const char*> wanted) {
  auto names = atspiActions(accessible);
  for (const char* name : wanted)
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> axActions(AtspiAccessible* accessible) {
  std::vector<std::string> names;
  // The same names in the same order as in performAction, so that AXPress is listed exactly when
  // it finds an action to run. The two lists have to change together.
  if (actionIndex(accessible, {"click", "press", "activate", "toggle"}) >= 0)
    names.push_back("AXPress");
  if (actionIndex(accessible, {"activate"}) >= 0) names.push_back("AXConfirm");
  Ref<AtspiValue> value(atspi_accessible_get_value_iface(accessible));
  if (value) {
    names.push_back("AXIncrement");
    names.push_back("AXDecrement");
  }
  // performAction has no branch for AXRaise; the host does the raising with what windowFacts
  // reports.
  if (isWindowRole(roleOf(accessible))) names.push_back("AXRaise");
  // The application's own action names follow the AX ones, and performAction accepts them as they
  // are.
  for (const auto& own : atspiActions(accessible)) names.push_back(own);
  return names;
}

std::vector<std::string> attributeNames(AtspiAccessible* accessible) {
  AtspiRole role = roleOf(accessible);
  std::vector<std::string> names{"AXRole",    "ATSPIRole",     "AXRoleDescription",
                                 "AXTitle",   "AXDescription", "AXChildren",
                                 "AXEnabled", "AXFocused",     "AXSelected"};
  // An application object gets a fixed set of names and returns before any interface is asked for.
  if (role == ATSPI_ROLE_APPLICATION) {
    for (const char* name : {"AXWindows", "AXFocusedWindow", "AXMainWindow", "AXFocusedUIElement"})
      names.push_back(name);
    return names;
  }
  names.push_back("AXParent");
  if (!axSubroleOf(role).empty()) names.push_back("AXSubrole");
  Ref<AtspiValue> value(atspi_accessible_get_value_iface(accessible));
  Ref<AtspiText> text(atspi_accessible_get_text_iface(accessible));
  // These are the three sources attribute reads AXValue from: the checked state, the numeric value
  // and the text.
  if (value || text || isCheckableRole(role)) names.push_back("AXValue");
  if (value) {
    names.push_back("AXMinValue");
    names.push_back("AXMaxValue");
  }
  Ref<AtspiComponent> component(atspi_accessible_get_component_iface(accessible));
  if (component)
    for (const char* name : {"AXPosition", "AXSize", "AXFrame"}) names.push_back(name);
  names.push_back("AXWindow");
  names.push_back("AXTopLevelUIElement");
  return names;
}

// Takes ownership of the string and frees it on return. A null string means no value, while an
// empty one is a value.
std::optional<AccessibilityValue> textValue(gchar* raw) {
  Text owned{raw};
  if (!owned.text) return std::nullopt;
  return AccessibilityValue::ofText(owned.text);
}

// Reads one attribute by its AX name. No value comes back for an unknown name as well as for a
// known one the element cannot answer. States are given as the integers 0 and 1.
std::optional<AccessibilityValue> attribute(AtspiAccessible* accessible, const std::string& name) {
  // The role is asked only where the answer depends on it (it is kept per handle).
  if (name == "AXRole") return AccessibilityValue::ofText(axRoleOf(roleOf(accessible)));
  if (name == "ATSPIRole") return textValue(atspi_accessible_get_role_name(accessible, nullptr));
  if (name == "AXRoleDescription")
    return textValue(atspi_accessible_get_localized_role_name(accessible, nullptr));
  if (name == "AXSubrole") {
    std::string subrole = axSubroleOf(roleOf(accessible));
    if (subrole.empty()) return std::nullopt;
    return AccessibilityValue::ofText(subrole);
  }
  if (name == "AXTitle") return textValue(atspi_accessible_get_name(accessible, nullptr));
  if (name == "AXDescription")
    return textValue(atspi_accessible_get_description(accessible, nullptr));
  if (name == "AXEnabled")
    return AccessibilityValue::ofInteger(hasState(accessible, ATSPI_STATE_ENABLED));
  if (name == "AXFocused")
    return AccessibilityValue::ofInteger(hasState(accessible, ATSPI_STATE_FOCUSED));
  if (name == "AXSelected")
    return AccessibilityValue::ofInteger(hasState(accessible, ATSPI_STATE_SELECTED));
  if (name == "AXChildren" || name == "AXWindows") {
    auto list = children(accessible);
    if (name == "AXWindows")
      std::erase_if(list, [](AtspiAccessible* child) {
        // The vector holds bare pointers, so a child that is filtered out must lose its reference
        // here; release no longer sees it.
        bool keep = isWindowRole(roleOf(child));
        if (!keep) g_object_unref(child);
        return !keep;
      });
    AccessibilityValue value = elementList(list);
    release(list);
    return value;
  }
  if (name == "AXParent") {
    // Above an application there is only the desktop, which is not reported as a parent.
    if (isApplication(accessible)) return std::nullopt;
    Ref<AtspiAccessible> parent(atspi_accessible_get_parent(accessible, nullptr));
    if (!parent) return std::nullopt;
    return AccessibilityValue::ofElement(elementOf(parent.object));
  }
  if (name == "AXFocusedWindow" || name == "AXMainWindow") {
    // Both names answer the active window, so neither has a value while no window of the
    // application is active.
    Ref<AtspiAccessible> window(activeWindow(accessible));
    if (!window) return std::nullopt;
    return AccessibilityValue::ofElement(elementOf(window.object));
  }
  if (name == "AXFocusedUIElement") {
    Ref<AtspiAccessible> window(activeWindow(accessible));
    if (!window) return std::nullopt;
    // Limits how many elements the search for the focus may visit, as each one costs bus calls.
    int budget = 5000;
    Ref<AtspiAccessible> focused(firstFocused(window.object, budget));
    if (!focused) return std::nullopt;
    return AccessibilityValue::ofElement(elementOf(focused.object));
  }
  if (name == "AXWindow" || name == "AXTopLevelUIElement") {
    // The walk begins at the element itself, so a window answers with itself. Taking a reference
    // first lets the loop drop current the same way in each round.
    AtspiAccessible* current = static_cast<AtspiAccessible*>(g_object_ref(accessible));
    // The depth limit ends the walk even if the parents form a circle.
    for (int depth = 0; current && depth < 4096 && !requestStalled; ++depth) {
      if (isWindowRole(roleOf(current))) {
        AccessibilityValue value = AccessibilityValue::ofElement(elementOf(current));
        g_object_unref(current);
        return value;
      }
      AtspiAccessible* parent =
          timed([&] { return atspi_accessible_get_parent(current, nullptr); });
      g_object_unref(current);
      current = parent;
    }
    // Leaving by the depth limit or a stall still holds a reference to the element reached.
    if (current) g_object_unref(current);
    return std::nullopt;
  }
  if (name == "AXValue" || name == "AXMinValue" || name == "AXMaxValue") {
    // Checkable roles answer 1 or 0 from their checked state before the numeric interface is
    // considered.
    if (name == "AXValue" && isCheckableRole(roleOf(accessible)))
      return AccessibilityValue::ofInteger(hasState(accessible, ATSPI_STATE_CHECKED));
    Ref<AtspiValue> value(atspi_accessible_get_value_iface(accessible));
    if (value) {
      double number = name == "AXValue"      ? atspi_value_get_current_value(value.object, nullptr)
                      : name == "AXMinValue" ? atspi_value_get_minimum_value(value.object, nullptr)
                                             : atspi_value_get_maximum_value(value.object, nullptr);
      return AccessibilityValue::ofReal(number);
    }
    // A minimum or maximum needs the numeric interface; only AXValue goes on to try the text.
    if (name != "AXValue") return std::nullopt;
    Ref<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (!text) return std::nullopt;
    // The end offset -1 asks for the text up to its end.
    return textValue(atspi_text_get_text(text.object, 0, -1, nullptr));
  }
  if (name == "AXPosition" || name == "AXSize" || name == "AXFrame") {
    auto rect = extents(accessible);
    if (!rect) return std::nullopt;
    if (name == "AXPosition") return AccessibilityValue::ofPoint(rect->x, rect->y);
    if (name == "AXSize") return AccessibilityValue::ofSize(rect->width, rect->height);
    return AccessibilityValue::ofRect(rect->x, rect->y, rect->width, rect->height);
  }
  return std::nullopt;
}

bool succeeded(gboolean done, GError* error) {
  if (error) {
    g_error_free(error);
    return false;
  }
  return done;
}

// Changes one attribute and returns an axerror code. For AXValue the kind of value picks the
// interface: a number goes to the numeric one, text to the editable one, and a combination the
// element does not serve is reported as unsupported.
int setAttribute(AtspiAccessible* accessible, const std::string& name,
                 const AccessibilityValue& value) {
  GError* error = nullptr;
  if (name == "AXValue") {
    Ref<AtspiValue> numeric(atspi_accessible_get_value_iface(accessible));
    if (numeric && value.isNumber())
      return succeeded(atspi_value_set_current_value(numeric.object, value.number(), &error), error)
                 ? axerror::kSuccess
                 : axerror::kCannotComplete;
    Ref<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(accessible));
    if (editable && value.kind == AccessibilityValue::Kind::Text)
      return succeeded(
                 atspi_editable_text_set_text_contents(editable.object, value.text.c_str(), &error),
                 error)
                 ? axerror::kSuccess
                 : axerror::kCannotComplete;
    return axerror::kAttributeUnsupported;
  }
  Ref<AtspiComponent> component(atspi_accessible_get_component_iface(accessible));
  if (name == "AXFocused" && component) {
    // A request to take the focus away is answered with success and changes nothing; only a
    // nonzero number grabs the focus.
    if (!value.isNumber() || value.number() == 0) return axerror::kSuccess;
    return succeeded(atspi_component_grab_focus(component.object, &error), error)
               ? axerror::kSuccess
               : axerror::kCannotComplete;
  }
  if (name == "AXPosition" && component && value.kind == AccessibilityValue::Kind::Point)
    return succeeded(atspi_component_set_position(component.object, static_cast<gint>(value.x),
                                                  static_cast<gint>(value.y),
                                                  ATSPI_COORD_TYPE_SCREEN, &error),
                     error)
               ? axerror::kSuccess
               : axerror::kCannotComplete;
  if (name == "AXSize" && component && value.kind == AccessibilityValue::Kind::Size)
    return succeeded(atspi_component_set_size(component.object, static_cast<gint>(value.width),
                                              static_cast<gint>(value.height), &error),
                     error)
               ? axerror::kSuccess
               : axerror::kCannotComplete;
  return axerror::kAttributeUnsupported;
}

int doAction(AtspiAccessible* accessible, int index) {
  Ref<AtspiAction> action(atspi_accessible_get_action_iface(accessible));
  // A negative index is how actionIndex says that no action fits.
  if (!action || index < 0) return axerror::kActionUnsupported;
  GError* error = nullptr;
  return succeeded(atspi_action_do_action(action.object, index, &error), error)
             ? axerror::kSuccess
             : axerror::kCannotComplete;
}

// Runs an action by its AX name or by the application's own name. AXPress and AXConfirm are mapped
// to the first fitting action, and the two step actions work on the numeric value instead of an
// action.
int performAction(AtspiAccessible* accessible, const std::string& name) {
  if (name == "AXPress")
    return doAction(accessible, actionIndex(accessible, {"click", "press", "activate", "toggle"}));
  if (name == "AXConfirm") return doAction(accessible, actionIndex(accessible, {"activate"}));
  if (name == "AXIncrement" || name == "AXDecrement") {
    Ref<AtspiValue> value(atspi_accessible_get_value_iface(accessible));
    if (!value) return axerror::kActionUnsupported;
    double step = atspi_value_get_minimum_increment(value.object, nullptr);
    // Where the element names no increment, a step of 1 is used so that the value moves at all.
    if (step == 0) step = 1;
    double next = atspi_value_get_current_value(value.object, nullptr) +
                  (name == "AXIncrement" ? step : -step);
    // Keeps the result in the element's range: 9.5 plus a step of 1 with a maximum of 10 becomes
    // 10.
    next = std::clamp(next, atspi_value_get_minimum_value(value.object, nullptr),
                      atspi_value_get_maximum_value(value.object, nullptr));
    GError* error = nullptr;
    return succeeded(atspi_value_set_current_value(value.object, next, &error), error)
               ? axerror::kSuccess
               : axerror::kCannotComplete;
  }
  // Any other name has to equal one of the application's own actions; the first match is run.
  auto own = atspiActions(accessible);
  for (std::size_t i = 0; i < own.size(); ++i)
    if (own[i] == name) return doAction(accessible, static_cast<int>(i));
  return axerror::kActionUnsupported;
}

// What the host needs to find a window's X window and raise it (AXRaise): whether the
// element is a window, its title and its screen extents.
Json windowFacts(AtspiAccessible* accessible) {
  Json facts{{"window", isWindowRole(roleOf(accessible))}};
  // For anything but a window the answer ends with this one field, and the title and extents are
  // not asked for.
  if (!facts["window"].get<bool>()) return facts;
  Text title{atspi_accessible_get_name(accessible, nullptr)};
  facts["title"] = title.text ? title.text : "";
  // The rect field is left out when the window has no usable extents.
  if (auto rect = extents(accessible))
    facts["rect"] = {rect->x, rect->y, rect->width, rect->height};
  return facts;
}

// Listened to for the kept roles; passed on only when the host asked for it.
constexpr char kRoleChanged[] = "object:property-change:accessible-role";
// The event types the host asked for. It is kept apart from listening, which also holds the types
// that main registers for the helper's own use.
std::set<std::string> hostTypes;

// An asked type matches by its beginning, so "object:state-changed" also covers
// "object:state-changed:focused".
bool hostListensTo(const std::string& type) {
  for (const std::string& asked : hostTypes)
    if (type.rfind(asked, 0) == 0) return true;
  return false;
}

// Bounds changes are told apart by the last extents seen of each element.
std::map<std::string, AtspiRect> lastExtents;

// Turns one accessibility event into one line for the host. The handler owns the event and has to
// free it on each way out.
void onEvent(AtspiEvent* event, void*) {
  if (!event || !event->source) {
    if (event) g_boxed_free(ATSPI_TYPE_EVENT, event);
    return;
  }
  std::string type = event->type ? event->type : "";
  if (type == kRoleChanged) {
    // Done before anything else looks at the source, so that a role asked for below is the new
    // one.
    forgetRole(event->source);
    if (!hostListensTo(type)) {
      g_boxed_free(ATSPI_TYPE_EVENT, event);
      return;
    }
  }
  AtspiAccessible* subject = event->source;
  // A child added or removed is the element the event is about.
  if (type.rfind("object:children-changed", 0) == 0 && G_VALUE_HOLDS_OBJECT(&event->any_data))
    if (auto* child = ATSPI_ACCESSIBLE(g_value_get_object(&event->any_data))) subject = child;
  Json line{{"event", type}, {"detail1", event->detail1}};
  bool onDesktop = type.rfind("object:children-changed", 0) == 0 &&
                   roleOf(event->source) == ATSPI_ROLE_DESKTOP_FRAME;
  // A child added to the desktop frame is an application that started. The host gets its pid in a
  // field of its own, without an element id.
  if (onDesktop && type.rfind("object:children-changed:add", 0) == 0) {
    line["launch"] = pidOf(subject);
  } else if (onDesktop) {
    // An application left the desktop: its element can no longer tell its role, so it
    // is named as the application element of its (remembered) process.
    line["pid"] = pidOf(subject);
    line["el"] = "";
  } else {
    line["pid"] = pidOf(subject);
    // idOf also registers the element, so the host can ask about it in a later request.
    line["el"] = idOf(subject);
  }
  if (type == "object:bounds-changed") {
    if (auto rect = extents(subject)) {
      std::string id = textField(line, "el");
      auto old = lastExtents.find(id);
      // An element without stored extents counts as both moved and resized. After that only
      // differences count: from 0,0 800x600 to 0,0 900x600 is resized but not moved.
      bool moved = old == lastExtents.end() || old->second.x != rect->x || old->second.y != rect->y;
      bool resized = old == lastExtents.end() || old->second.width != rect->width ||
                     old->second.height != rect->height;
      lastExtents[id] = *rect;
      line["moved"] = moved;
      line["resized"] = resized;
      line["window"] = isWindowRole(roleOf(subject));
    }
  }
  // By now line holds copies of all that is needed; the source and the child are not touched after
  // this.
  g_boxed_free(ATSPI_TYPE_EVENT, event);
  std::string text = line.dump();
  // Only a direct repeat is dropped: of the lines A, A, B, A the second one goes and the last one
  // is written. Types for which repeatCarriesNews is true are written each time.
  if (text == lastEventLine && !wire::repeatCarriesNews(type)) return;
  lastEventLine = text;
  writeLine(line);
}

// Global because main creates it and the "listen" request registers further types on it.
AtspiEventListener* listener = nullptr;
// The types already registered, so that asking twice does not deliver each event twice.
std::set<std::string> listening;

// An application's unique name leaving the bus ends its elements: their references and
// extents go. (Its pid stays known: the desktop's event about its leaving names it.)
DBusHandlerResult onBusMessage(DBusConnection*, DBusMessage* message, void*) {
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged") &&
      dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                            DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) &&
      name[0] == ':' && newOwner[0] == '\0') {
    // The entries in known hold references that must be given back, while the stored extents are
    // plain values.
    forgetApplication(known, name, [](AtspiAccessible* accessible) { g_object_unref(accessible); });
    forgetApplication(lastExtents, name, [](const AtspiRect&) {});
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;  // libatspi sees it too
}

void forgetApplicationsThatLeave() {
  DBusConnection* bus = atspi_get_a11y_bus();
  if (!bus) return;
  // The third argument of the signal is the new owner. Matching it against the empty string asks
  // the bus only for names that have lost their owner.
  dbus_bus_add_match(bus,
                     "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                     "member='NameOwnerChanged',arg2=''",
                     nullptr);
  // The filter is shown the connection's other messages too, which is why onBusMessage checks the
  // signal and its arguments itself.
  dbus_connection_add_filter(bus, onBusMessage, nullptr, nullptr);
}

// Carries out one request and returns its answer. "listen", "probe" and "forget" are handled first
// because they need no live element; the operations after them share the one that resolve finds.
Json handle(const Json& request) {
  std::string op = textField(request, "op");
  // The number is sent back unchanged so that the host can pair the answer with its request; it is
  // 0 when the request had none.
  Json answer{{"seq", integerField(request, "seq", 0)}};
  if (op == "listen") {
    std::string type = textField(request, "type");
    // Noted even if the type is registered already: main listens for role changes, but they are
    // passed on only once the host is found in this set.
    if (!type.empty()) hostTypes.insert(type);
    if (!type.empty() && listening.insert(type).second)
      atspi_event_listener_register(listener, type.c_str(), nullptr);
    return answer;
  }
  if (op == "probe") {
    // The host refuses an application that let a request time out; it is told here
    // when the application answers again.
    auto pid = static_cast<std::int32_t>(integerField(request, "pid", -1));
    std::string bus = pid > 0 ? busNameOf(pid) : "";
    // Without a bus name there is nothing to probe, so the process is reported alive at once. That
    // report is a line of its own; the answer to the request says nothing about the outcome.
    if (bus.empty())
      writeLine({{"alive", pid}});
    else
      probeApplication(pid, bus, [](std::int32_t answered) { writeLine({{"alive", answered}}); });
    return answer;
  }
  if (op == "forget") {
    auto found = known.find(textField(request, "el"));
    // An id that is not known, perhaps because its application has left, is no failure.
    if (found != known.end()) {
      g_object_unref(found->second);
      known.erase(found);
    }
    return answer;
  }
  Ref<AtspiAccessible> accessible(resolve(request));
  if (!accessible) {
    answer["fail"] = true;
    return answer;
  }
  // Finding the application was the whole question, so reaching this point is the answer.
  if (op == "app") return answer;
  if (op == "names") {
    answer["names"] = attributeNames(accessible.object);
  } else if (op == "get") {
    auto value = attribute(accessible.object, textField(request, "attr"));
    // An attribute without a value is not an error; the answer just lacks the field.
    if (value) answer["value"] = wire::fromValue(*value);
  } else if (op == "listed") {
    std::string name = textField(request, "attr");
    // Names every element lists need no look at its interfaces.
    static const std::set<std::string> everywhere{"AXRole",    "ATSPIRole",     "AXRoleDescription",
                                                  "AXTitle",   "AXDescription", "AXChildren",
                                                  "AXEnabled", "AXFocused",     "AXSelected"};
    bool listed = everywhere.count(name) > 0;
    if (!listed) {
      auto names = attributeNames(accessible.object);
      listed = std::find(names.begin(), names.end(), name) != names.end();
    }
    // An attribute the element does not list is left out without being read.
    if (listed)
      if (auto value = attribute(accessible.object, name))
        answer["value"] = wire::fromValue(*value);
  } else if (op == "children") {
    std::string name = textField(request, "attr");
    Json list = Json::array();
    auto kids = children(accessible.object);
    for (AtspiAccessible* child : kids) {
      // A stall ends the list early. What was gathered is still sent, and readRequests marks the
      // answer as slow.
      if (requestStalled) break;
      auto value = timed([&] { return attribute(child, name); });
      list.push_back({wire::fromValue(AccessibilityValue::ofElement(elementOf(child))),
                      value ? wire::fromValue(*value) : Json(nullptr)});
    }
    release(kids);
    answer["children"] = list;
  } else if (op == "set") {
    // A value that is missing or cannot be converted is refused before the element is touched.
    auto value = request.contains("value") ? wire::toValue(request["value"]) : std::nullopt;
    answer["error"] = value ? setAttribute(accessible.object, textField(request, "attr"), *value)
                            : axerror::kIllegalArgument;
  } else if (op == "actions") {
    answer["names"] = axActions(accessible.object);
  } else if (op == "do") {
    answer["error"] = performAction(accessible.object, textField(request, "action"));
  } else if (op == "window") {
    answer.update(windowFacts(accessible.object));
  } else if (op == "ancestors") {
    Json ids = Json::array();
    auto parentOf = [](AtspiAccessible* child) {
      return timed([&] { return atspi_accessible_get_parent(child, nullptr); });
    };
    // The walk starts at the parent, so the element's own id is not in the list. The ids run from
    // the nearest ancestor outwards.
    AtspiAccessible* current = parentOf(accessible.object);
    for (int depth = 0; current && depth < 4096 && !requestStalled; ++depth) {
      ids.push_back(idOf(current));
      // An application ends the chain, its own id being the empty string. The parent is fetched
      // before the reference to the child is dropped.
      AtspiAccessible* parent = isApplication(current) ? nullptr : parentOf(current);
      g_object_unref(current);
      current = parent;
    }
    if (current) g_object_unref(current);
    answer["ids"] = ids;
  } else {
    answer["fail"] = true;
  }
  return answer;
}

// Input that does not yet end in a newline, kept until a later read completes it.
std::string pending;

gboolean readRequests(gint fd, GIOCondition, gpointer loop) {
  char chunk[65536];
  ssize_t n = ::read(fd, chunk, sizeof chunk);
  // End of input or a read error stops the main loop, and with it the helper.
  if (n <= 0) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
  pending.append(chunk, static_cast<std::size_t>(n));
  std::size_t start = 0;
  // One read can bring several requests or part of one. From "a\nb\nc" the first two lines are
  // handled and "c" waits in pending.
  for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
    // Parsing with exceptions off yields a discarded value for malformed text, which the next test
    // catches because it is not an object.
    Json request = Json::parse(pending.substr(start, end - start), nullptr, false);
    if (!request.is_object()) {
      // The request's number cannot be read from such a line, so the failure is reported under 0.
      writeLine({{"seq", 0}, {"fail", true}});
      continue;
    }
    // Each request starts afresh, so a stall in one application does not cut short the walk in the
    // next.
    requestStalled = false;
    // A walk times its own steps; any other request is one step.
    std::string op = textField(request, "op");
    // Timing a walk as a whole would blame an application for its size: 100 children at 10 ms each
    // take a second without a single slow step. A "get" that takes 600 ms is slow.
    Json answer = op == "children" || op == "ancestors" ? handle(request)
                                                        : timed([&] { return handle(request); });
    if (requestStalled) answer["slow"] = true;
    writeLine(answer);
  }
  // The handled lines are removed together, after the loop, so the offsets in start stay valid
  // while it runs.
  pending.erase(0, start);
  return G_SOURCE_CONTINUE;
}

}  // namespace
}  // namespace tarvel::atspi

int main() {
  using namespace tarvel::atspi;
  // 0 means initialised and 1 that it already was; anything higher is a failure.
  if (atspi_init() > 1) return 1;
  // Requests to a stalled application give up after half a second, from the start.
  atspi_set_timeout(500, 0);
  // Has to exist before the loop starts, because "listen" requests register on it.
  listener = atspi_event_listener_new(onEvent, nullptr, nullptr);
  atspi_event_listener_register(listener, "object:children-changed:add", nullptr);
  // Entered by hand so that a "listen" for the same type does not register it again.
  listening.insert("object:children-changed:add");
  atspi_event_listener_register(listener, kRoleChanged, nullptr);
  listening.insert(kRoleChanged);
  // Needs the accessibility bus connection, so it comes after atspi_init.
  forgetApplicationsThatLeave();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Requests are read from the main loop one at a time, which is what lets them share the global
  // maps and the stall flag without locks.
  g_unix_fd_add(STDIN_FILENO, G_IO_IN, readRequests, loop);
  g_main_loop_run(loop);
  return 0;
}
