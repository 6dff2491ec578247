#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Workspace.h"

namespace tarvel::platform {

// The simulated accessibility service: element trees of the simulated applications, set by
// the headless driver, with observers that receive the notifications the driver raises or
// the trees' changes cause. Main thread only.
class SimAccessibility : public Accessibility {
 public:
  struct Element {
    std::string id;  // unique in its application; the index path ("0/2") when not given
    std::optional<std::string> role, subrole, title, description;
    std::optional<AccessibilityValue> value, position, size;
    bool enabled = true;
    bool focused = false;
    std::vector<std::string> actions;
    std::optional<std::vector<std::string>> settable;
    std::vector<std::pair<std::string, AccessibilityValue>> attributes;
    std::vector<Element> children;
  };
  struct Application {
    std::int32_t pid = -1;
    std::vector<Element> windows;
    std::optional<int> observerError;
  };
  struct PerformedAction {
    std::int32_t pid;
    std::string element;
    std::string action;
  };

  explicit SimAccessibility(const Workspace& workspace) : workspace_(workspace) {}

  // Gives elements without an id their index path; false (and nothing filled) when two
  // elements of the tree share an id.
  static bool fillIds(Application& application);

  // After the running applications changed from `before` to the workspace's current list,
  // and with new trees for some applications: trees of applications gone are dropped
  // silently, the given trees replace the old ones, the launch callback runs for every
  // new process, then each removed element raises AXUIElementDestroyed and each new window
  // AXWindowCreated. The trees must have their ids filled.
  void update(const std::vector<RunningApplication>& before,
              std::optional<std::vector<Application>> trees);
  // Raises a notification on an element; false for an unknown process or element.
  bool notify(std::int32_t pid, const std::string& name, const std::string& elementId);

  const std::vector<Application>& applications() const { return applications_; }
  const std::vector<PerformedAction>& performedActions() const { return performed_; }

  // Accessibility
  std::optional<AccessibilityElement> applicationElement(std::int32_t pid) override;
  std::optional<std::vector<std::string>> attributeNames(
      const AccessibilityElement& element) override;
  std::optional<AccessibilityValue> attributeValue(const AccessibilityElement& element,
                                                   const std::string& attribute) override;
  int setAttributeValue(const AccessibilityElement& element, const std::string& attribute,
                        const AccessibilityValue& value) override;
  std::optional<std::vector<std::string>> actionNames(const AccessibilityElement& element) override;
  int performAction(const AccessibilityElement& element, const std::string& action) override;
  std::unique_ptr<AccessibilityObserver> createObserver(std::int32_t pid,
                                                        NotificationCallback callback,
                                                        int& error) override;
  void setLaunchCallback(std::function<void(std::int32_t pid)> callback) override {
    launched_ = std::move(callback);
  }

 private:
  class Observer;
  friend class Observer;
  struct Notification {
    std::int32_t pid;
    std::string name;
    std::string element;
    std::vector<std::string> chain;  // the element's id and its ancestors', "" last
  };

  Application* application(std::int32_t pid);
  // The elements from a window down to the one with the id; empty when there is none.
  std::vector<Element*> locate(Application& application, const std::string& id);
  bool isRunning(std::int32_t pid) const;
  void deliver(const Notification& notification);

  const Workspace& workspace_;
  std::vector<Application> applications_;
  std::vector<PerformedAction> performed_;
  std::vector<Observer*> observers_;
  std::function<void(std::int32_t)> launched_;
};

}  // namespace tarvel::platform
