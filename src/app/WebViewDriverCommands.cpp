/*
 * Turns one driver command into a call on the simulated web views and answers with a JSON object:
 * "ok", "reply" or "error". The commands find their window by name through the delegate's table
 * and then act on its id; page-results alone needs no window. The state goes the other way: each
 * simulated window that the table also knows is written out as JSON, with its name coming from the
 * table and its look and history from the simulation. The class holds only references, so the
 * delegate and the simulation must outlive it.
 */
#include "app/WebViewDriverCommands.h"

#include <cmath>

#include "menus/MenuJson.h"

namespace tarvel {

namespace {

using platform::SimWebViews;

Json failure(const std::string& why) {
  return Json{{"error", why}};
}

// A text argument: a JSON string, or a bare word as it stands.
std::optional<std::string> textArgument(const std::vector<DriverArgument>& arguments,
                                        std::size_t index) {
  // A JSON value of another kind, such as 5 or an object, gives none just as a missing argument
  // does, so the caller answers with its own usage message.
  if (index >= arguments.size()) return std::nullopt;
  const DriverArgument& argument = arguments[index];
  if (!argument.json) return argument.word;
  if (argument.json->is_string()) return argument.json->get<std::string>();
  return std::nullopt;
}

// Only a JSON number counts: a bare word gives none, and so does a number that is not finite,
// which keeps such values out of window frames and page sizes.
std::optional<double> numberArgument(const std::vector<DriverArgument>& arguments,
                                     std::size_t index) {
  if (index >= arguments.size() || !arguments[index].json || !arguments[index].json->is_number())
    return std::nullopt;
  double value = arguments[index].json->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// A page value: a JSON argument, or one of the bare words true, false and null.
std::string valueJsonArgument(const DriverArgument& argument) {
  if (argument.json) return argument.json->dump();
  if (argument.word == "true" || argument.word == "false" || argument.word == "null")
    return argument.word;
  // Any other bare word becomes a quoted JSON string: hello turns into "hello" with its quotes,
  // while true stays the literal true.
  return Json(argument.word).dump();
}

// A missing text becomes null, which keeps it apart from a text that is present but empty.
Json optionalText(const std::optional<std::string>& text) {
  return text ? Json(validUtf8(*text)) : Json(nullptr);
}

// Joins the two records of one window: the name and the autosave name come from the table's entry,
// the rest from the simulation. The caller passes the content height because neither record is
// asked for it here.
Json windowJson(const SimWebViews::Window& window, const WebViewWindows::Window& entry,
                double contentHeight) {
  using platform::WebPreference;
  using platform::WindowFlag;
  // A flag that was never set reports its fallback, or null when it has none. So an untouched
  // window shows "opaque" as true but "canHide" as null, and a reader can tell "not set" from an
  // explicit false.
  auto flag = [&window](WindowFlag which, std::optional<bool> fallback) -> Json {
    auto it = window.flags.find(which);
    if (it != window.flags.end()) return it->second;
    return fallback ? Json(*fallback) : Json(nullptr);
  };
  auto preference = [&window](WebPreference which, bool fallback) {
    auto it = window.preferences.find(which);
    return it != window.preferences.end() ? it->second : fallback;
  };
  Json out = Json::object();
  out["name"] = validUtf8(entry.name);
  out["frame"] = {{"x", window.frame.x},
                  {"y", window.frame.y},
                  {"width", window.frame.width},
                  {"height", window.frame.height}};
  out["contentHeight"] = contentHeight;
  out["style"] = window.styleMask;
  out["level"] = window.level;
  out["visible"] = window.visible;
  out["key"] = false;  // set by the caller
  out["alpha"] = window.alpha;
  out["opaque"] = flag(WindowFlag::Opaque, true);
  out["hasShadow"] = flag(WindowFlag::HasShadow, true);
  out["ignoresMouseEvents"] = flag(WindowFlag::IgnoresMouseEvents, std::nullopt);
  out["hidesOnDeactivate"] = flag(WindowFlag::HidesOnDeactivate, std::nullopt);
  out["canHide"] = flag(WindowFlag::CanHide, std::nullopt);
  out["drawsBackground"] = window.drawsBackground;
  out["shouldCloseWithWindow"] = flag(WindowFlag::ShouldCloseWithWindow, std::nullopt);
  out["allowsScrolling"] = flag(WindowFlag::AllowsScrolling, true);
  out["preferences"] = {
      {"loadsImagesAutomatically", preference(WebPreference::LoadsImagesAutomatically, true)},
      {"plugInsEnabled", preference(WebPreference::PlugInsEnabled, false)},
      {"javaEnabled", preference(WebPreference::JavaEnabled, false)},
      {"allowsAnimatedImages", preference(WebPreference::AllowsAnimatedImages, true)},
      {"allowsAnimatedImageLooping", preference(WebPreference::AllowsAnimatedImageLooping, true)}};
  out["title"] = validUtf8(window.title);
  out["representedFilename"] = validUtf8(window.representedFilename);
  out["representedURL"] = optionalText(window.representedURL);
  out["frameAutosaveName"] = optionalText(entry.frameAutosaveName);
  Json loads = Json::array();
  // A load is written in one of two shapes: with a URL it has only "url", otherwise it has "html"
  // and a "baseURL" that may be null.
  for (const auto& load : window.loads) {
    if (load.url)
      loads.push_back({{"url", validUtf8(*load.url)}});
    else
      loads.push_back({{"html", validUtf8(load.html)}, {"baseURL", optionalText(load.baseURL)}});
  }
  out["loads"] = loads;
  out["document"] = window.document;
  Json scripts = Json::array();
  for (const auto& evaluation : window.javaScript)
    scripts.push_back(
        {{"script", validUtf8(evaluation.script)}, {"document", evaluation.document}});
  out["javaScript"] = scripts;
  Json finds = Json::array();
  for (const auto& find : window.finds)
    finds.push_back({{"text", validUtf8(find.text)},
                     {"forward", find.options.forward},
                     {"caseSensitive", find.options.caseSensitive},
                     {"wrap", find.options.wrap}});
  out["finds"] = finds;
  out["mediaStyle"] = optionalText(window.mediaStyle);
  out["printsBackgrounds"] = window.printsBackgrounds;
  return out;
}

}  // namespace

// Gives none both when the name argument is missing or no text and when the table has no such
// name; handle answers both cases with "no such window".
std::optional<platform::WebViewId> WebViewDriverCommands::window(
    const std::vector<DriverArgument>& arguments) const {
  auto name = textArgument(arguments, 0);
  if (!name) return std::nullopt;
  return delegate_.webViewWindows().getWebViewWithURL(*name);
}

std::optional<Json> WebViewDriverCommands::handle(const std::string& command,
                                                  const std::vector<DriverArgument>& arguments) {
  // A new command must be added to this list as well as to a branch below, or it is reported as
  // not belonging here. The list also lets the last branch of the chain stand for window-resize
  // without testing its name.
  static const char* kCommands[] = {
      "page-call", "page-navigate", "page-resource", "page-loaded",   "page-text",
      "page-size", "page-results",  "window-move",   "window-resize", "window-close"};
  bool known = false;
  for (const char* name : kCommands) known = known || command == name;
  if (!known) return std::nullopt;
  const Json ok{{"ok", true}};

  // This has to come before the window lookup, because its first argument is an object of texts
  // and not a window name.
  if (command == "page-results") {
    if (arguments.empty() || !arguments[0].json || !arguments[0].json->is_object())
      return failure("page-results needs one JSON object of texts");
    std::map<std::string, std::string> results;
    // Entries whose value is not a string are skipped without an error; the others are still
    // taken.
    for (auto it = arguments[0].json->begin(); it != arguments[0].json->end(); ++it)
      if (it.value().is_string()) results[it.key()] = it.value().get<std::string>();
    webViews_.setJavaScriptResults(std::move(results));
    return ok;
  }

  std::optional<platform::WebViewId> id = window(arguments);
  if (!id) return failure("no such window");

  if (command == "page-call") {
    auto handler = textArgument(arguments, 1);
    if (!handler) return failure("page-call needs a window name and a handler name");
    // A missing third argument is passed as an empty text, which differs from an empty JSON
    // string: that one arrives as two quote characters.
    std::string value = arguments.size() > 2 ? valueJsonArgument(arguments[2]) : std::string();
    std::optional<std::string> answer = webViews_.pageCall(*id, *handler, value);
    if (!answer) return failure("no such window");
    // Parsing is told not to throw, so an answer that is not valid JSON gives a null reply instead
    // of ending the driver.
    Json reply = Json::parse(*answer, nullptr, false);
    return Json{{"reply", reply.is_discarded() ? Json(nullptr) : reply}};
  }
  if (command == "page-navigate" || command == "page-resource") {
    auto url = textArgument(arguments, 1);
    if (!url) return failure(command + " needs a window name and a URL");
    if (command == "page-resource") {
      // The result has two levels: no value means the window is unknown, while the value inside
      // tells a sent request from a cancelled one. Testing only the outer level would report a
      // cancelled request as sent.
      auto sent = webViews_.requestResource(*id, *url);
      if (!sent) return failure("no such window");
      return Json{{"reply", *sent ? "sent" : "cancelled"}};
    }
    auto decision = webViews_.navigate(*id, *url);
    if (!decision) return failure("no such window");
    const char* verdict = *decision == platform::NavigationDecision::Load     ? "loaded"
                          : *decision == platform::NavigationDecision::Refuse ? "refused"
                                                                              : "taken";
    return Json{{"reply", verdict}};
  }
  if (command == "page-loaded") return webViews_.finishLoad(*id) ? ok : failure("no such window");
  if (command == "page-text") {
    auto text = textArgument(arguments, 1);
    if (!text) return failure("page-text needs a window name and a text");
    webViews_.setPageText(*id, *text);
    return ok;
  }
  if (command == "window-close") return webViews_.userClose(*id) ? ok : failure("no such window");

  // Only page-size, window-move and window-resize get this far, and they share the form of a
  // window name and two numbers. A move may go to negative coordinates such as -20, but both sizes
  // refuse them.
  auto first = numberArgument(arguments, 1);
  auto second = numberArgument(arguments, 2);
  if (!first || !second) return failure(command + " needs a window name and two numbers");
  if (command == "page-size") {
    if (*first < 0 || *second < 0) return failure("a page size is not negative");
    webViews_.setDocumentSize(*id, {*first, *second});
  } else if (command == "window-move") {
    webViews_.userMove(*id, {*first, *second});
  } else {
    if (*first < 0 || *second < 0) return failure("a window size is not negative");
    webViews_.userResize(*id, {*first, *second});
  }
  return ok;
}

void WebViewDriverCommands::addState(Json& state) const {
  Json windows = Json::array();
  const WebViewWindows& table = delegate_.webViewWindows();
  // The output follows the simulation's order of windows. A window whose id is not in the table
  // has no name to report and is left out.
  for (const auto& window : webViews_.windows()) {
    const WebViewWindows::Window* entry = nullptr;
    for (const auto& candidate : table.nameToWindowDic())
      if (candidate.id == window.id) entry = &candidate;
    if (!entry) continue;
    Json out = windowJson(window, *entry, webViews_.contentHeight(window.id));
    // Replaces the placeholder false from windowJson, which has no access to the simulation and so
    // cannot tell which window is key.
    out["key"] = webViews_.isKeyWindow(window.id);
    windows.push_back(std::move(out));
  }
  state["windows"] = windows;
  state["navigationActionResults"] =
      jsonFromScriptValue(ScriptValue(delegate_.navigationActionResultDic));
  state["webCacheClears"] = webViews_.cacheClears();
}

}  // namespace tarvel
