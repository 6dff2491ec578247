#pragma once

#include <glib.h>
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Workspace.h"
#include "platform/linux/AccessibilityBusReader.h"
#include "platform/linux/AccessibilityWire.h"
#include "platform/linux/DestroyedElements.h"
#include "platform/linux/StalledApplications.h"
#include "platform/linux/X11WindowActivation.h"

namespace tarvel::platform {

// The desktop's accessibility service: AT-SPI2 through a helper process of ours
// (tarvel-atspi-helper), started at the first request and again whenever it has died. A
// request waits at most 1.2 s for its answer; an application that let one time out is
// refused at once until the helper's probe of it is answered, so that a stopped program
// cannot stall the host. Names and descriptions are read straight from the application
// instead (AccessibilityBusReader), under the same limits.
// Events reach the observers from the main loop, never while a request waits. AXRaise
// activates the window's X window through `windows` (nothing is raised without one).
class AtspiAccessibility : public Accessibility {
 public:
  explicit AtspiAccessibility(const Workspace& workspace, X11WindowActivation* windows = nullptr);
  ~AtspiAccessibility() override;
  AtspiAccessibility(const AtspiAccessibility&) = delete;
  AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

  std::optional<AccessibilityElement> applicationElement(std::int32_t pid) override;
  std::optional<std::vector<std::string>> attributeNames(
      const AccessibilityElement& element) override;
  std::optional<AccessibilityValue> attributeValue(const AccessibilityElement& element,
                                                   const std::string& attribute) override;
  int setAttributeValue(const AccessibilityElement& element, const std::string& attribute,
                        const AccessibilityValue& value) override;
  std::optional<AccessibilityValue> listedAttributeValue(const AccessibilityElement& element,
                                                         const std::string& attribute) override;
  std::optional<std::vector<std::pair<AccessibilityElement, std::optional<AccessibilityValue>>>>
  childrenWithAttribute(const AccessibilityElement& element, const std::string& attribute) override;
  std::optional<std::vector<std::string>> actionNames(const AccessibilityElement& element) override;
  int performAction(const AccessibilityElement& element, const std::string& action) override;
  std::unique_ptr<AccessibilityObserver> createObserver(std::int32_t pid,
                                                        NotificationCallback callback,
                                                        int& error) override;
  void setLaunchCallback(std::function<void(std::int32_t pid)> callback) override;

  // The notification names an AT-SPI event raises (exposed for tests).
  static std::vector<std::string> notificationsOfEvent(const wire::Json& event);
  // The AT-SPI event types a notification name needs.
  static std::vector<std::string> eventTypesOf(const std::string& notification);

 private:
  class Observer;
  friend class Observer;

  bool startHelper();
  void stopHelper();
  // Sends a request about an element of `pid` and waits for its answer; none on failure.
  std::optional<wire::Json> request(wire::Json request, std::int32_t pid);
  // Sends a request whose answer nobody waits for; false when the helper has gone.
  bool post(wire::Json request);
  // Refuses the application from now on and has the helper probe it.
  void stall(std::int32_t pid);
  std::optional<wire::Json> elementRequest(const char* op, const AccessibilityElement& element,
                                           wire::Json extra = wire::Json::object());
  // Reads what the helper wrote; false once it has gone.
  bool readLines(int timeoutMs);
  void listenFor(const std::string& notification);
  // Delivers the events queued so far; later ones wait for an idle turn of the main loop.
  void dispatchEvents();
  void scheduleDispatch();
  void deliver(const wire::Json& event);
  void launched(std::int32_t pid, int triesLeft);
  // AXTitle and AXDescription straight from the application (AccessibilityBusReader);
  // false when the helper is to be asked instead.
  bool readTextDirectly(const AccessibilityElement& element, const std::string& attribute,
                        std::optional<AccessibilityValue>& value);
  // AXRaise: the window manager activates the element's window.
  int raiseWindow(const AccessibilityElement& element);
  static gboolean onReadable(gint fd, GIOCondition condition, gpointer self);

  const Workspace& workspace_;
  X11WindowActivation* windows_;
  int socket_ = -1;
  pid_t helper_ = -1;
  guint watch_ = 0;
  guint dispatchSource_ = 0;
  std::string buffer_;
  std::deque<wire::Json> answers_;
  std::deque<wire::Json> events_;
  std::int64_t sequence_ = 0;
  StalledApplications stalled_;
  // A toolkit tells of one element's end several times (window:destroy, the parent's
  // children-changed:remove, state-changed:defunct): it is destroyed once.
  DestroyedElements destroyed_;
  AccessibilityBusReader reader_;
  std::set<std::string> listening_;
  std::vector<Observer*> observers_;
  std::function<void(std::int32_t)> launchCallback_;
};

}  // namespace tarvel::platform
