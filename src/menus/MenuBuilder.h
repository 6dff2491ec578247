#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "menus/Menu.h"
#include "menus/MenuSettings.h"
#include "platform/LoginItems.h"
#include "values/ScriptValue.h"

namespace tarvel {

inline constexpr const char* kVersionString = "MADE BY Tarvel 0.7.0";
inline constexpr const char* kLaunchAutomaticallyOnLoginTitle = "Launch Automatically On Login";
inline constexpr const char* kQuitTitle = "Quit";

// Turns menu text lines into menus, keeps the last four built keyed by their text,
// appends the standard items and carries out the choices made in the menus.
class MenuBuilder {
 public:
  static constexpr std::int32_t kMenuCacheMaxCount = 4;

  MenuBuilder(MenuSettings& settings, MenuEvents events);

  void setEvents(MenuEvents events) { events_ = std::move(events); }
  // The login-item list and the applet it is asked about; without a list the login item
  // shows off and choosing it only toggles its check mark.
  void setLoginItems(platform::LoginItems* loginItems, platform::LoginItemApplication application);

  // The menu for the lines: from the cache, or built, cached and given the standard items
  // for the menu type. Entries that are not texts or numbers are skipped.
  std::shared_ptr<Menu> menuFromMenuRawTextArray(const ScriptList& lines,
                                                 const std::string& menuType);
  std::shared_ptr<Menu> menuFromMenuRawTextArray(const std::vector<std::string>& lines,
                                                 const std::string& menuType);
  // A new menu from the lines, built unconditionally, without standard items.
  std::shared_ptr<Menu> menuWithArray(const std::vector<std::string>& lines);
  // The cached menu for the key, moved to the front of the cache, or null.
  std::shared_ptr<Menu> findMenuFromCache(const std::string& key);

  // Carries out the action of a chosen item.
  void performAction(MenuItem& item);
  // Reports a title item's choice as "selectmenuitem" with its title and tag.
  void selectMenu(const MenuItem& item);
  // A top-level menu built here closed.
  void menuDidClose(const Menu& menu);
  // Toggles the login item's check mark and the applet's login entry with it.
  void chooseLaunchAutomaticallyOnLogin(MenuItem& item);

  bool isLaunchAutomaticallyOnLogin() const;
  void setLaunchAutomaticallyOnLogin(bool enabled);

  // The menu cache, most recently used first, and its keys in the same order.
  std::vector<std::shared_ptr<Menu>> prevMenuArray;
  std::vector<std::string> prevMenuTextArray;

 private:
  std::shared_ptr<Menu> cachedOrBuilt(std::string key, const std::vector<std::string>* lines,
                                      const ScriptList* list, const std::string& menuType);
  std::shared_ptr<Menu> moveCacheEntryToFront(std::size_t index);
  void appendStandardItems(Menu& menu, const std::string& menuType);

  MenuSettings& settings_;
  MenuEvents events_;
  platform::LoginItems* loginItems_ = nullptr;
  platform::LoginItemApplication application_;
};

}  // namespace tarvel
