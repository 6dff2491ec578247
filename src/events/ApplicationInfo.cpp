/*
 * Builds the records that describe applications, screens, input state and the host itself for
 * scripts. Screen geometry is converted once per didChangeScreenParameters call and then reused,
 * while the cursor, modifiers and buttons are read afresh for each record. The host's own record
 * is created by createCurrentAppInfoDic and then filled in by setValueTocurrentAppInfoDic, which
 * skips its work when nothing relevant has changed. Version counters for the screens and the host
 * record rise with changes, so they can be compared instead of the contents.
 */
#include "events/ApplicationInfo.h"

#include <cctype>
#include <cmath>
#include <string_view>

#include "events/BundleNames.h"
#include "values/NumberReading.h"
#include "values/RecordHelpers.h"

namespace tarvel {

namespace {

// A file URL for a path, with the characters that URLs do not allow in a path escaped.
std::string fileUrl(const std::string& path, bool isFolder) {
  // Bytes are escaped one by one, so a multi-byte character becomes several escapes. A space is
  // 0x20: the high half gives 2 and the low half 0, hence %20. The unsigned loop variable keeps
  // the table index and the isalnum argument non-negative.
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    bool plain =
        std::isalnum(c) || std::string_view("/-._~!$&'()*+,;=:@").find(c) != std::string_view::npos;
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  if (isFolder && url.back() != '/') url += '/';
  return url;
}

std::int32_t truncated(double value) {
  // Infinity and NaN have no integer value, so they become 0 before the conversion.
  if (!std::isfinite(value)) return 0;
  return clampedInt32(value);
}

std::optional<ScriptValue> optionalText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return ScriptValue(*text);
}

}  // namespace

ApplicationInfo::ApplicationInfo(const platform::Screens& screens,
                                 const platform::InputState& input,
                                 const platform::Workspace& workspace,
                                 const platform::Machine& machine)
    : platformScreens_(screens), input_(input), workspace_(workspace), machine_(machine) {}

ScriptRecord ApplicationInfo::runAppDicWithNSRunningApplication(
    const std::optional<platform::RunningApplication>& application) const {
  ScriptRecord record;
  // Room for the eight application fields and the six fields on the pointer, screens and
  // modifiers.
  record.reserve(14);
  if (application) {
    std::optional<std::string> fileName, baseName;
    if (application->bundlePath) {
      fileName = bundleFileName(*application->bundlePath);
      baseName = withoutExtension(*fileName);
    }
    std::optional<std::string> localizedName = application->localizedName;
    // Without a localized name the bundle's file name without extension stands in. The "name"
    // field uses that file name even when a localized name exists.
    if (!localizedName) localizedName = baseName;
    setObjectOrNull(record, optionalText(localizedName), "localizedName");
    setObjectOrNull(record, optionalText(application->bundleIdentifier), "bundleIdentifier");
    record.set("processIdentifier", ScriptValue::int32(application->processIdentifier));
    setObjectOrNull(record, optionalText(application->bundlePath), "path");
    std::optional<ScriptValue> url;
    if (application->bundlePath) url = ScriptValue(fileUrl(*application->bundlePath, true));
    setObjectOrNull(record, url, "url");
    setObjectOrNull(record, optionalText(fileName), "fileName");
    setObjectOrNull(record, optionalText(baseName), "fileNameWithoutExtention");
    setObjectOrNull(record, optionalText(baseName), "name");
  }
  // From here on the fields do not depend on an application, so a call with none still gives a
  // usable record.
  platform::Point cursor = input_.cursorLocation();
  ScriptValue x = ScriptValue::int32(truncated(cursor.x));
  ScriptValue y = ScriptValue::int32(truncated(cursor.y));
  record.set("cursorX", x);
  record.set("cursorY", y);
  record.set("mouseX", x);
  record.set("mouseY", y);
  // This is the list from the last didChangeScreenParameters call, not a fresh query, so that
  // method has to run first and after each change of the screens.
  record.set("screenList", ScriptValue(allScreenDicArray_));
  record.set("modifierKeyList", ScriptValue(getModsArray()));
  return record;
}

void ApplicationInfo::didChangeScreenParameters() {
  // The version rises even if no screens are left, since the cached list changes then too.
  ++screensVersion_;
  screens_ = platformScreens_.screens();
  allScreenDicArray_.clear();
  if (screens_.empty()) return;
  // The first screen is the reference for turning y around, from upward to downward. With that
  // screen at y 0 and 900 high, a screen at y 900 and 1080 high gets 900 - 0 - 1980 = -1080: it
  // lies above the first one.
  const double h0 = screens_.front().frame.height;
  const double y0 = screens_.front().frame.y;
  for (const auto& screen : screens_) {
    const auto& f = screen.frame;
    const auto& v = screen.visibleFrame;
    ScriptRecord record;
    record.set("width", ScriptValue::int32(truncated(f.width)));
    record.set("height", ScriptValue::int32(truncated(f.height)));
    record.set("x", ScriptValue::int32(truncated(f.x)));
    record.set("y", ScriptValue::int32(truncated(h0 - y0 - (f.y + f.height))));
    record.set("visibleWidth", ScriptValue::int32(truncated(v.width)));
    record.set("visibleHeight", ScriptValue::int32(truncated(v.height)));
    record.set("visibleX", ScriptValue::int32(truncated(v.x)));
    // The same conversion for the visible part: at y 0 with a height of 875 on a screen 900 high,
    // it starts at 25 from the top.
    record.set("visibleY", ScriptValue::int32(truncated(h0 - y0 - (v.y + v.height))));
    allScreenDicArray_.push_back(ScriptValue(std::move(record)));
  }
}

// The order of the names is fixed by the code, not by the order in which keys were pressed.
ScriptList ApplicationInfo::getModsArray() const {
  namespace m = platform::modifier;
  const std::uint64_t flags = input_.modifierFlags();
  ScriptList names;
  if (flags & m::kControl) names.push_back("control");
  if (flags & m::kCommand) names.push_back("command");
  if (flags & m::kShift) names.push_back("shift");
  if (flags & m::kOption) names.push_back("option");
  if (flags & m::kFunction) names.push_back("fn");
  if (flags & m::kCapsLock) names.push_back("caps");
  // These two keys are asked for by key code, as their state is not taken from the modifier flags.
  if (input_.isKeyDown(platform::kKeyCodeEisu)) names.push_back("eisuu");
  if (input_.isKeyDown(platform::kKeyCodeKana)) names.push_back("kana");
  static const char* const kButtons[] = {"mouseButtonLeft", "mouseButtonRight", "mouseButtonCenter",
                                         "mouseButton4",    "mouseButton5",     "mouseButton6",
                                         "mouseButton7",    "mouseButton8"};
  // Buttons count from 0 here but from 1 in the numbered names, so button 3 is "mouseButton4".
  for (int button = 0; button < 8; ++button)
    if (input_.isButtonDown(button)) names.push_back(kButtons[button]);
  return names;
}

std::optional<platform::RunningApplication> ApplicationInfo::activeApplication() const {
  for (auto& application : workspace_.runningApplications())
    if (application.active) return application;
  return std::nullopt;
}

std::vector<platform::RunningApplication>
ApplicationInfo::runningApplicationsWithNameOrBundleIdentifier(const std::string& text) const {
  std::vector<platform::RunningApplication> found;
  for (auto& application : workspace_.runningApplications())
    if (application.bundleIdentifier && *application.bundleIdentifier == text)
      found.push_back(application);
  // An exact bundle identifier takes precedence: names are compared only when no identifier
  // matches, so the two kinds of match are never mixed.
  if (!found.empty()) return found;
  return runningApplicationsWithName(text);
}

std::vector<platform::RunningApplication> ApplicationInfo::runningApplicationsWithName(
    const std::string& text) const {
  std::vector<platform::RunningApplication> found;
  for (auto& application : workspace_.runningApplications()) {
    bool byName = application.localizedName && *application.localizedName == text;
    bool byFile =
        application.bundlePath && withoutExtension(bundleFileName(*application.bundlePath)) == text;
    // One test for both names keeps an application that matches twice from being listed twice.
    if (byName || byFile) found.push_back(application);
  }
  return found;
}

// Gathers the inputs that the active application's record is built from, without building it. The
// screens are represented by their version alone.
ApplicationRecordInputs ApplicationInfo::activeApplicationRecordInputs() const {
  ApplicationRecordInputs inputs;
  inputs.application = activeApplication();
  platform::Point cursor = input_.cursorLocation();
  inputs.cursorX = truncated(cursor.x);
  inputs.cursorY = truncated(cursor.y);
  inputs.modifierFlags = input_.modifierFlags();
  // Bits 0 to 7 hold the mouse buttons, and bits 8 and 9 the two keys. Left button and Kana
  // together give 1 + 512 = 513.
  std::uint32_t bits = 0;
  if (input_.isKeyDown(platform::kKeyCodeEisu)) bits |= 1u << 8;
  if (input_.isKeyDown(platform::kKeyCodeKana)) bits |= 1u << 9;
  for (int button = 0; button < 8; ++button)
    if (input_.isButtonDown(button)) bits |= 1u << button;
  inputs.keysAndButtons = bits;
  inputs.screensVersion = screensVersion_;
  return inputs;
}

void ApplicationInfo::createCurrentAppInfoDic() {
  currentAppInfoDic_ = runAppDicWithNSRunningApplication(workspace_.currentApplication());
  // The new record has no window or bundle entries, so the remembered state is dropped. Otherwise
  // the next refresh could see unchanged windows and return without adding them.
  lastRefresh_.reset();
  ++currentAppInfoVersion_;
}

void ApplicationInfo::setHostEntry(const char* key, ScriptValue value) {
  const ScriptValue* current = currentAppInfoDic_.find(key);
  // Same kind and equal: nothing changed (equality alone would take 1 for 1.0).
  if (current && current->kind() == value.kind() && *current == value) return;
  currentAppInfoDic_.set(key, std::move(value));
  // The version rises only after a real change, so refreshing with equal values leaves it as it
  // was.
  ++currentAppInfoVersion_;
}

void ApplicationInfo::setValueTocurrentAppInfoDic(const std::vector<WindowFacts>& windows,
                                                  const BundleFacts& bundle) {
  // The first screen's frame is part of the comparison because the y of each window is computed
  // from it: a new screen height changes the record even if no window moved.
  const platform::Rect first = screens_.empty() ? platform::Rect{} : screens_.front().frame;
  if (lastRefresh_ && lastRefresh_->first == windows && lastRefresh_->second.x == first.x &&
      lastRefresh_->second.y == first.y && lastRefresh_->second.width == first.width &&
      lastRefresh_->second.height == first.height)
    return;
  lastRefresh_.emplace(windows, first);
  // These stay missing values when no window is main or key, which also replaces the name of a
  // window that has since closed.
  ScriptValue mainWindowName = ScriptValue::missing();
  ScriptValue keyWindowName = ScriptValue::missing();
  ScriptRecord allWindows;
  ScriptList names;
  for (const auto& window : windows) {
    const auto& f = window.frame;
    ScriptRecord geometry;
    geometry.set("x", ScriptValue::int32(truncated(f.x)));
    // On a first screen at y 0 and 900 high, a window at y 100 and 300 high gets 900 - 0 - 100 -
    // 300 = 500 from the top.
    geometry.set("y", ScriptValue::int32(truncated(first.height - first.y - f.y - f.height)));
    geometry.set("width", ScriptValue::int32(truncated(f.width)));
    geometry.set("height", ScriptValue::int32(truncated(f.height)));
    geometry.set("name", ScriptValue(window.name));
    allWindows.set(window.name, ScriptValue(std::move(geometry)));
    names.push_back(ScriptValue(window.name));
    if (window.isMain) mainWindowName = ScriptValue(window.name);
    if (window.isKey) keyWindowName = ScriptValue(window.name);
  }
  setHostEntry("mainWindowName", mainWindowName);
  setHostEntry("keyWindowName", keyWindowName);
  setHostEntry("allWebViewWindowRecord", ScriptValue(std::move(allWindows)));
  setHostEntry("allWebViewWindowNameList", ScriptValue(std::move(names)));
  // The presence of scriptPath marks the remaining entries as written. They are set once per host
  // record and come back only after createCurrentAppInfoDic has replaced it.
  if (currentAppInfoDic_.contains("scriptPath")) return;
  setHostEntry("scriptPath", ScriptValue(bundle.mainScriptPath));
  setHostEntry("resourcesFolderPath", ScriptValue(bundle.resourcePath + "/"));
  setHostEntry("scriptsFolderPath",
               ScriptValue(bundle.bundlePath + "/Contents/Resources/Scripts/"));
  setHostEntry("URLSchemeList", ScriptValue(urlSchemesOfInfoDictionary(bundle.infoDictionary)));
  setHostEntry("processorCount", ScriptValue::integer(machine_.processorCount()));
  setHostEntry("physicalMemory", ScriptValue::int64(machine_.physicalMemory()));
}

// Collects the schemes of all URL types into one flat list in their given order, repeats included.
// Entries of an unexpected kind are passed over, and without any URL types the list is empty.
ScriptList urlSchemesOfInfoDictionary(const ScriptRecord& infoDictionary) {
  ScriptList schemes;
  const ScriptValue* types = infoDictionary.find("CFBundleURLTypes");
  if (!types || !types->isList()) return schemes;
  for (const auto& type : types->list()) {
    if (!type.isRecord()) continue;
    const ScriptValue* list = type.record().find("CFBundleURLSchemes");
    if (!list || !list->isList()) continue;
    for (const auto& scheme : list->list())
      if (scheme.isText()) schemes.push_back(scheme);
  }
  return schemes;
}

}  // namespace tarvel
