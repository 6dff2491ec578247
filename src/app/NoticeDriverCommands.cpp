/*
 * Turns driver commands into calls on the applet's delegate and the simulated notice centre, and
 * turns what comes back into JSON. handle() checks the arguments first and calls the delegate or
 * the centre only when they fit; a refusal is an answer with an "error" key. Besides these
 * answers, listeners set in the constructor write event lines whenever the simulated services
 * report something. addState() reads the current notices, names and sounds without changing them.
 * Shown notices and delivery events share one JSON form, so a reader can match them by id.
 */
#include "app/NoticeDriverCommands.h"

#include "commands/notices/Notices.h"
#include "commands/notices/Sounds.h"
#include "menus/MenuJson.h"

namespace tarvel {

namespace {

// The doubled braces make a JSON object with one key, as the inner pair starts with a string.
Json failure(const std::string& why) {
  return Json{{"error", why}};
}

// No text becomes null while an empty text stays "", so a reader can tell the two apart.
Json optionalText(const std::optional<std::string>& text) {
  return text ? Json(validUtf8(*text)) : Json(nullptr);
}

// TEXT arguments: a JSON string, or one bare word.
std::optional<std::string> textArgument(const std::vector<DriverArgument>& arguments) {
  // No argument and two or more arguments are refused alike, so words with spaces between them
  // must come as one JSON string.
  if (arguments.size() != 1) return std::nullopt;
  const DriverArgument& argument = arguments[0];
  if (argument.json) {
    // A number, list or object is refused and not converted to text.
    if (!argument.json->is_string()) return std::nullopt;
    return argument.json->get<std::string>();
  }
  return argument.word;
}

// [paths]: the texts of a JSON array; other items are dropped.
std::optional<std::vector<std::string>> pathsOf(const Json& list) {
  // The empty optional means "not a list". An empty list gives an empty vector instead, which
  // callers accept. For example, ["/a", 3, "/b"] gives /a and /b, and [3] gives no paths but no
  // error either.
  if (!list.is_array()) return std::nullopt;
  std::vector<std::string> paths;
  for (const auto& item : list)
    if (item.is_string()) paths.push_back(item.get<std::string>());
  return paths;
}

// A bare word is refused even for a single path: it has to be written as a list of one.
std::optional<std::vector<std::string>> pathsArgument(
    const std::vector<DriverArgument>& arguments) {
  if (arguments.size() != 1 || !arguments[0].json) return std::nullopt;
  return pathsOf(*arguments[0].json);
}

}  // namespace

Json noticeJson(const platform::SimNoticeCenter::Shown& shown) {
  Json out = Json::object();
  out["id"] = shown.id;
  // The flag decides which of the two members is read. Both forms share the keys id, service,
  // title and record; the others differ, so a reader should look at "service" first.
  if (!shown.growl) {
    const platform::UserNotification& notice = shown.center;
    out["service"] = "center";
    out["title"] = optionalText(notice.title);
    out["subtitle"] = optionalText(notice.subtitle);
    out["body"] = optionalText(notice.informativeText);
    out["actionButton"] = optionalText(notice.actionButtonTitle);
    out["otherButton"] = optionalText(notice.otherButtonTitle);
    out["sound"] = optionalText(notice.soundName);
    out["record"] = jsonFromScriptValue(ScriptValue(notice.userInfo));
    return out;
  }
  const platform::GrowlNotification& notice = shown.growlNotice;
  out["service"] = "growl";
  out["title"] = validUtf8(notice.title);
  out["description"] = validUtf8(notice.description);
  out["notificationName"] = validUtf8(notice.notificationName);
  out["sticky"] = notice.sticky;
  out["identifier"] = optionalText(notice.identifier);
  // Null means that the notice names no picture source; a source other than Image is written as
  // "icon".
  if (!notice.pictureSource)
    out["picture"] = nullptr;
  else
    out["picture"] =
        *notice.pictureSource == platform::NoticePictureSource::Image ? "image" : "icon";
  out["record"] = jsonFromScriptValue(ScriptValue(notice.clickContext));
  return out;
}

// The three listeners capture this object, so it must stay at its address and outlive the last
// event of the simulated services. They call the member writeEvent_, because the parameter has
// been moved from by the time the body runs.
NoticeDriverCommands::NoticeDriverCommands(KestraneAppDelegate& delegate,
                                           platform::SimNotices& simulated,
                                           std::function<void(const Json&)> writeEvent)
    : delegate_(delegate), simulated_(simulated), writeEvent_(std::move(writeEvent)) {
  simulated_.center.setDeliveryListener([this](const platform::SimNoticeCenter::Shown& shown) {
    writeEvent_(Json{{"notice", noticeJson(shown)}});
  });
  simulated_.actions.setActionListener(
      [this](const std::string& action, const std::string& target) {
        writeEvent_(Json{{"clickAction", {{"action", action}, {"target", validUtf8(target)}}}});
      });
  simulated_.sounds.setEventListener([this](const platform::Sound& sound, const char* action) {
    writeEvent_(Json{
        {"sound", {{"name", validUtf8(sound.name())}, {"id", sound.id()}, {"action", action}}}});
  });
}

// An empty result is kept for command names that match nothing here; wrong arguments to a known
// command still give an answer.
std::optional<Json> NoticeDriverCommands::handle(const std::string& command,
                                                 const std::vector<DriverArgument>& arguments) {
  if (command == "click-notice") return clickNotice(arguments);
  if (command == "open-files") {
    auto paths = pathsArgument(arguments);
    if (!paths) return failure("open-files needs a list of paths");
    delegate_.application_openFiles(*paths);
    return Json{{"ok", true}};
  }
  if (command == "open-url") {
    auto url = textArgument(arguments);
    if (!url) return failure("open-url needs one URL");
    delegate_.handleAppleEvent_getURL(*url);
    return Json{{"ok", true}};
  }
  // Starts with no content. The three short commands fill one field each, while "service" can fill
  // several before the same call to service().
  ServicePasteboard pasteboard;
  if (command == "service-text") {
    // The condition stores the text and tests that there is one, not that it has characters, so an
    // empty JSON string goes through.
    if (!(pasteboard.text = textArgument(arguments))) return failure("service-text needs one text");
    return service(pasteboard);
  }
  if (command == "service-url") {
    if (!(pasteboard.url = textArgument(arguments))) return failure("service-url needs one URL");
    return service(pasteboard);
  }
  if (command == "service-files") {
    if (!(pasteboard.fileNames = pathsArgument(arguments)))
      return failure("service-files needs a list of paths");
    return service(pasteboard);
  }
  if (command == "service") {
    if (arguments.size() != 1 || !arguments[0].json || !arguments[0].json->is_object())
      return failure("service needs one object with \"files\", \"text\" or \"url\"");
    // Keys other than the three below are ignored, and {} passes on a pasteboard with nothing set.
    // A key that is present must have the right kind: "text": null is an error, not the same as
    // leaving it out. The first wrong entry ends the command before the delegate is called.
    const Json& types = *arguments[0].json;
    if (auto it = types.find("files"); it != types.end()) {
      if (!(pasteboard.fileNames = pathsOf(*it))) return failure("\"files\" is a list of paths");
    }
    if (auto it = types.find("text"); it != types.end()) {
      if (!it->is_string()) return failure("\"text\" is a string");
      pasteboard.text = it->get<std::string>();
    }
    if (auto it = types.find("url"); it != types.end()) {
      if (!it->is_string()) return failure("\"url\" is a string");
      pasteboard.url = it->get<std::string>();
    }
    return service(pasteboard);
  }
  return std::nullopt;
}

// The answer is ok whether or not the delegate gives a text back; "replacement" is null when it
// gives none.
Json NoticeDriverCommands::service(const ServicePasteboard& pasteboard) {
  std::optional<std::string> replacement = delegate_.doService(pasteboard);
  return Json{{"ok", true}, {"replacement", optionalText(replacement)}};
}

Json NoticeDriverCommands::clickNotice(const std::vector<DriverArgument>& arguments) {
  using Click = platform::SimNoticeCenter::Click;
  using Outcome = platform::SimNoticeCenter::ClickOutcome;
  // The id must be a JSON integer: 3 is accepted, 3.0 and a bare word are not. A second argument
  // is optional and its absence means the default click.
  if (arguments.empty() || arguments.size() > 2 || !arguments[0].json ||
      !arguments[0].json->is_number_integer())
    return failure("click-notice needs a notice id and default, action or close");
  std::int64_t id = arguments[0].json->get<std::int64_t>();
  Click click = Click::Default;
  if (arguments.size() == 2) {
    // A JSON value as the second argument becomes an empty word, which matches no choice, so close
    // works but "close" in quotes is refused. The conditional yields a temporary string, which the
    // const reference keeps alive to the end of the block.
    const std::string& word = arguments[1].json ? std::string() : arguments[1].word;
    if (word == "default")
      click = Click::Default;
    else if (word == "action")
      click = Click::Action;
    else if (word == "close")
      click = Click::Close;
    else
      return failure("click-notice takes default, action or close");
  }
  // Zero and negative ids get the same answer as an unknown one and never reach the cast below.
  if (id <= 0) return failure("no notice " + std::to_string(id));
  switch (simulated_.center.click(static_cast<platform::NoticeId>(id), click)) {
    case Outcome::Done:
      return Json{{"ok", true}};
    case Outcome::NoActionButton:
      return failure("notice " + std::to_string(id) + " has no action button");
    case Outcome::NoSuchNotice:
      // Leaves the switch for the shared "no notice" answer below.
      break;
  }
  return failure("no notice " + std::to_string(id));
}

void NoticeDriverCommands::addState(Json& state) const {
  Json notices = Json::array();
  for (const auto& shown : simulated_.center.shown()) notices.push_back(noticeJson(shown));
  state["notices"] = notices;
  const auto& names = delegate_.notices().growlNotifiNameArray();
  // Null says that there is no list of names, [] that the list is empty.
  if (!names) {
    state["growlNotificationNames"] = nullptr;
  } else {
    Json list = Json::array();
    for (const auto& name : *names) list.push_back(validUtf8(name));
    state["growlNotificationNames"] = list;
  }
  Json sounds = Json::object();
  // Json keeps insertion order, so the sounds appear in the order of the delegate's own table.
  // Each entry is expected to hold a sound, as it is dereferenced directly.
  for (const auto& [name, entry] : delegate_.sounds().nameToSoundDicDic()) {
    const platform::Sound& sound = *entry.sound;
    sounds[validUtf8(name)] = Json{{"id", sound.id()},
                                   {"path", validUtf8(sound.path())},
                                   {"playing", sound.isPlaying()},
                                   {"paused", sound.isPaused()},
                                   {"loops", sound.loops()},
                                   {"volume", sound.volume()},
                                   {"position", sound.currentTime()}};
  }
  state["sounds"] = sounds;
  state["serviceReplaceString"] = optionalText(delegate_.serviceReplaceString);
}

}  // namespace tarvel
