/*
 * Answers accessibility queries about other applications through a helper process, exchanging JSON
 * lines over a socket pair, and turns AT-SPI events into AX notifications. A request carries a
 * sequence number, and its caller blocks in `readLines` until the matching answer arrives; events
 * read meanwhile are queued and delivered from the main loop, whose watch on the socket uses the
 * same `readLines`. An application that does not answer in time is marked as stalled, and its
 * requests are turned down while `stalled_` refuses it. When the socket fails the helper is
 * stopped, and the next start tells the new one what the observers listen for.
 */
#include "platform/linux/AtspiAccessibility.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace tarvel::platform {

namespace {
using wire::Json;
using Clock = std::chrono::steady_clock;

// Longer than two of the 500 ms waits of the helper's own calls, which leaves it room to report a
// slow application itself before this side gives up on the answer.
constexpr int kRequestTimeoutMs = 1200;

// The environment's choice is taken as given; the other candidates must be executable. A program
// at /usr/bin/tarvel looks in /usr/bin and then in /usr/bin/../lib/tarvel. When neither has the
// helper, the fixed path is returned and a missing file shows up as a failed spawn.
std::string helperPath() {
  if (const char* given = std::getenv("TARVEL_ATSPI_HELPER")) return given;
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    // Beside the program in a build, in lib/tarvel beside bin/ once installed.
    for (auto candidate : {self.parent_path() / "tarvel-atspi-helper",
                           self.parent_path() / "../lib/tarvel/tarvel-atspi-helper"})
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "/usr/lib/tarvel/tarvel-atspi-helper";
}

// A missing or non-string type becomes the empty string, which none of the type comparisons match.
std::string eventType(const Json& event) {
  auto it = event.find("event");
  return it != event.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Notification names and the AT-SPI event types that raise them.
const std::pair<const char*, std::vector<const char*>> kEventTypes[] = {
    {"AXFocusedUIElementChanged", {"object:state-changed:focused"}},
    {"AXFocusedWindowChanged", {"window:activate"}},
    {"AXMainWindowChanged", {"window:activate"}},
    {"AXWindowCreated", {"window:create"}},
    {"AXUIElementDestroyed",
     {"window:destroy", "object:state-changed:defunct", "object:children-changed"}},
    {"AXValueChanged",
     {"object:property-change:accessible-value", "object:value-changed", "object:text-changed"}},
    {"AXTitleChanged", {"object:property-change:accessible-name"}},
    {"AXMoved", {"object:bounds-changed"}},
    {"AXResized", {"object:bounds-changed"}},
    {"AXWindowMoved", {"object:bounds-changed"}},
    {"AXWindowResized", {"object:bounds-changed"}},
    {"AXSelectedTextChanged", {"object:text-caret-moved", "object:text-selection-changed"}},
    {"AXCreated", {"object:children-changed"}},
};
}  // namespace

// A name with a colon is already an AT-SPI type and passes through unchanged; an unknown name
// gives an empty list, so nothing is listened for. The types may be wider than the notification:
// "AXCreated" listens to all of "object:children-changed", and `notificationsOfEvent` later tells
// additions from removals.
std::vector<std::string> AtspiAccessibility::eventTypesOf(const std::string& notification) {
  if (notification.find(':') != std::string::npos) return {notification};
  for (const auto& [name, types] : kEventTypes)
    if (notification == name) return {types.begin(), types.end()};
  return {};
}

// The way back from event to notifications, stricter than the table: state changes count only with
// `detail1` at 1, so an element losing the focus (0) raises nothing. One event can raise several
// names: a bounds change of a window that both moved and resized gives "AXWindowMoved" and
// "AXWindowResized".
std::vector<std::string> AtspiAccessibility::notificationsOfEvent(const Json& event) {
  std::string type = eventType(event);
  int detail = event.value("detail1", 0);
  std::vector<std::string> names;
  if (type == "object:state-changed:focused" && detail == 1)
    names.push_back("AXFocusedUIElementChanged");
  if (type == "window:activate") names = {"AXFocusedWindowChanged", "AXMainWindowChanged"};
  if (type == "window:create") names.push_back("AXWindowCreated");
  if (type == "window:destroy" || (type == "object:state-changed:defunct" && detail == 1) ||
      startsWith(type, "object:children-changed:remove"))
    names.push_back("AXUIElementDestroyed");
  // The prefix test takes in the longer forms of the type, such as "object:text-changed:insert".
  if (type == "object:property-change:accessible-value" || type == "object:value-changed" ||
      startsWith(type, "object:text-changed"))
    names.push_back("AXValueChanged");
  if (type == "object:property-change:accessible-name") names.push_back("AXTitleChanged");
  if (type == "object:bounds-changed") {
    bool window = event.value("window", false);
    if (event.value("moved", false)) names.push_back(window ? "AXWindowMoved" : "AXMoved");
    if (event.value("resized", false)) names.push_back(window ? "AXWindowResized" : "AXResized");
  }
  if (type == "object:text-caret-moved" || type == "object:text-selection-changed")
    names.push_back("AXSelectedTextChanged");
  if (startsWith(type, "object:children-changed:add")) names.push_back("AXCreated");
  return names;
}

// Enters itself in the owner's list for as long as it lives. The list holds bare pointers and the
// destructor reaches back into the owner, so the owner must outlive its observers.
class AtspiAccessibility::Observer : public AccessibilityObserver {
 public:
  Observer(AtspiAccessibility& owner, std::int32_t pid, NotificationCallback callback)
      : owner_(owner), pid_(pid), callback_(std::move(callback)) {
    owner_.observers_.push_back(this);
  }
  ~Observer() override { std::erase(owner_.observers_, this); }
  // Succeeds whatever the helper says: the registration is kept here, and `listenAgain` repeats it
  // to a helper started later. Only the element's id is stored; an empty id stands for the whole
  // application.
  int addNotification(const AccessibilityElement& element, const std::string& name) override {
    owner_.listenFor(name);
    registrations_.emplace_back(name, element.id);
    return axerror::kSuccess;
  }
  std::int32_t pid() const { return pid_; }
  // The registered names this event raises on the element or on one of its ancestors,
  // each once. The application element is an ancestor of every living element
  // (`inApplication`); the other ancestors are asked for (`ancestors`) only when a
  // registration needs them.
  std::vector<std::string> raised(
      const std::vector<std::string>& names, const std::string& type, const std::string& elementId,
      bool inApplication, const std::function<const std::vector<std::string>&()>& ancestors) const {
    std::vector<std::string> found;
    for (const auto& [registered, id] : registrations_) {
      // A registration matches by its translated name or, when it is an AT-SPI type itself, as a
      // prefix: "object:text-changed" matches "object:text-changed:insert".
      bool named =
          std::find(names.begin(), names.end(), registered) != names.end() ||
          (registered.find(':') != std::string::npos && startsWith(type, registered.c_str()));
      // The same name registered on an element and on its ancestor is reported once, so the
      // callback does not run twice for one event.
      if (!named || std::find(found.begin(), found.end(), registered) != found.end()) continue;
      // The cheap tests come first, since `ancestors()` may cost a round trip to the helper.
      if (id == elementId || (id.empty() && inApplication) ||
          std::find(ancestors().begin(), ancestors().end(), id) != ancestors().end())
        found.push_back(registered);
    }
    return found;
  }
  void listenAgain() {
    for (const auto& [name, id] : registrations_) owner_.listenFor(name);
  }
  void call(const AccessibilityElement& element, const std::string& name) {
    callback_(element, name);
  }

 private:
  AtspiAccessibility& owner_;
  std::int32_t pid_;
  NotificationCallback callback_;
  // Pairs of notification name and element id, in order of registration; the same pair may occur
  // twice.
  std::vector<std::pair<std::string, std::string>> registrations_;
};

// The helper is not started here but when something first needs it.
AtspiAccessibility::AtspiAccessibility(const Workspace& workspace, X11WindowActivation* windows)
    : workspace_(workspace), windows_(windows) {}

AtspiAccessibility::~AtspiAccessibility() {
  stopHelper();
  // A pending idle callback holds `this` and must not run after destruction; `stopHelper` does the
  // same for the socket watch.
  if (dispatchSource_) g_source_remove(dispatchSource_);
}

bool AtspiAccessibility::startHelper() {
  if (socket_ >= 0) return true;
  int pair[2];
  // Close-on-exec on both ends keeps the parent's end out of the child. The copies made by adddup2
  // do not carry the flag, so the helper keeps the socket as its standard input and output alone.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
  std::string path = helperPath();
  char* argv[] = {path.data(), nullptr};
  pid_t child = -1;
  int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv, environ);
  // The parent then closes the child's end: while it stayed open here, a helper that died would
  // never show as end of file on `socket_`.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  if (spawned != 0) {
    ::close(pair[0]);
    return false;
  }
  // Must be set before the loops below: the requests sent by `listenAgain` call `startHelper`
  // again and have to find the socket open, or each would spawn another helper.
  socket_ = pair[0];
  helper_ = child;
  // The new helper listens for nothing yet. Without this, `listenFor` would take the old types as
  // already requested and send none of them.
  listening_.clear();
  watch_ = g_unix_fd_add(socket_, G_IO_IN, &AtspiAccessibility::onReadable, this);
  // A helper started again listens again for what the observers registered.
  for (Observer* observer : std::vector<Observer*>(observers_)) observer->listenAgain();
  // ... and probes the applications that are still refused.
  for (std::int32_t pid : stalled_.pids()) post({{"op", "probe"}, {"pid", pid}});
  return true;
}

// Can be called in any state, also twice. The watch goes before the descriptor is closed, so that
// the main loop never polls a closed or reused number. Waiting for the child leaves no zombie
// behind. Observers, stalled applications and events already queued are kept.
void AtspiAccessibility::stopHelper() {
  if (watch_) g_source_remove(watch_);
  watch_ = 0;
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  if (helper_ > 0) {
    ::kill(helper_, SIGTERM);
    ::waitpid(helper_, nullptr, 0);
  }
  helper_ = -1;
  // Half a line from the old helper must not be joined to the first line of the next one.
  buffer_.clear();
}

// Waits up to `timeoutMs`, reads at most one chunk and sorts the complete lines into answers,
// events and signs of life. True does not mean that a line came: a time-out or an interrupted wait
// returns true as well, and the caller keeps its own deadline.
bool AtspiAccessibility::readLines(int timeoutMs) {
  pollfd readable{socket_, POLLIN, 0};
  int ready = ::poll(&readable, 1, timeoutMs);
  if (ready <= 0) return ready == 0 || errno == EINTR;
  char chunk[65536];
  ssize_t n = ::read(socket_, chunk, sizeof chunk);
  // Zero bytes means that the helper has closed its end, usually by exiting.
  if (n <= 0) {
    stopHelper();
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  std::size_t start = 0;
  for (std::size_t end; (end = buffer_.find('\n', start)) != std::string::npos; start = end + 1) {
    // Exceptions are off, so a malformed line parses to a discarded value, fails the object test
    // and is skipped without harming the lines after it.
    Json line = Json::parse(buffer_.substr(start, end - start), nullptr, false);
    if (!line.is_object()) continue;
    // Handled at once and not queued, so an application can be accepted again while a request for
    // another one is still waiting.
    if (line.contains("alive") && line["alive"].is_number_integer())
      stalled_.answered(line["alive"].get<std::int32_t>());
    else if (line.contains("event"))
      events_.push_back(std::move(line));
    else
      answers_.push_back(std::move(line));
  }
  // Keeps an unfinished line for the next read: after {"seq":7}, a line end and {"ev, only {"ev
  // remains.
  buffer_.erase(0, start);
  return true;
}

// Blocks until the answer with its own sequence number arrives. None stands for a refused
// application, a failed helper, a reported failure or an expired wait alike. A `pid` of -1 marks
// requests that concern no single application, so none is stalled for them.
std::optional<Json> AtspiAccessibility::request(Json message, std::int32_t pid) {
  if (pid == static_cast<std::int32_t>(::getpid())) return std::nullopt;  // never ourselves
  if (stalled_.refuses(pid)) return std::nullopt;
  if (!startHelper()) return std::nullopt;
  std::int64_t sequence = ++sequence_;
  message["seq"] = sequence;
  if (!post(std::move(message))) return std::nullopt;
  auto deadline = Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
  while (socket_ >= 0) {
    while (!answers_.empty()) {
      Json answer = std::move(answers_.front());
      answers_.pop_front();
      // An earlier request that gave up can still be answered: while 8 is awaited, the answer to 7
      // is dropped here instead of being taken for the result.
      if (answer.value("seq", std::int64_t{0}) != sequence) continue;  // a late answer
      // Events read during the wait have left the socket, so its watch will not fire for them; an
      // idle turn has to deliver them.
      if (!events_.empty()) scheduleDispatch();
      // The helper gave up on an application that stopped answering its calls.
      if (answer.value("slow", false) && pid >= 0) stall(pid);
      // Looked at separately from "slow": a slow answer that did not fail is still returned to the
      // caller.
      if (answer.value("fail", false)) return std::nullopt;
      return answer;
    }
    // Counted from the fixed deadline in every round, so a stream of events cannot stretch the
    // wait: after 900 ms of them, 300 ms are left.
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) break;
    if (!readLines(left)) return std::nullopt;
  }
  if (pid >= 0) stall(pid);
  return std::nullopt;
}

bool AtspiAccessibility::post(Json message) {
  // Dumped without indentation, which keeps the message on one line as the protocol needs. Invalid
  // UTF-8 is replaced, where the default handler would throw.
  std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  // MSG_NOSIGNAL turns a vanished helper into an error instead of a SIGPIPE that would end this
  // process. A partly sent line would run into the next message, so that too ends the helper.
  if (::send(socket_, text.data(), text.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(text.size())) {
    stopHelper();
    return false;
  }
  return true;
}

// The probe is posted and not awaited, since waiting would block on the very application that is
// silent. Its answer comes back as an "alive" line in `readLines`.
void AtspiAccessibility::stall(std::int32_t pid) {
  if (stalled_.stalled(pid) && socket_ >= 0) post({{"op", "probe"}, {"pid", pid}});
}

// Adds the operation and the element to the fields already in `extra`. An empty element id
// addresses the application itself.
std::optional<Json> AtspiAccessibility::elementRequest(const char* op,
                                                       const AccessibilityElement& element,
                                                       Json extra) {
  extra["op"] = op;
  extra["pid"] = element.pid;
  extra["el"] = element.id;
  return request(std::move(extra), element.pid);
}

std::optional<AccessibilityElement> AtspiAccessibility::applicationElement(std::int32_t pid) {
  AccessibilityElement element{pid, ""};
  // Only whether the helper answered without failure matters; the answer's content is not used.
  if (!elementRequest("app", element)) return std::nullopt;
  return element;
}

std::optional<std::vector<std::string>> AtspiAccessibility::attributeNames(
    const AccessibilityElement& element) {
  auto answer = elementRequest("names", element);
  // Indexing a missing key adds a null, which is no array, so an answer without names ends here as
  // well.
  if (!answer || !(*answer)["names"].is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& name : (*answer)["names"])
    if (name.is_string()) names.push_back(name.get<std::string>());
  return names;
}

// True means the question is settled, even with `value` left empty after a time-out; false means
// the helper has to be asked.
bool AtspiAccessibility::readTextDirectly(const AccessibilityElement& element,
                                          const std::string& attribute,
                                          std::optional<AccessibilityValue>& value) {
  const char* property = attribute == "AXTitle"         ? "Name"
                         : attribute == "AXDescription" ? "Description"
                                                        : nullptr;
  // The application element has an empty id and so no object path to ask for. A stalled
  // application is left to `request`, which refuses it without waiting.
  if (!property || element.id.empty() || stalled_.refuses(element.pid)) return false;
  auto reading = reader_.readText(element.pid, element.id, property);
  if (reading.outcome == AccessibilityBusReader::Outcome::Read) {
    value = AccessibilityValue::ofText(std::move(reading.text));
    return true;
  }
  if (reading.outcome != AccessibilityBusReader::Outcome::TimedOut) return false;
  // As if the helper had timed out: refused until its probe is answered.
  if (startHelper()) stall(element.pid);
  value.reset();
  return true;
}

std::optional<AccessibilityValue> AtspiAccessibility::attributeValue(
    const AccessibilityElement& element, const std::string& attribute) {
  // An empty value returned from here means that the application timed out; asking the helper too
  // would only add a second wait.
  if (std::optional<AccessibilityValue> value; readTextDirectly(element, attribute, value))
    return value;
  auto answer = elementRequest("get", element, {{"attr", attribute}});
  if (!answer || !answer->contains("value")) return std::nullopt;
  return wire::toValue((*answer)["value"]);
}

// Takes the same road as `attributeValue`, but asks the helper with the operation "listed".
std::optional<AccessibilityValue> AtspiAccessibility::listedAttributeValue(
    const AccessibilityElement& element, const std::string& attribute) {
  if (std::optional<AccessibilityValue> value; readTextDirectly(element, attribute, value))
    return value;
  auto answer = elementRequest("listed", element, {{"attr", attribute}});
  if (!answer || !answer->contains("value")) return std::nullopt;
  return wire::toValue((*answer)["value"]);
}

std::optional<std::vector<std::pair<AccessibilityElement, std::optional<AccessibilityValue>>>>
AtspiAccessibility::childrenWithAttribute(const AccessibilityElement& element,
                                          const std::string& attribute) {
  // One round trip brings the children together with the attribute of each, where separate reads
  // would cost one per child.
  auto answer = elementRequest("children", element, {{"attr", attribute}});
  if (!answer || !(*answer)["children"].is_array()) return std::nullopt;
  std::vector<std::pair<AccessibilityElement, std::optional<AccessibilityValue>>> children;
  for (const auto& entry : (*answer)["children"]) {
    if (!entry.is_array() || entry.size() != 2) continue;
    auto child = wire::toValue(entry[0]);
    if (!child || child->kind != AccessibilityValue::Kind::Element) continue;
    // A null or unreadable attribute keeps the child, with no value; only an entry without a
    // usable element is dropped.
    children.emplace_back(child->element, wire::toValue(entry[1]));
  }
  return children;
}

int AtspiAccessibility::setAttributeValue(const AccessibilityElement& element,
                                          const std::string& attribute,
                                          const AccessibilityValue& value) {
  auto answer =
      elementRequest("set", element, {{"attr", attribute}, {"value", wire::fromValue(value)}});
  if (!answer) return axerror::kCannotComplete;
  // The helper has to state success: an answer without an "error" field counts as a failure.
  return answer->value("error", axerror::kFailure);
}

std::optional<std::vector<std::string>> AtspiAccessibility::actionNames(
    const AccessibilityElement& element) {
  auto answer = elementRequest("actions", element);
  if (!answer || !(*answer)["names"].is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& name : (*answer)["names"])
    if (name.is_string()) names.push_back(name.get<std::string>());
  return names;
}

int AtspiAccessibility::performAction(const AccessibilityElement& element,
                                      const std::string& action) {
  // Raising is done on this side by `raiseWindow` and not sent as a "do" request.
  if (action == "AXRaise") return raiseWindow(element);
  auto answer = elementRequest("do", element, {{"action", action}});
  if (!answer) return axerror::kCannotComplete;
  return answer->value("error", axerror::kFailure);
}

// `error` is set on both ways out. The observer adds itself to `observers_`, so events reach it
// without further registration here.
std::unique_ptr<AccessibilityObserver> AtspiAccessibility::createObserver(
    std::int32_t pid, NotificationCallback callback, int& error) {
  if (pid == static_cast<std::int32_t>(::getpid()) || !startHelper()) {
    error = axerror::kCannotComplete;
    return nullptr;
  }
  error = axerror::kSuccess;
  return std::make_unique<Observer>(*this, pid, std::move(callback));
}

void AtspiAccessibility::setLaunchCallback(std::function<void(std::int32_t pid)> callback) {
  launchCallback_ = std::move(callback);
  // The helper reports applications that appear on the accessibility desktop.
  if (launchCallback_) startHelper();
}

void AtspiAccessibility::listenFor(const std::string& notification) {
  // Each type is sent once per helper run: "AXMoved" and "AXResized" both map to
  // "object:bounds-changed", and the second one sends nothing.
  for (const std::string& type : eventTypesOf(notification))
    if (listening_.insert(type).second) request({{"op", "listen"}, {"type", type}}, -1);
}

gboolean AtspiAccessibility::onReadable(gint, GIOCondition, gpointer self) {
  auto* accessibility = static_cast<AtspiAccessibility*>(self);
  // A timeout of 0, since the main loop has already seen the socket readable. At end of file
  // `stopHelper` has removed this watch itself.
  if (!accessibility->readLines(0)) return G_SOURCE_REMOVE;
  accessibility->answers_.clear();  // answers nobody waits for any more
  accessibility->dispatchEvents();
  return G_SOURCE_CONTINUE;
}

void AtspiAccessibility::scheduleDispatch() {
  // One idle turn delivers the whole queue, so a second source would find nothing to do.
  if (dispatchSource_) return;
  dispatchSource_ = g_idle_add(
      [](gpointer self) {
        auto* accessibility = static_cast<AtspiAccessibility*>(self);
        // Cleared first, because `dispatchEvents` may schedule the next turn, which a leftover id
        // would suppress.
        accessibility->dispatchSource_ = 0;
        accessibility->dispatchEvents();
        return G_SOURCE_REMOVE;
      },
      this);
}

void AtspiAccessibility::dispatchEvents() {
  // Only the events queued so far: those that arrive while they are delivered (the
  // handlers' own requests read them) wait for the next idle turn of the main loop, so
  // that an application sending events without pause cannot starve timers.
  std::deque<Json> batch;
  batch.swap(events_);
  while (!batch.empty()) {
    Json event = std::move(batch.front());
    batch.pop_front();
    deliver(event);
  }
  if (!events_.empty()) scheduleDispatch();
}

void AtspiAccessibility::launched(std::int32_t pid, int triesLeft) {
  // The application counts as launched once the workspace sees it running too.
  for (const auto& running : workspace_.runningApplications())
    if (running.processIdentifier == pid) {
      if (launchCallback_) launchCallback_(pid);
      return;
    }
  // The first check is immediate and up to 20 more follow at 300 ms intervals, so an application
  // has about 6 seconds to appear before its launch is dropped silently.
  if (triesLeft <= 0) return;
  struct Retry {
    AtspiAccessibility* self;
    std::int32_t pid;
    int triesLeft;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 300,
      [](gpointer data) {
        auto* retry = static_cast<Retry*>(data);
        retry->self->launched(retry->pid, retry->triesLeft);
        return G_SOURCE_REMOVE;
      },
      new Retry{this, pid, triesLeft - 1}, [](gpointer data) { delete static_cast<Retry*>(data); });
}

void AtspiAccessibility::deliver(const Json& event) {
  if (event.contains("launch") && event["launch"].is_number_integer()) {
    launched(event["launch"].get<std::int32_t>(), 20);
    return;
  }
  if (!event["pid"].is_number_integer() || !event["el"].is_string()) return;
  AccessibilityElement element{event["pid"].get<std::int32_t>(), event["el"].get<std::string>()};
  std::vector<std::string> names = notificationsOfEvent(event);
  // One element's end can be announced by several events, such as "window:destroy" and a "defunct"
  // state. When `firstEnd` returns false the name is taken out; registrations for the raw event
  // type still match.
  if (std::find(names.begin(), names.end(), "AXUIElementDestroyed") != names.end() &&
      !destroyed_.firstEnd(element))
    std::erase(names, "AXUIElementDestroyed");
  std::string type = eventType(event);
  std::vector<std::string> chain;
  // The application element has no ancestors to ask for, so its chain counts as read from the
  // start.
  bool chainRead = element.id.empty();
  auto ancestors = [&]() -> const std::vector<std::string>& {
    if (!chainRead) {
      // Set before the request, so a failed one is not repeated for the next registration or
      // observer. The chain then stays empty and only direct matches count.
      chainRead = true;
      if (auto answer = elementRequest("ancestors", element); answer && (*answer)["ids"].is_array())
        for (const auto& id : (*answer)["ids"])
          if (id.is_string()) chain.push_back(id.get<std::string>());
    }
    return chain;
  };
  // A destroyed element has left the application's tree: only the ancestors its parents
  // still name count for it.
  bool inApplication = std::find(names.begin(), names.end(), "AXUIElementDestroyed") == names.end();
  // Callbacks may create or destroy observers, which changes `observers_` during the loop; hence
  // the copy.
  auto snapshot = observers_;
  for (Observer* observer : snapshot) {
    // Must come before any use of the pointer: an observer destroyed by an earlier callback is
    // still in the copy but no longer in the live list.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) continue;
    if (observer->pid() != element.pid) continue;
    for (const std::string& name :
         observer->raised(names, type, element.id, inApplication, ancestors))
      observer->call(element, name);
  }
}

}  // namespace tarvel::platform
