#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/InputState.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"
#include "values/ScriptValue.h"

namespace tarvel {

// Facts of the applet bundle that the host record reports once.
struct BundleFacts {
  std::string bundlePath;
  std::string resourcePath;  // bundle path + "/Contents/Resources"
  std::string mainScriptPath;
  ScriptRecord infoDictionary;  // Contents/Info.plist, empty when there is none
};

// One web-view window as the host record describes it (frame in bottom-left coordinates).
struct WindowFacts {
  std::string name;
  platform::Rect frame;
  bool isMain = false;
  bool isKey = false;

  bool operator==(const WindowFacts& other) const {
    return name == other.name && frame.x == other.frame.x && frame.y == other.frame.y &&
           frame.width == other.frame.width && frame.height == other.frame.height &&
           isMain == other.isMain && isKey == other.isKey;
  }
};

// Everything an application record is built from; equal inputs give equal records.
struct ApplicationRecordInputs {
  std::optional<platform::RunningApplication> application;
  std::int32_t cursorX = 0;
  std::int32_t cursorY = 0;
  std::uint64_t modifierFlags = 0;
  std::uint32_t keysAndButtons = 0;
  std::uint64_t screensVersion = 0;

  bool operator==(const ApplicationRecordInputs&) const = default;
};

// The application records and the host record handed to every handler, the screen list
// and the current modifier list.
class ApplicationInfo {
 public:
  ApplicationInfo(const platform::Screens& screens, const platform::InputState& input,
                  const platform::Workspace& workspace, const platform::Machine& machine);

  // The record of one running application (or, with none, only the pointer, screen and
  // modifier entries).
  ScriptRecord runAppDicWithNSRunningApplication(
      const std::optional<platform::RunningApplication>& application) const;
  // Rebuilds `screens` and `allScreenDicArray` from the platform's screen list.
  void didChangeScreenParameters();
  ScriptList getModsArray() const;
  // The inputs of the active application's record at this moment.
  ApplicationRecordInputs activeApplicationRecordInputs() const;

  // The first running application that reports itself active.
  std::optional<platform::RunningApplication> activeApplication() const;
  std::vector<platform::RunningApplication> runningApplicationsWithNameOrBundleIdentifier(
      const std::string& text) const;
  std::vector<platform::RunningApplication> runningApplicationsWithName(
      const std::string& text) const;

  // The host record: created once from this application's record, refreshed before use.
  void createCurrentAppInfoDic();
  void setValueTocurrentAppInfoDic(const std::vector<WindowFacts>& windows,
                                   const BundleFacts& bundle);
  const ScriptRecord& currentAppInfoDic() const { return currentAppInfoDic_; }
  // Changes whenever a refresh changed the host record.
  std::uint64_t currentAppInfoVersion() const { return currentAppInfoVersion_; }

  const std::vector<platform::Screen>& screens() const { return screens_; }
  const ScriptList& allScreenDicArray() const { return allScreenDicArray_; }

 private:
  const platform::Screens& platformScreens_;
  const platform::InputState& input_;
  const platform::Workspace& workspace_;
  const platform::Machine& machine_;
  std::vector<platform::Screen> screens_;
  ScriptList allScreenDicArray_;
  // Sets an entry of the host record, counting a new version when its value changes.
  void setHostEntry(const char* key, ScriptValue value);

  ScriptRecord currentAppInfoDic_;
  std::uint64_t currentAppInfoVersion_ = 0;
  // The windows and first screen of the last refresh; the same again change nothing.
  std::optional<std::pair<std::vector<WindowFacts>, platform::Rect>> lastRefresh_;
  std::uint64_t screensVersion_ = 0;
};

// Every scheme under "CFBundleURLSchemes" of every entry of "CFBundleURLTypes", in order.
ScriptList urlSchemesOfInfoDictionary(const ScriptRecord& infoDictionary);

}  // namespace tarvel
