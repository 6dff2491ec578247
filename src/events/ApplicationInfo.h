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
  std::string resourcePath;       // bundle path + "/Contents/Resources"
  std::string mainScriptPath;
  ScriptRecord infoDictionary;    // Contents/Info.plist, empty when there is none
};

// One web-view window as the host record describes it (frame in bottom-left coordinates).
struct WindowFacts {
  std::string name;
  platform::Rect frame;
  bool isMain = false;
  bool isKey = false;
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

  const std::vector<platform::Screen>& screens() const { return screens_; }
  const ScriptList& allScreenDicArray() const { return allScreenDicArray_; }

 private:
  const platform::Screens& platformScreens_;
  const platform::InputState& input_;
  const platform::Workspace& workspace_;
  const platform::Machine& machine_;
  std::vector<platform::Screen> screens_;
  ScriptList allScreenDicArray_;
  ScriptRecord currentAppInfoDic_;
};

// Every scheme under "CFBundleURLSchemes" of every entry of "CFBundleURLTypes", in order.
ScriptList urlSchemesOfInfoDictionary(const ScriptRecord& infoDictionary);

}  // namespace tarvel
