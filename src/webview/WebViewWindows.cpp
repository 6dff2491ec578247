// Window records: creating, changing and deleting web-view windows, their geometry and
// their events.
#include "webview/WebViewWindows.h"

#include "commands/text/PathOperations.h"
#include "core/ControlRecordEntries.h"
#include "values/NumberReading.h"
#include "values/RecordHelpers.h"
#include "webview/PageUrls.h"
#include "webview/WindowRecordReading.h"

namespace tarvel {

using namespace control;
using platform::WebPreference;
using platform::WindowFlag;

namespace {
// Where a new window waits, far off screen, until its geometry is applied.
constexpr platform::Rect kNewWindowContentRect{-15000, -15000, 640, 480};
}  // namespace

// The run loop and web views given to setUp must still exist here, since both are called through
// plain pointers. Timers are cancelled before the windows are destroyed.
WebViewWindows::~WebViewWindows() {
  if (c_.runLoop)
    for (auto id : timers_) c_.runLoop->cancelTimer(id);
  if (c_.webViews)
    for (const auto& window : windows_) c_.webViews->destroyWindow(window.id);
}

// The callbacks capture this object's address, so it must outlive their use by the platform.
// Without web views the frame store is still connected, but no callback is set.
void WebViewWindows::setUp(Collaborators collaborators) {
  c_ = std::move(collaborators);
  frames_ = WindowFrameStore(c_.userDefaults);
  if (!c_.webViews) return;
  platform::WebViewCallbacks callbacks;
  callbacks.runHandler = [this](WebViewId id, const std::string& name, const std::string& value) {
    return runHandler(id, name, value);
  };
  callbacks.pageCallReturned = [this](WebViewId id) { pageCallReturned(id); };
  callbacks.decideNavigation = [this](WebViewId id, const std::string& url) {
    return decidePolicyForNavigationAction(id, url);
  };
  callbacks.sendResource = [this](WebViewId id, const std::string& url) {
    return willSendRequest(id, url);
  };
  callbacks.mainFrameLoaded = [this](WebViewId id) { didFinishLoadForFrame(id); };
  callbacks.windowWillClose = [this](WebViewId id) { windowWillClose(id); };
  callbacks.windowDidMove = [this](WebViewId id) { windowDidMove(id); };
  callbacks.windowDidResize = [this](WebViewId id) { windowDidResize(id); };
  c_.webViews->setCallbacks(std::move(callbacks));
}

// The pointer leads into windows_, so adding or erasing a window can invalidate it. Look the
// window up again after a call that may run a script handler.
const WebViewWindows::Window* WebViewWindows::windowWithId(WebViewId id) const {
  for (const auto& window : windows_)
    if (window.id == id) return &window;
  return nullptr;
}

WebViewWindows::Window* WebViewWindows::windowNamed(const std::string& name) {
  for (auto& window : windows_)
    if (window.name == name) return &window;
  return nullptr;
}

std::optional<platform::WebViewId> WebViewWindows::getWebViewWithURL(
    const std::string& name) const {
  for (const auto& window : windows_)
    if (window.name == name) return window.id;
  return std::nullopt;
}

// An existing name gives its window back unchanged. A new one is listed only after the platform
// has returned a usable id, so a failed creation leaves no entry behind.
std::optional<platform::WebViewId> WebViewWindows::webViewWindowWithDictionary(
    const ScriptRecord& record) {
  const std::string* name = textEntry(record, "name");
  if (!name || name->empty() || !c_.webViews) return std::nullopt;
  if (Window* window = windowNamed(*name)) return window->id;
  WebViewId id = c_.webViews->createWindow(kNewWindowContentRect);
  // A platform that cannot make windows (its web engine is missing) gives none.
  if (id == 0) return std::nullopt;
  windows_.push_back({*name, id, std::nullopt});
  return id;
}

void WebViewWindows::clearWebViewCache() {
  if (c_.webViews) c_.webViews->clearCache();
}

std::vector<WindowFacts> WebViewWindows::windowFacts() const {
  std::vector<WindowFacts> facts;
  if (!c_.webViews) return facts;
  facts.reserve(windows_.size());
  for (const auto& window : windows_)
    facts.push_back({window.name, c_.webViews->frame(window.id),
                     c_.webViews->isMainWindow(window.id), c_.webViews->isKeyWindow(window.id)});
  return facts;
}

// The first screen is the reference for turning distances from the top into bottom-left
// coordinates; without screens the height is 0.
double WebViewWindows::mainScreenHeight() const {
  if (!c_.screens) return 0;
  auto screens = c_.screens->screens();
  return screens.empty() ? 0 : screens.front().frame.height;
}

// The keys are lower-cased once here, and the helpers below look entries up by their lower-case
// names. A true "delete" ends the work, so the other entries of such a record have no effect.
void WebViewWindows::handleWebViewWithDictionary(const ScriptRecord& given) {
  if (!c_.webViews) return;
  const ScriptRecord record = lowercaseKeyDictionary(given);
  const std::string* nameEntry = textEntry(record, "name");
  if (!nameEntry || nameEntry->empty()) return;
  const std::string name = *nameEntry;
  if (auto remove = flagEntry(record, "delete"); remove && *remove) {
    deleteWindow(name);
    return;
  }
  // This must be asked before the next call, which adds the name to the list and would make every
  // window look old.
  const bool isNew = windowNamed(name) == nullptr;
  std::optional<WebViewId> id = webViewWindowWithDictionary(record);
  if (!id) return;
  // A new window is hidden until the record's "visible" or "activate" shows it, so its setup is
  // not seen.
  if (isNew) c_.webViews->orderOut(*id);
  applyRecord(*windowNamed(name), record, isNew);
}

// Names are unique in the list, because creation looks for the name first, so the search can stop
// at the first match.
void WebViewWindows::deleteWindow(const std::string& name) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->name != name) continue;
    const WebViewId id = it->id;
    windows_.erase(it);
    // Work waiting for the page's answer goes with the window; the page keeps its call.
    afterCall_.erase(id);
    // The entry is already gone at this point, so a close callback arriving during the destruction
    // finds no window and raises no event.
    c_.webViews->destroyWindow(id);
    return;
  }
}

// Applies the entries in a fixed order: style, level and switches, then geometry, then content and
// scripts, and visibility last. Style must precede geometry, which measures the title bar from the
// styled window. Entries left out keep an existing window's settings, while a new window gets some
// defaults.
void WebViewWindows::applyRecord(Window& window, const ScriptRecord& record, bool isNew) {
  platform::WebViews& views = *c_.webViews;
  const WebViewId id = window.id;
  // The id and name are copied because the window reference may dangle once a handler has changed
  // the list.
  const std::string name = window.name;
  auto alive = [this, id] { return windowWithId(id) != nullptr; };

  const ScriptValue* styles = record.find("stylelist");
  if (styles && styles->isList())
    views.setStyleMask(id, styleMaskWithArray(&styles->list()));
  else if (isNew)
    views.setStyleMask(id, kDefaultStyle);

  bool levelSet = false;
  if (const ScriptValue* level = record.find("level")) {
    if (level->isText()) {
      if (auto byWord = levelForWord(lowercaseText(level->text()))) {
        // "levelplus" counts only beside a level word: "floating" with 2 gives kFloating + 2. A
        // numeric level ignores it.
        views.setLevel(id, saturatedAdd(*byWord, integerEntry(record, "levelplus").value_or(0)));
        levelSet = true;
      }
    } else if (level->isNumber() || level->isBoolean()) {
      views.setLevel(id, *readInteger(*level));
      levelSet = true;
    }
  }
  // A "level" entry that cannot be used still blocks the default, so the new window keeps the
  // level the platform gave it.
  if (!levelSet && isNew && !record.contains("level")) views.setLevel(id, windowLevel::kStatus);

  // The second key is read only when the first is absent; an unreadable value under the first key
  // does not fall back to it.
  auto flagOf = [&record](const char* key, const char* otherKey = nullptr) {
    std::optional<bool> flag = flagEntry(record, key);
    if (!flag && otherKey && !record.contains(key)) flag = flagEntry(record, otherKey);
    return flag;
  };
  if (auto on = flagOf("hasshadow", "shadow")) views.setFlag(id, WindowFlag::HasShadow, *on);
  std::optional<double> alpha = realEntry(record, "alpha");
  if (!alpha && !record.contains("alpha")) alpha = realEntry(record, "alphavalue");
  if (alpha) {
    const float value = static_cast<float>(*alpha);
    views.setAlphaValue(id, value);
    // A translucent window cannot stay opaque. An "opaque" entry is applied further down and so
    // has the last word.
    if (value != 1.0f) views.setFlag(id, WindowFlag::Opaque, false);
  }
  static const std::pair<const char*, WebPreference> kPreferences[] = {
      {"loadsimagesautomatically", WebPreference::LoadsImagesAutomatically},
      {"pluginsenabled", WebPreference::PlugInsEnabled},
      {"javaenabled", WebPreference::JavaEnabled},
      {"allowsanimatedimages", WebPreference::AllowsAnimatedImages},
      {"allowsanimatedimagelooping", WebPreference::AllowsAnimatedImageLooping}};
  for (const auto& [key, preference] : kPreferences)
    if (auto on = flagOf(key)) views.setPreference(id, preference, *on);

  // Switches, with the value a new window gets when the record leaves them out.
  struct Switch {
    const char* key;
    WindowFlag flag;
    // Empty means that a new window keeps the platform's setting when the record is silent.
    std::optional<bool> forNewWindow;
  };
  static const Switch kSwitches[] = {
      {"ignoresmouseevents", WindowFlag::IgnoresMouseEvents, std::nullopt},
      {"hidesondeactivate", WindowFlag::HidesOnDeactivate, false},
      {"canhide", WindowFlag::CanHide, false},
      {"opaque", WindowFlag::Opaque, std::nullopt}};
  for (const auto& entry : kSwitches) {
    if (auto on = flagOf(entry.key))
      views.setFlag(id, entry.flag, *on);
    else if (isNew && entry.forNewWindow)
      views.setFlag(id, entry.flag, *entry.forNewWindow);
  }
  if (auto on = flagOf("drawsbackground")) views.setDrawsBackground(id, *on);
  if (auto on = flagOf("shouldclosewithwindow"))
    views.setFlag(id, WindowFlag::ShouldCloseWithWindow, *on);
  else if (isNew)
    views.setFlag(id, WindowFlag::ShouldCloseWithWindow, false);
  if (auto on = flagOf("allowsscrolling")) views.setFlag(id, WindowFlag::AllowsScrolling, *on);

  applyGeometry(window, record, isNew);
  // A handler run by the frame change may have deleted the window.
  if (!alive()) return;

  if (const std::string* title = textEntry(record, "title")) views.setTitle(id, *title);
  if (const std::string* path = textEntry(record, "representedfilename"))
    views.setRepresentedFilename(id, *path);
  // A text that is no URL is passed on as none, whereas a record without this entry leaves the
  // setting alone.
  if (const std::string* url = textEntry(record, "representedurl"))
    views.setRepresentedURL(
        id, isWellFormedURL(*url) ? std::optional<std::string>(*url) : std::nullopt);
  applyLoading(id, record);

  // Scripts, delays and handler suffixes are kept by window name, not by id, and deleteWindow does
  // not clear them.
  if (const std::string* script = textEntry(record, "onloadjavascript"))
    nameToJavaScriptDic[name] = *script;
  if (const ScriptValue* delay = record.find("onloadjavascriptdelay"))
    if (readReal(*delay)) nameToJavaScriptDelayDic[name] = *delay;
  if (const std::string* suffix = textEntry(record, "javascripthandler"))
    nameToJavaScriptHandlerDic[name] = *suffix;
  if (const std::string* script = textEntry(record, "javascript")) {
    // The work may run after this record is gone, so the lambda holds its own copies of the script
    // and name.
    const std::string js = *script;
    whenNotBusy(id, [this, id, name, js] { runJavaScriptNow(id, name, js); });
    if (!alive()) return;
  }

  if (auto visible = flagEntry(record, "visible")) {
    if (*visible)
      views.orderFront(id);
    else
      views.orderOut(id);
  }
  // This comes after "visible", so a true "activate" shows the window even when "visible" is
  // false. A false one does nothing.
  if (auto activate = flagEntry(record, "activate"); activate && *activate) {
    views.makeKeyAndOrderFront(id);
    views.activateIgnoringOtherApps();
    views.makeKeyAndOrderFront(id);
  }
}

// Works in two steps: a saved frame is restored first, then the record's own sizes and positions
// are laid over it.
void WebViewWindows::applyGeometry(Window& window, const ScriptRecord& record, bool isNew) {
  platform::WebViews& views = *c_.webViews;
  const WebViewId id = window.id;
  bool restored = false;
  std::optional<platform::Rect> saved;
  // With automatic naming on, the window's name serves for both reading and saving, and the
  // record's two frame name entries are ignored.
  if (autoFrameAutosaveNameAndFrameUsingNameByWindowName)
    saved = frames_.savedFrame(window.name);
  else if (const std::string* name = textEntry(record, "frameusingname"))
    saved = frames_.savedFrame(*name);
  if (saved) {
    views.setFrame(id, *saved);
    restored = true;
    // Setting the frame can report a move or resize, whose handler may delete this very window.
    if (!windowWithId(id)) return;
  }
  // Looked up afresh, since such a handler may also have created or deleted other windows and so
  // moved the elements of windows_.
  Window& current = *const_cast<Window*>(windowWithId(id));
  if (autoFrameAutosaveNameAndFrameUsingNameByWindowName)
    current.frameAutosaveName = current.name;
  else if (const std::string* name = textEntry(record, "frameautosavename"))
    current.frameAutosaveName = *name;

  FrameInputs inputs;
  // Read after the restore, so whatever the record leaves out keeps its restored value.
  inputs.current = views.frame(id);
  inputs.cursor = c_.input ? c_.input->cursorLocation() : platform::Point{};
  inputs.menuBarScreenHeight = mainScreenHeight();
  // The frame includes the title bar and the content does not: a frame 502 high with content 480
  // high gives 22.
  inputs.titleBarHeight = inputs.current.height - views.contentHeight(id);
  inputs.isNew = isNew;
  inputs.restored = restored;
  const platform::Rect target = frameForRecord(record, inputs);
  const platform::Rect& now = inputs.current;
  // An unchanged frame is not set again, which avoids needless move and resize events.
  if (target.x != now.x || target.y != now.y || target.width != now.width ||
      target.height != now.height)
    views.setFrame(id, target);
  // Saving also happens without a change, so a newly given autosave name gets its first entry. If
  // a handler has deleted the window, the call finds nothing and returns.
  saveFrameIfAutosaved(id);
}

// A usable "url" wins over "html". If its text names no URL, the HTML is loaded instead, with
// "baseurl" dropped when malformed.
void WebViewWindows::applyLoading(WebViewId id, const ScriptRecord& record) {
  std::optional<std::string> url;
  if (const std::string* text = textEntry(record, "url"))
    url = urlForRecordText(*text, homeDirectory());
  if (url) {
    c_.webViews->loadURL(id, *url);
    return;
  }
  if (const std::string* html = textEntry(record, "html")) {
    std::optional<std::string> base;
    if (const std::string* text = textEntry(record, "baseurl"))
      if (isWellFormedURL(*text)) base = *text;
    c_.webViews->loadHTML(id, *html, base);
  }
}

void WebViewWindows::saveFrameIfAutosaved(WebViewId id) {
  const Window* window = windowWithId(id);
  if (!window || !window->frameAutosaveName) return;
  frames_.saveFrame(*window->frameAutosaveName, c_.webViews->frame(id));
}

// Runs the script handler named "do" plus the event, such as "dowindowdidmove", with the window's
// name as its argument. Nothing runs unless isDoEvent accepts the event and the window is still
// listed.
void WebViewWindows::raiseWindowEvent(const char* event, WebViewId id) {
  if (!c_.isDoEvent || !c_.isDoEvent(event)) return;
  const Window* window = windowWithId(id);
  if (!window) return;
  // Copied because the handler may delete the window while it runs.
  const std::string name = window->name;
  c_.runHandler(std::string("do") + event, {ScriptValue(name)});
}

// The window keeps its entry here, so the handler can still refer to it by name.
void WebViewWindows::windowWillClose(WebViewId id) {
  raiseWindowEvent("windowwillclose", id);
}

void WebViewWindows::windowDidMove(WebViewId id) {
  // Saved before the event, because the handler may delete the window and its frame could then no
  // longer be read.
  saveFrameIfAutosaved(id);
  raiseWindowEvent("windowdidmove", id);
}

void WebViewWindows::windowDidResize(WebViewId id) {
  saveFrameIfAutosaved(id);
  raiseWindowEvent("windowdidresize", id);
}

}  // namespace tarvel
