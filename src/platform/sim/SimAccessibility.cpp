/*
 * Answers accessibility queries from in-memory element trees, one per application, together with
 * the workspace's list of running applications. update() swaps in new trees and turns the
 * differences into destroyed and created notifications, while notify() raises a chosen one. Both
 * end in deliver(), which calls the observers whose registrations match the notification's chain:
 * the element's id, then its ancestors' ids, then the empty id that stands for the application. A
 * handle is just a pid and an id, looked up again on each call.
 */
#include "platform/sim/SimAccessibility.h"

#include <algorithm>
#include <map>

namespace tarvel::platform {

namespace {
using Kind = AccessibilityValue::Kind;

const char kDestroyedName[] = "AXUIElementDestroyed";
const char kCreatedName[] = "AXWindowCreated";

AccessibilityValue flag(bool on) {
  return AccessibilityValue::ofInteger(on ? 1 : 0);
}

// Gives elements without an id their index path: the second child of the first window becomes
// "0/1", even if that window has an id of its own. Returns false at the first duplicate, which may
// be a given id that equals a generated one, and leaves the elements partly filled.
bool fillIdsBelow(std::vector<SimAccessibility::Element>& elements, const std::string& prefix,
                  std::set<std::string>& seen) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto& element = elements[i];
    std::string path = prefix.empty() ? std::to_string(i) : prefix + "/" + std::to_string(i);
    if (element.id.empty()) element.id = path;
    if (!seen.insert(element.id).second) return false;
    if (!fillIdsBelow(element.children, path, seen)) return false;
  }
  return true;
}

// Maps each id to its chain, nearest first: "0/1" inside "0" gets {"0/1", "0", ""}. The chain
// built for an element serves as the ancestors of its children.
void collectIds(const std::vector<SimAccessibility::Element>& elements,
                std::vector<std::string> ancestors,
                std::map<std::string, std::vector<std::string>>& chains) {
  for (const auto& element : elements) {
    std::vector<std::string> chain{element.id};
    chain.insert(chain.end(), ancestors.begin(), ancestors.end());
    chains[element.id] = chain;
    collectIds(element.children, chain, chains);
  }
}

std::map<std::string, std::vector<std::string>> chainsOf(
    const SimAccessibility::Application& application) {
  std::map<std::string, std::vector<std::string>> chains;
  // Starting from the empty id puts the application at the end of each chain, so a registration on
  // the application matches whatever its elements raise.
  collectIds(application.windows, {""}, chains);
  return chains;
}

// Searches depth first and tests a parent before its children, so a focused container wins over a
// focused element inside it. The pointer leads into the given vector and lasts only while that is
// unchanged.
const SimAccessibility::Element* firstFocused(
    const std::vector<SimAccessibility::Element>& elements) {
  for (const auto& element : elements) {
    if (element.focused) return &element;
    if (auto* found = firstFocused(element.children)) return found;
  }
  return nullptr;
}

void unfocusAll(std::vector<SimAccessibility::Element>& elements) {
  for (auto& element : elements) {
    element.focused = false;
    unfocusAll(element.children);
  }
}

bool isWindow(const SimAccessibility::Element& element) {
  return element.role && *element.role == "AXWindow";
}
}  // namespace

// Enters itself in the owner's observer list for as long as it lives. It keeps a plain reference
// to the owner, which must therefore outlive it.
class SimAccessibility::Observer : public AccessibilityObserver {
 public:
  Observer(SimAccessibility& owner, std::int32_t pid, NotificationCallback callback)
      : owner_(owner), pid_(pid), callback_(std::move(callback)) {
    owner_.observers_.push_back(this);
  }
  ~Observer() override {
    auto& list = owner_.observers_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  int addNotification(const AccessibilityElement& element, const std::string& name) override {
    if (element.pid != pid_) return axerror::kIllegalArgument;
    Application* application = owner_.application(pid_);
    // The empty id skips the lookup, so an application that has no tree can still be observed as a
    // whole.
    if (!element.id.empty() && (!application || owner_.locate(*application, element.id).empty()))
      return axerror::kInvalidElement;
    // Registering the same pair again succeeds without adding a second entry.
    for (const auto& [registered, id] : registrations_)
      if (registered == name && id == element.id) return axerror::kSuccess;
    registrations_.emplace_back(name, element.id);
    return axerror::kSuccess;
  }
  // A registration matches when its id is anywhere in the chain, so one on "0" also catches what
  // "0/1" raises. The answer is a plain yes or no: an observer registered on both an element and
  // its window is still called once.
  bool wants(const Notification& notification) const {
    if (notification.pid != pid_) return false;
    for (const auto& [name, id] : registrations_)
      if (name == notification.name &&
          std::find(notification.chain.begin(), notification.chain.end(), id) !=
              notification.chain.end())
        return true;
    return false;
  }
  void call(const Notification& notification) {
    callback_(AccessibilityElement{notification.pid, notification.element}, notification.name);
  }

 private:
  SimAccessibility& owner_;
  std::int32_t pid_;
  NotificationCallback callback_;
  std::vector<std::pair<std::string, std::string>> registrations_;
};

bool SimAccessibility::fillIds(Application& application) {
  std::set<std::string> seen{""};
  // Works on a copy, so a duplicate id leaves the caller's application untouched.
  Application filled = application;
  if (!fillIdsBelow(filled.windows, "", seen)) return false;
  application = std::move(filled);
  return true;
}

// The pointer leads into applications_ and must not be kept across an insertion or removal there.
SimAccessibility::Application* SimAccessibility::application(std::int32_t pid) {
  for (auto& application : applications_)
    if (application.pid == pid) return &application;
  return nullptr;
}

bool SimAccessibility::isRunning(std::int32_t pid) const {
  for (const auto& running : workspace_.runningApplications())
    if (running.processIdentifier == pid) return true;
  return false;
}

// Returns the path from the top-level window down to the element, target last, or an empty vector
// when the id is not found.
std::vector<SimAccessibility::Element*> SimAccessibility::locate(Application& application,
                                                                 const std::string& id) {
  std::vector<Element*> chain;
  std::function<bool(std::vector<Element>&)> search = [&](std::vector<Element>& elements) {
    for (auto& element : elements) {
      // The element is pushed before its subtree is searched and popped only if that fails, so on
      // success exactly the path remains.
      chain.push_back(&element);
      if (element.id == id || search(element.children)) return true;
      chain.pop_back();
    }
    return false;
  };
  search(application.windows);
  return chain;
}

// Expects the workspace to be up to date already, with `before` holding the list from before the
// change. The trees are replaced first; then come the launch callbacks, the destroyed
// notifications and the created ones, so handlers already see the new state.
void SimAccessibility::update(const std::vector<RunningApplication>& before,
                              std::optional<std::vector<Application>> trees) {
  std::vector<std::int32_t> launched;
  for (const auto& running : workspace_.runningApplications()) {
    bool wasRunning = std::any_of(before.begin(), before.end(), [&](const auto& old) {
      return old.processIdentifier == running.processIdentifier;
    });
    if (!wasRunning) launched.push_back(running.processIdentifier);
  }
  // A quitting application takes its tree along without a word.
  std::erase_if(applications_, [&](const Application& application) {
    bool wasRunning = std::any_of(before.begin(), before.end(), [&](const auto& old) {
      return old.processIdentifier == application.pid;
    });
    // Both tests are needed: a tree whose pid was not in the earlier workspace list is kept.
    return wasRunning && !isRunning(application.pid);
  });
  std::vector<Notification> raised;
  std::vector<Notification> created;
  // Without trees only launches and quits are handled. Applications that the new trees do not
  // mention keep the tree they have.
  if (trees) {
    for (auto& tree : *trees) {
      Application* old = application(tree.pid);
      auto oldChains = old ? chainsOf(*old) : std::map<std::string, std::vector<std::string>>{};
      auto newChains = chainsOf(tree);
      // Each vanished element raises its own notification, descendants included. It carries the
      // old chain, because the new tree no longer holds the element, and so registrations on it or
      // its former ancestors still match.
      for (const auto& [id, chain] : oldChains)
        if (!newChains.count(id)) raised.push_back({tree.pid, kDestroyedName, id, chain});
      // Only top-level windows are announced as created. For an application without an earlier
      // tree the old chains are empty, so each of its windows counts as new.
      for (const auto& window : tree.windows)
        if (!oldChains.count(window.id))
          created.push_back({tree.pid, kCreatedName, window.id, {window.id, ""}});
      // The old pointer is used before anything is appended, as push_back may move the
      // applications; the next round looks its own up again.
      if (old)
        *old = std::move(tree);
      else
        applications_.push_back(std::move(tree));
    }
  }
  // Launches are reported before any delivery, so a handler that creates an observer here can
  // still receive the created notifications below.
  if (launched_)
    for (std::int32_t pid : launched) launched_(pid);
  raised.insert(raised.end(), created.begin(), created.end());
  for (const auto& notification : raised) deliver(notification);
}

bool SimAccessibility::notify(std::int32_t pid, const std::string& name,
                              const std::string& elementId) {
  Application* found = application(pid);
  // An application without a tree can raise notifications only for itself, and only while it runs.
  // Past this test a non-empty element id implies that a tree was found, which the dereference
  // below relies on.
  if (!found && !(elementId.empty() && isRunning(pid))) return false;
  std::vector<std::string> chain;
  if (!elementId.empty()) {
    auto located = locate(*found, elementId);
    if (located.empty()) return false;
    // locate() lists the window first, but a chain starts at the element, hence the reverse walk.
    // The ids are copied, so the chain stays valid if a handler replaces the tree.
    for (auto it = located.rbegin(); it != located.rend(); ++it) chain.push_back((*it)->id);
  }
  chain.push_back("");
  deliver({pid, name, elementId, chain});
  return true;
}

void SimAccessibility::deliver(const Notification& notification) {
  // A handler may create or drop observers: go by a copy, skipping those gone meanwhile.
  std::vector<Observer*> snapshot = observers_;
  for (Observer* observer : snapshot) {
    // The pointer is only compared with the live list here; it may be dereferenced only once it
    // has been found there.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) continue;
    if (observer->wants(notification)) observer->call(notification);
  }
}

// Either a tree or a running process is enough for an application element to exist.
std::optional<AccessibilityElement> SimAccessibility::applicationElement(std::int32_t pid) {
  if (!application(pid) && !isRunning(pid)) return std::nullopt;
  return AccessibilityElement{pid, ""};
}

std::optional<std::vector<std::string>> SimAccessibility::attributeNames(
    const AccessibilityElement& element) {
  Application* found = application(element.pid);
  if (element.id.empty()) {
    if (!found && !isRunning(element.pid)) return std::nullopt;
    // The list is fixed, so a name in it may still have no value, such as AXFocusedUIElement when
    // nothing has focus.
    return std::vector<std::string>{
        "AXRole",          "AXTitle",      "AXChildren",        "AXWindows",
        "AXFocusedWindow", "AXMainWindow", "AXFocusedUIElement"};
  }
  if (!found) return std::nullopt;
  auto chain = locate(*found, element.id);
  if (chain.empty()) return std::nullopt;
  const Element& target = *chain.back();
  // These five have a value for each element, by default if need be; the optional ones below are
  // listed only when set.
  std::vector<std::string> names{"AXRole", "AXParent", "AXChildren", "AXEnabled", "AXFocused"};
  if (target.subrole) names.push_back("AXSubrole");
  if (target.title) names.push_back("AXTitle");
  if (target.description) names.push_back("AXDescription");
  if (target.value) names.push_back("AXValue");
  if (target.position) names.push_back("AXPosition");
  if (target.size) names.push_back("AXSize");
  // Extra attributes may repeat a name that is already listed, and such a name is given once.
  for (const auto& [name, value] : target.attributes)
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  return names;
}

std::optional<AccessibilityValue> SimAccessibility::attributeValue(
    const AccessibilityElement& element, const std::string& attribute) {
  Application* found = application(element.pid);
  auto elementValue = [&](const Element& child) {
    return AccessibilityValue::ofElement({element.pid, child.id});
  };
  if (element.id.empty()) {
    if (!found && !isRunning(element.pid)) return std::nullopt;
    // Lets a running application without a tree answer as one with no windows. It is static
    // because a reference to it is taken below.
    static const std::vector<Element> none;
    const std::vector<Element>& windows = found ? found->windows : none;
    if (attribute == "AXRole") return AccessibilityValue::ofText("AXApplication");
    if (attribute == "AXTitle") {
      for (const auto& running : workspace_.runningApplications())
        if (running.processIdentifier == element.pid && running.localizedName)
          return AccessibilityValue::ofText(*running.localizedName);
      return std::nullopt;
    }
    if (attribute == "AXChildren" || attribute == "AXWindows") {
      std::vector<AccessibilityValue> items;
      for (const auto& window : windows) items.push_back(elementValue(window));
      return AccessibilityValue::ofList(std::move(items));
    }
    // Both names give the same answer: the first focused window, else the first window of the
    // list.
    if (attribute == "AXFocusedWindow" || attribute == "AXMainWindow") {
      for (const auto& window : windows)
        if (window.focused) return elementValue(window);
      if (!windows.empty()) return elementValue(windows.front());
      return std::nullopt;
    }
    if (attribute == "AXFocusedUIElement") {
      // The search starts at the children, so a window that has focus itself is not reported as
      // the focused element.
      for (const auto& window : windows)
        if (const Element* focused = firstFocused(window.children)) return elementValue(*focused);
      return std::nullopt;
    }
    return std::nullopt;
  }
  if (!found) return std::nullopt;
  auto chain = locate(*found, element.id);
  if (chain.empty()) return std::nullopt;
  const Element& target = *chain.back();
  if (attribute == "AXRole") return AccessibilityValue::ofText(target.role.value_or("AXUnknown"));
  // The parent is the last but one in the chain: for "0/1" the chain is "0", "0/1" and the parent
  // "0". A top-level window has a chain of one, and its parent is the application.
  if (attribute == "AXParent")
    return chain.size() > 1 ? elementValue(*chain[chain.size() - 2])
                            : AccessibilityValue::ofElement({element.pid, ""});
  if (attribute == "AXChildren") {
    std::vector<AccessibilityValue> items;
    for (const auto& child : target.children) items.push_back(elementValue(child));
    return AccessibilityValue::ofList(std::move(items));
  }
  if (attribute == "AXEnabled") return flag(target.enabled);
  if (attribute == "AXFocused") return flag(target.focused);
  // An unset text gives no value at all, which callers can tell from an empty string.
  auto text = [](const std::optional<std::string>& value) -> std::optional<AccessibilityValue> {
    if (!value) return std::nullopt;
    return AccessibilityValue::ofText(*value);
  };
  if (attribute == "AXSubrole") return text(target.subrole);
  if (attribute == "AXTitle") return text(target.title);
  if (attribute == "AXDescription") return text(target.description);
  if (attribute == "AXValue") return target.value;
  if (attribute == "AXPosition") return target.position;
  if (attribute == "AXSize") return target.size;
  // Reached only for names that no branch above has answered, so built-in fields take precedence
  // over extra attributes.
  for (const auto& [name, value] : target.attributes)
    if (name == attribute) return value;
  return std::nullopt;
}

// Changes the stored tree and raises no notification; notify() is there for that. The application
// element is not part of the tree, so with ids filled in its empty id ends as an invalid element.
int SimAccessibility::setAttributeValue(const AccessibilityElement& element,
                                        const std::string& attribute,
                                        const AccessibilityValue& value) {
  Application* found = application(element.pid);
  if (!found) return axerror::kInvalidElement;
  auto chain = locate(*found, element.id);
  if (chain.empty()) return axerror::kInvalidElement;
  Element& target = *chain.back();
  bool settable;
  // An explicit list replaces the defaults entirely: one that holds only AXValue makes AXFocused
  // read-only. By default a value can be changed where one exists, focus can be set anywhere, and
  // windows can be moved and resized.
  if (target.settable) {
    settable = std::find(target.settable->begin(), target.settable->end(), attribute) !=
               target.settable->end();
  } else {
    settable = (attribute == "AXValue" && target.value) || attribute == "AXFocused" ||
               (isWindow(target) && (attribute == "AXPosition" || attribute == "AXSize"));
  }
  if (!settable) return axerror::kAttributeUnsupported;
  // Focusing first clears the application's whole tree, so the target ends up as its only focused
  // element. Unfocusing touches the target alone, and a value that is not a number counts as off.
  if (attribute == "AXFocused") {
    bool on = value.isNumber() && value.number() != 0;
    if (on) unfocusAll(found->windows);
    target.focused = on;
  } else if (attribute == "AXEnabled") {
    target.enabled = value.isNumber() && value.number() != 0;
  } else if (attribute == "AXValue") {
    target.value = value;
  } else if (attribute == "AXPosition") {
    target.position = value;
  } else if (attribute == "AXSize") {
    target.size = value;
  } else if (attribute == "AXTitle" || attribute == "AXDescription" || attribute == "AXSubrole" ||
             attribute == "AXRole") {
    // The kind is tested before the field is written, so a refused value leaves the element as it
    // was.
    if (value.kind != Kind::Text) return axerror::kIllegalArgument;
    auto& field = attribute == "AXTitle"         ? target.title
                  : attribute == "AXDescription" ? target.description
                  : attribute == "AXSubrole"     ? target.subrole
                                                 : target.role;
    field = value.text;
  } else {
    // An existing entry is overwritten in place, which keeps the order that attributeNames()
    // reports; a new name goes to the end.
    auto it = std::find_if(target.attributes.begin(), target.attributes.end(),
                           [&](const auto& entry) { return entry.first == attribute; });
    if (it == target.attributes.end())
      target.attributes.emplace_back(attribute, value);
    else
      it->second = value;
  }
  return axerror::kSuccess;
}

std::optional<std::vector<std::string>> SimAccessibility::actionNames(
    const AccessibilityElement& element) {
  Application* found = application(element.pid);
  if (element.id.empty()) {
    if (!found && !isRunning(element.pid)) return std::nullopt;
    // An application element exists but has no actions, so it gives an empty list, while an
    // unknown element gives no list at all. performAction() turns the first into an unsupported
    // action and the second into an invalid element.
    return std::vector<std::string>{};
  }
  if (!found) return std::nullopt;
  auto chain = locate(*found, element.id);
  if (chain.empty()) return std::nullopt;
  return chain.back()->actions;
}

int SimAccessibility::performAction(const AccessibilityElement& element,
                                    const std::string& action) {
  auto names = actionNames(element);
  if (!names) return axerror::kInvalidElement;
  if (std::find(names->begin(), names->end(), action) == names->end())
    return axerror::kActionUnsupported;
  // The action is only recorded; the tree does not change and no notification follows.
  performed_.push_back({element.pid, element.id, action});
  return axerror::kSuccess;
}

std::unique_ptr<AccessibilityObserver> SimAccessibility::createObserver(
    std::int32_t pid, NotificationCallback callback, int& error) {
  // A tree can carry an error that makes observing its application fail. Any other pid gets an
  // observer, even one that is not running, and `error` is set on both paths.
  if (Application* found = application(pid); found && found->observerError) {
    error = *found->observerError;
    return nullptr;
  }
  error = axerror::kSuccess;
  return std::make_unique<Observer>(*this, pid, std::move(callback));
}

}  // namespace tarvel::platform
