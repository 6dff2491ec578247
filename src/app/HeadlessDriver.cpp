/*
 * Runs protocol lines one at a time against the applet delegate and the simulated desktop, and
 * writes a JSON answer for each line that is not blank. Lines enter through submitLine, pump takes
 * them from pending_ in order, and handle either answers at once or leaves the answer to
 * answerLater. Three flags keep the output in order: handling_ while a line or the launch runs,
 * busy_ while a late answer is outstanding, terminatedPending_ when the applet terminated during
 * either. Once applicationTerminated sets finished_, pump takes no further lines.
 */
#include "app/HeadlessDriver.h"

#include <chrono>
#include <cmath>

#include "app/CommandLineTokens.h"
#include "commands/store/ScriptVariableStore.h"
#include "menus/MenuJson.h"
#include "values/Conversion.h"
#include "values/NumberReading.h"

namespace tarvel {

namespace {
Json ok() {
  return Json{{"ok", true}};
}
Json failure(const std::string& why) {
  return Json{{"error", why}};
}

// Accepts a quoted JSON string or a bare word. The length is counted in bytes, so four letters of
// which one is accented in UTF-8 make five bytes and are refused.
std::optional<FourCharCode> codeArgument(const DriverArgument& argument) {
  std::string text = argument.json && argument.json->is_string() ? argument.json->get<std::string>()
                                                                 : argument.word;
  if (text.size() != 4) return std::nullopt;
  return fourCharCode(text);
}

// Gives nothing for a missing, non-numeric, infinite or negative argument, which the caller turns
// into its own error text. Zero is accepted, and arguments after the first are ignored.
std::optional<double> secondsArgument(const std::vector<DriverArgument>& arguments) {
  if (arguments.empty() || !arguments[0].json || !arguments[0].json->is_number())
    return std::nullopt;
  double seconds = arguments[0].json->get<double>();
  if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
  return seconds;
}
}  // namespace

// `virtualLoop` is null when the clock is real; `advance` and `wait` test it to choose their
// behaviour. The other arguments are kept as references, so they must outlive the driver.
HeadlessDriver::HeadlessDriver(KestraneAppDelegate& delegate, platform::SimDesktop& desktop,
                               platform::SimStatusBar& statusBar, platform::RunLoop& loop,
                               platform::ManualRunLoop* virtualLoop, ProtocolOutput& output)
    : delegate_(delegate),
      desktop_(desktop),
      statusBar_(statusBar),
      loop_(loop),
      virtualLoop_(virtualLoop),
      output_(output) {
  // The listener holds a plain `this`, so the driver must still exist whenever the status bar
  // shows a menu.
  statusBar_.setMenuShownListener(
      [this](const platform::SimStatusBar::OpenMenu& shown) { menuShown(shown); });
}

// While busy_ is set, pump returns without touching the queue, and the line waits until
// answerLater pumps again.
void HeadlessDriver::submitLine(const std::string& line) {
  pending_.push_back(line);
  pump();
}

// The flag is set before pumping because pump itself decides when to quit. If a `wait` is still
// running, the quit happens in the pump that answerLater starts.
void HeadlessDriver::endOfInput() {
  inputEnded_ = true;
  pump();
}

void HeadlessDriver::pump() {
  while (!busy_ && !finished_ && !pending_.empty()) {
    std::string line = std::move(pending_.front());
    pending_.pop_front();
    // A blank line gets no answer at all, so a client matching answers to lines must not count it.
    // The "\r" covers lines that end in CRLF.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // While this is set, a termination caused by the command is only noted, so its line cannot
    // come before the answer.
    handling_ = true;
    bool answered = handle(line);
    handling_ = false;
    if (!answered) {
      // answerLater clears this flag, so it must run after this point: a late answer given from
      // inside handle would leave busy_ set and the queue stuck.
      busy_ = true;
      return;
    }
    // handling_ is already false here, so the call goes through. It sets finished_, which ends the
    // loop and leaves the remaining lines unhandled.
    if (terminatedPending_) applicationTerminated();
  }
  // Once every line has been handled, the end of the input asks the applet to quit; it is
  // not a command, so nothing answers it.
  if (inputEnded_ && !busy_ && !finished_ && pending_.empty()) delegate_.quit();
}

void HeadlessDriver::launch(const std::function<void()>& launchHandlers) {
  handling_ = true;
  launchHandlers();
  handling_ = false;
  // handling_ has to be cleared first, or this call would postpone the termination again.
  if (terminatedPending_) applicationTerminated();
}

void HeadlessDriver::answer(const Json& line) {
  output_.writeLine(line);
}

// May be called repeatedly: the first call that is not postponed writes the line, and finished_
// turns later calls into no-ops.
void HeadlessDriver::applicationTerminated() {
  if (finished_) return;
  if (handling_ || busy_) {
    // The command that caused it is answered first; the termination line comes last.
    terminatedPending_ = true;
    return;
  }
  finished_ = true;
  output_.writeLine(Json{{"terminated", true}});
  loop_.quit();
}

// Tries the driver's own commands first, then each helper in turn. A helper returns no value for a
// command it does not know, which passes the command on; only when all of them decline is it
// reported as unknown. Every path that returns true must have written exactly one answer, since
// pump writes none itself.
bool HeadlessDriver::handle(const std::string& line) {
  std::string command, error;
  auto arguments = tokenizeDriverLine(line, command, error);
  if (!arguments) {
    answer(failure(error));
    return true;
  }
  if (command == "state") {
    answer(Json{{"state", stateJson()}});
  } else if (command == "click" || command == "doubleclick" || command == "rightclick") {
    mouseAction(command);
    answer(ok());
  } else if (command == "choose") {
    answer(choose(*arguments));
  } else if (command == "close-menu") {
    answer(statusBar_.closeMenu() ? ok() : failure("no menu is open"));
  } else if (command == "advance") {
    auto seconds = secondsArgument(*arguments);
    // Tested before the argument, so without a virtual clock the answer is the same whatever
    // number was given.
    if (!virtualLoop_) {
      answer(failure("advance needs --virtual-time"));
    } else if (!seconds) {
      answer(failure("advance needs a number of seconds"));
    } else {
      // The answer follows the call, so anything written while the clock moves appears before the
      // ok.
      virtualLoop_->advance(*seconds);
      answer(ok());
    }
  } else if (command == "wait") {
    auto seconds = secondsArgument(*arguments);
    if (!seconds) {
      answer(failure("wait needs a number of seconds"));
    } else if (virtualLoop_) {
      // Under a virtual clock this blocks here for real seconds and does not call advance, so the
      // answer can be given at once.
      waitReal(*seconds);
      answer(ok());
    } else {
      // A one-shot timer lets the run loop go on serving the applet meanwhile. Returning false
      // makes pump hold the following lines until the timer answers.
      loop_.addTimer(*seconds, false, [this] { answerLater(ok()); });
      return false;
    }
  } else if (command == "settle") {
    return settle(*arguments);
  } else if (command == "send") {
    if (arguments->size() < 2) {
      answer(failure("send needs an event class and an event ID"));
      return true;
    }
    auto eventClass = codeArgument((*arguments)[0]);
    auto eventId = codeArgument((*arguments)[1]);
    if (!eventClass || !eventId) {
      answer(failure("event class and event ID are four characters each"));
      return true;
    }
    // The third argument is optional. JSON keeps its type, so a JSON 5 arrives as an integer,
    // while a bare word is sent as text.
    std::optional<Descriptor> parameter;
    if (arguments->size() > 2) {
      const DriverArgument& argument = (*arguments)[2];
      ScriptValue value =
          argument.json ? scriptValueFromJson(*argument.json) : ScriptValue(argument.word);
      parameter = descriptorFromScriptValue(value);
    }
    std::optional<Descriptor> reply = delegate_.sendCommand(*eventClass, *eventId, parameter);
    // Stays empty both when there is no reply and when the reply has no script value. The extra
    // "none" key sets these cases apart from a reply that is itself null, which is written as
    // {"reply": null} alone.
    std::optional<ScriptValue> value;
    if (reply) value = scriptValueFromDescriptor(*reply);
    if (value)
      answer(Json{{"reply", jsonFromScriptValue(*value)}});
    else
      answer(Json{{"reply", nullptr}, {"none", true}});
  } else if (command == "world") {
    // The accessibility trees are read before anything is applied, so a malformed tree leaves the
    // desktop as it was.
    std::optional<std::vector<platform::SimAccessibility::Application>> trees;
    if (arguments->empty() || !(*arguments)[0].json || !(*arguments)[0].json->is_object()) {
      answer(failure("world needs one JSON object"));
    } else if (auto error = readAccessibilityWorld(*(*arguments)[0].json, trees)) {
      answer(failure(*error));
    } else {
      // Must be taken before applyWorld, which may replace the application list; the accessibility
      // update needs the earlier one.
      auto before = desktop_.runningApplications();
      applyWorld(*(*arguments)[0].json);
      if (accessibility_) accessibility_->update(before, std::move(trees));
      answer(ok());
    }
  } else if (auto answered =
                 webViewCommands_ ? webViewCommands_->handle(command, *arguments) : std::nullopt) {
    answer(*answered);
  } else if (command == "quit") {
    // A termination during this call is postponed because handling_ is set, so the ok comes first
    // and {"terminated": true} after it.
    delegate_.quit();
    answer(ok());
  } else if (auto reply = inputCommand(command, *arguments)) {
    answer(*reply);
  } else if (auto reply = notificationCommands_ ? notificationCommands_->handle(command, *arguments)
                                                : std::nullopt) {
    answer(*reply);
  } else if (auto reply = accessibilityCommand(command, *arguments)) {
    answer(*reply);
  } else if (auto noticeReply =
                 noticeCommands_ ? noticeCommands_->handle(command, *arguments) : std::nullopt) {
    answer(*noticeReply);
  } else {
    answer(failure("unknown command: " + command));
  }
  return true;
}

// The order matters: with busy_ still set, applicationTerminated would only postpone itself and
// pump would do nothing. If the applet has terminated, finished_ makes the final pump return
// without handling more lines.
void HeadlessDriver::answerLater(const Json& line) {
  answer(line);
  busy_ = false;
  if (terminatedPending_) applicationTerminated();
  pump();
}

void HeadlessDriver::waitReal(double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    virtualLoop_->waitForWork(left);
  }
  // Runs what is pending before the caller answers. With zero seconds the loop above ends at once
  // and this is the only step.
  virtualLoop_->runPending();
}

Json HeadlessDriver::stateJson() {
  Json state = Json::object();
  // The big members (a deep menu, a big store) are filled in last: adding a key can move
  // the object's members, and moving copies them (the pair of a const key and a value is
  // not moved), which would recurse as deep as the menu nests.
  state["statusItem"] = nullptr;
  state["contextMenuX"] = validUtf8(delegate_.menuSettings().contextMenuX);
  state["contextMenuY"] = validUtf8(delegate_.menuSettings().contextMenuY);
  Lifecycle& lifecycle = delegate_.lifecycle();
  Json timers = Json::object();
  // A timer that is not running shows as null, which differs from one running with 0 seconds.
  timers["idle"] = lifecycle.idleTimerRunning() ? Json(lifecycle.idleSec) : Json(nullptr);
  timers["quit"] = lifecycle.quitTimerRunning() ? Json(lifecycle.quitAfterSec) : Json(nullptr);
  Json runAfter = Json::object();
  for (const auto& [name, timer] : lifecycle.pendingRunAfterTimers()) {
    // The pending timers and their settings are looked up separately, so a timer whose handler has
    // no entry shows null, while an entry that cannot be read as a number shows 0.
    const ScriptValue* delay = lifecycle.runAfterSecHandlerToSecDic.find(name);
    // The seconds as the timer reads them, so a text "sec" shows as its number.
    runAfter[name] = delay ? Json(readReal(*delay).value_or(0)) : Json(nullptr);
  }
  timers["runAfter"] = runAfter;
  state["timers"] = timers;
  state["eventList"] = delegate_.runner().eventDic();
  state["disabledEvents"] = delegate_.runner().disableEventDic();
  state["scriptVariables"] = nullptr;
  state["windows"] = Json::array();
  // These helpers are optional; without one, its keys are missing from the state rather than null.
  if (webViewCommands_) webViewCommands_->addState(state);
  addInputState(state);
  if (notificationCommands_) notificationCommands_->addState(state);
  addAccessibilityState(state);
  if (noticeCommands_) noticeCommands_->addState(state);
  // The key already exists with null, so this replaces a value in place and adds no member.
  state["statusItem"] = statusItemJson();
  state["scriptVariables"] = jsonFromScriptRecord(delegate_.scriptVariableStore().scriptVarDic());
  return state;
}

// The command name doubles as the start of the event name: `rightclick` without an item raises
// "rightclickmenubaritem". Any command other than the first two counts as a right click, so
// callers must pass only the three names.
void HeadlessDriver::mouseAction(const std::string& command) {
  bool acted = command == "click"         ? statusBar_.click()
               : command == "doubleclick" ? statusBar_.doubleClick()
                                          : statusBar_.rightClick();
  // Before the applet shows an item there is nothing to click; the event is raised as a
  // click on an item without a menu would raise it, so handlers can be tried early.
  if (!acted) delegate_.doAppleScriptWithEvent(command + "menubaritem", {});
}

// The first argument must be a bare word; the same word given as JSON is refused.
Json HeadlessDriver::choose(const std::vector<DriverArgument>& arguments) {
  using Kind = platform::SimStatusBar::MenuKind;
  using Outcome = platform::SimStatusBar::ChooseOutcome;
  if (arguments.size() < 2)
    return failure("choose needs menu, popup or context and a list of titles");
  const std::string& which = arguments[0].word;
  Kind kind;
  if (which == "menu" && !arguments[0].json)
    kind = Kind::Menu;
  else if (which == "popup" && !arguments[0].json)
    kind = Kind::Popup;
  else if (which == "context" && !arguments[0].json)
    kind = Kind::Context;
  else
    return failure("choose needs menu, popup or context first");
  const auto& path = arguments[1].json;
  std::vector<std::string> titles;
  if (path && path->is_array())
    for (const auto& title : *path)
      if (title.is_string()) titles.push_back(title.get<std::string>());
  // Titles that are not strings were skipped above, so a differing count reveals them: ["Open", 3]
  // yields one title for two entries and is refused. An empty list is refused too.
  if (!path || !path->is_array() || titles.empty() || titles.size() != path->size())
    return failure("choose needs a list of titles");
  switch (statusBar_.choose(kind, titles)) {
    case Outcome::Chosen:
      return ok();
    case Outcome::NoMenuOpen:
      return failure("no " + which + " menu is open");
    case Outcome::NoSuchItem:
      return failure("no item with these titles in the open menu");
    case Outcome::Disabled:
      return failure("the item is disabled");
    case Outcome::HasSubmenu:
      return failure("the item opens a submenu");
  }
  return failure("no choice");
}

Json HeadlessDriver::menuJson(std::int64_t id) {
  std::shared_ptr<Menu> menu = delegate_.statusItemController().shownMenuWithId(id);
  return menu ? menuToJson(*menu) : Json(nullptr);
}

void HeadlessDriver::menuShown(const platform::SimStatusBar::OpenMenu& shown) {
  using Kind = platform::SimStatusBar::MenuKind;
  // A menu shown without a model is looked up as id 0; an id the controller does not know gives
  // null in the event.
  Json menu = menuJson(shown.menu ? shown.menu->id : 0);
  switch (shown.kind) {
    // The menu is moved into the event, never copied: copying recurses as deep as it nests.
    case Kind::Menu:
      writeEvent(Json{{"menuOpened", std::move(menu)}});
      break;
    case Kind::Popup:
      writeEvent(Json{{"popup", std::move(menu)}});
      break;
    case Kind::Context:
      writeEvent(
          Json{{"contextMenu", std::move(menu)}, {"x", shown.location.x}, {"y", shown.location.y}});
      break;
  }
}

// Null until the applet shows an item. Texts go through validUtf8 because the JSON library throws
// when it writes invalid UTF-8.
Json HeadlessDriver::statusItemJson() {
  const auto& item = statusBar_.item();
  if (!item) return nullptr;
  auto image = [](const std::optional<platform::ImageModel>& model) -> Json {
    if (!model) return nullptr;
    return {
        {"width", model->width}, {"height", model->height}, {"source", validUtf8(model->source)}};
  };
  Json out = Json::object();
  out["length"] = item->length;
  out["title"] = validUtf8(item->title);
  out["htmlTitle"] = item->htmlTitle ? Json(validUtf8(*item->htmlTitle)) : Json(nullptr);
  out["toolTip"] = validUtf8(item->toolTip);
  out["image"] = image(item->image);
  out["alternateImage"] = image(item->alternateImage);
  out["sendActionOn"] = item->sendActionOn;
  // Added last, as in stateJson, so that no later key makes the object copy a deep menu.
  out["menu"] = item->menu ? menuJson(item->menu->id) : Json(nullptr);
  return out;
}

// Each key is optional, and one that is absent leaves its part of the desktop unchanged. Lists
// replace the earlier state rather than add to it.
void HeadlessDriver::applyWorld(const Json& world) {
  auto number = [](const Json& object, const char* key, double fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : fallback;
  };
  if (auto it = world.find("screens"); it != world.end() && it->is_array()) {
    std::vector<platform::Screen> screens;
    // Collected first and converted afterwards, because every screen is converted with the height
    // of the first one listed. The order of the list therefore matters.
    std::vector<std::pair<platform::Rect, platform::Rect>> topLeft;
    for (const auto& screen : *it) {
      if (!screen.is_object()) continue;
      platform::Rect frame{number(screen, "x", 0), number(screen, "y", 0),
                           number(screen, "width", 0), number(screen, "height", 0)};
      // Missing visible values fall back to the frame, so a screen given only a width and height
      // is visible in full.
      platform::Rect visible{number(screen, "visibleX", frame.x),
                             number(screen, "visibleY", frame.y),
                             number(screen, "visibleWidth", frame.width),
                             number(screen, "visibleHeight", frame.height)};
      topLeft.emplace_back(frame, visible);
    }
    // A list without a single object leaves the current screens in place.
    if (!topLeft.empty()) {
      double firstHeight = topLeft.front().first.height;
      for (const auto& [frame, visible] : topLeft)
        screens.push_back(platform::SimDesktop::screenFromTopLeft(frame, visible, firstHeight));
      desktop_.setScreens(screens);
    }
  }
  // A missing coordinate becomes 0, not the cursor's earlier value: {"x": 5} moves it to (5, 0).
  if (auto it = world.find("cursor"); it != world.end() && it->is_object())
    desktop_.setCursor({number(*it, "x", 0), number(*it, "y", 0)});
  // Takes a ready-made number or a list of names whose bits are combined, so ["shift", "fn"] sets
  // two bits. Unknown names add nothing, and an empty list clears the flags.
  if (auto it = world.find("modifiers"); it != world.end()) {
    std::uint64_t flags = 0;
    static const std::pair<const char*, std::uint64_t> kNames[] = {
        {"control", platform::modifier::kControl}, {"command", platform::modifier::kCommand},
        {"shift", platform::modifier::kShift},     {"option", platform::modifier::kOption},
        {"fn", platform::modifier::kFunction},     {"caps", platform::modifier::kCapsLock}};
    if (it->is_number_unsigned() || it->is_number_integer()) flags = it->get<std::uint64_t>();
    if (it->is_array())
      for (const auto& name : *it)
        for (const auto& [text, bit] : kNames)
          if (name.is_string() && name.get<std::string>() == text) flags |= bit;
    desktop_.setModifierFlags(flags);
    // These two are keys rather than flag bits, so only the list form can name them. A list
    // without them releases them, while a number leaves them as they were.
    if (it->is_array()) {
      auto has = [&](const char* name) {
        for (const auto& item : *it)
          if (item.is_string() && item.get<std::string>() == name) return true;
        return false;
      };
      desktop_.setKeyDown(platform::kKeyCodeEisu, has("eisuu"));
      desktop_.setKeyDown(platform::kKeyCodeKana, has("kana"));
    }
  }
  if (auto it = world.find("buttons"); it != world.end() && it->is_array()) {
    // Buttons 0 to 7 are released first, so [1] leaves button 1 as the only one of them held down.
    for (int button = 0; button < 8; ++button) desktop_.setButtonDown(button, false);
    for (const auto& button : *it)
      if (button.is_number_integer()) desktop_.setButtonDown(button.get<int>(), true);
  }
  if (auto it = world.find("applications"); it != world.end() && it->is_array()) {
    std::vector<platform::RunningApplication> applications;
    for (const auto& item : *it)
      if (item.is_object()) applications.push_back(runningApplicationFromJson(item));
    // Copied before the list is replaced, since the notification commands are given both the old
    // and the new applications.
    std::vector<platform::RunningApplication> before = desktop_.runningApplications();
    desktop_.setRunningApplications(applications);
    if (notificationCommands_) notificationCommands_->applicationsChanged(before, applications);
  }
  applyInputWorld(world);
}

}  // namespace tarvel
