#pragma once

#include <functional>
#include <string>
#include <vector>

#include "values/ScriptValue.h"

namespace tarvel {

// The host's settings that menu builds read (the standard items wanted and for which
// menu types; an empty type list means every type) and the context-menu position words
// that menu lines set. The host owns them and control records change them.
struct MenuSettings {
  bool isAddQuitMenuItem = false;
  bool isAddLaunchAutomaticallyOnLoginMenuItem = false;
  bool isAddVersionMenuItem = false;
  std::vector<std::string> addQuitMenuItemMenuTypeArray;
  std::vector<std::string> addLaunchAutomaticallyOnLoginMenuItemMenuTypeArray;
  std::vector<std::string> addVersionMenuItemTypeArray;
  std::string contextMenuX;
  std::string contextMenuY;
};

// How menus reach the host. runHandler gets the full handler name ("do" + event name);
// releaseContextMenuWindow, when set, lets go of the context menu's invisible window.
struct MenuEvents {
  std::function<bool(const std::string& event)> isDoEvent;
  std::function<void(const std::string& handler, const ScriptList& args)> runHandler;
  std::function<void()> quit;
  std::function<void()> releaseContextMenuWindow;
};

}  // namespace tarvel
