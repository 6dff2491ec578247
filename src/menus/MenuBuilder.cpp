/*
 * Answers requests for menus from a small cache and acts on the choices made in them. A request
 * compares its lines with the cached keys; on a miss a MenuLineReader builds the menu, which is
 * stored at the front and then given the login, version and quit items the settings ask for.
 * prevMenuArray and prevMenuTextArray run in parallel, entry i of one belonging to entry i of the
 * other, so a change to one must be made to both. Choices and closings arrive through
 * performAction and menuDidClose, which call out through events_.
 */
#include "menus/MenuBuilder.h"

#include <algorithm>
#include <limits>

#include "menus/MenuCache.h"
#include "menus/MenuLineReader.h"

namespace tarvel {

namespace {

// An empty list admits every menu type; otherwise one entry must match the type exactly.
bool typeListAdmits(const std::vector<std::string>& types, const std::string& menuType) {
  return types.empty() || std::find(types.begin(), types.end(), menuType) != types.end();
}

// The separator goes in only when something precedes it, so an otherwise empty menu does not open
// with one.
void appendWithSeparator(Menu& menu, MenuItem item) {
  if (!menu.items().empty()) menu.addItem(MenuItem::separator());
  menu.addItem(std::move(item));
}

}  // namespace

// The settings are held by reference and read again at each build, so they must outlive the
// builder.
MenuBuilder::MenuBuilder(MenuSettings& settings, MenuEvents events)
    : settings_(settings), events_(std::move(events)) {}

void MenuBuilder::setLoginItems(platform::LoginItems* loginItems,
                                platform::LoginItemApplication application) {
  loginItems_ = loginItems;
  application_ = std::move(application);
}

std::shared_ptr<Menu> MenuBuilder::menuFromMenuRawTextArray(const ScriptList& lines,
                                                            const std::string& menuType) {
  // A hit is found by comparing the lines with each key in place, which spares joining
  // a long list just to look it up.
  for (std::size_t i = 0; i < prevMenuArray.size() && i < prevMenuTextArray.size(); ++i)
    if (joinedLinesEqual(lines, prevMenuTextArray[i])) return moveCacheEntryToFront(i);
  return cachedOrBuilt(menuCacheKey(lines), nullptr, &lines, menuType);
}

std::shared_ptr<Menu> MenuBuilder::menuFromMenuRawTextArray(const std::vector<std::string>& lines,
                                                            const std::string& menuType) {
  return cachedOrBuilt(menuCacheKey(lines), &lines, nullptr, menuType);
}

// One of lines and list must be non-null; a list is turned into strings only after the lookup has
// missed. The key covers the text alone, so a hit comes back with the menu type and standard items
// of its first build.
std::shared_ptr<Menu> MenuBuilder::cachedOrBuilt(std::string key,
                                                 const std::vector<std::string>* lines,
                                                 const ScriptList* list,
                                                 const std::string& menuType) {
  if (auto menu = findMenuFromCache(key)) return menu;
  std::shared_ptr<Menu> menu =
      lines ? menuWithArray(*lines) : menuWithArray(menuLinesFromList(*list));
  menu->setMenuType(menuType);
  // Both arrays gain one front entry under the same limit, which keeps them in step: with four
  // menus cached, a fifth pushes out the last menu and its key together.
  addObjectToFront(prevMenuArray, menu, kMenuCacheMaxCount);
  addObjectToFront(prevMenuTextArray, key, kMenuCacheMaxCount);
  // The cache already holds this same object, so the items appended here are present on later hits
  // too.
  appendStandardItems(*menu, menuType);
  return menu;
}

std::shared_ptr<Menu> MenuBuilder::findMenuFromCache(const std::string& key) {
  for (std::size_t i = 0; i < prevMenuArray.size() && i < prevMenuTextArray.size(); ++i) {
    if (prevMenuTextArray[i] == key) return moveCacheEntryToFront(i);
  }
  return nullptr;
}

// What addObjectToFront does for an entry already cached (keys and menus are unique in
// the cache), without copying a long key.
std::shared_ptr<Menu> MenuBuilder::moveCacheEntryToFront(std::size_t index) {
  // Rotating the first index + 1 elements brings the entry to the front and shifts those before it
  // back by one: index 2 of A B C D gives C A B D. The keys get the same rotation below.
  std::rotate(prevMenuArray.begin(), prevMenuArray.begin() + static_cast<std::ptrdiff_t>(index),
              prevMenuArray.begin() + static_cast<std::ptrdiff_t>(index) + 1);
  std::rotate(prevMenuTextArray.begin(),
              prevMenuTextArray.begin() + static_cast<std::ptrdiff_t>(index),
              prevMenuTextArray.begin() + static_cast<std::ptrdiff_t>(index) + 1);
  return prevMenuArray.front();
}

std::shared_ptr<Menu> MenuBuilder::menuWithArray(const std::vector<std::string>& lines) {
  auto menu = std::make_shared<Menu>();
  menu->setHasDelegate(true);
  // Positions left by an earlier build are dropped first, so after this build they hold what these
  // lines set or nothing.
  settings_.contextMenuX.clear();
  settings_.contextMenuY.clear();
  MenuLineReader reader(menu, settings_);
  for (const auto& line : lines) reader.apply(line);
  return menu;
}

void MenuBuilder::appendStandardItems(Menu& menu, const std::string& menuType) {
  if (settings_.isAddLaunchAutomaticallyOnLoginMenuItem &&
      typeListAdmits(settings_.addLaunchAutomaticallyOnLoginMenuItemMenuTypeArray, menuType)) {
    MenuItem login = MenuItem::titled(kLaunchAutomaticallyOnLoginTitle, MenuItemAction::Login);
    // The check mark is read when the menu is built; afterwards a cached menu changes it only when
    // the item is chosen.
    login.state = isLaunchAutomaticallyOnLogin() ? MenuItemState::On : MenuItemState::Off;
    appendWithSeparator(menu, std::move(login));
  }
  if (settings_.isAddVersionMenuItem &&
      typeListAdmits(settings_.addVersionMenuItemTypeArray, menuType)) {
    MenuItem version = MenuItem::titled(kVersionString, MenuItemAction::Version);
    version.enabled = false;
    appendWithSeparator(menu, std::move(version));
  }
  if (settings_.isAddQuitMenuItem &&
      typeListAdmits(settings_.addQuitMenuItemMenuTypeArray, menuType))
    appendWithSeparator(menu, MenuItem::titled(kQuitTitle, MenuItemAction::Quit));
}

void MenuBuilder::performAction(MenuItem& item) {
  if (item.isSeparator || !item.enabled) return;
  switch (item.action) {
    case MenuItemAction::Select:
      selectMenu(item);
      break;
    case MenuItemAction::Login:
      chooseLaunchAutomaticallyOnLogin(item);
      break;
    case MenuItemAction::Quit:
      if (events_.quit) events_.quit();
      break;
    case MenuItemAction::Version:
    case MenuItemAction::None:
      break;
  }
}

void MenuBuilder::selectMenu(const MenuItem& item) {
  if (!events_.isDoEvent || !events_.isDoEvent("selectmenuitem")) return;
  if (!events_.runHandler) return;
  // Copies: the handler's result may rebuild menus and drop the item.
  ScriptList args{ScriptValue(item.title), ScriptValue::integer(item.tag)};
  events_.runHandler("doselectmenuitem", args);
}

void MenuBuilder::menuDidClose(const Menu& menu) {
  // Submenus are not given a delegate, so they stop here. For a top-level menu the window is
  // released before the script hears of the closing, and even if the script does not want the
  // event.
  if (!menu.hasDelegate()) return;
  if (events_.releaseContextMenuWindow) events_.releaseContextMenuWindow();
  if (events_.isDoEvent && events_.isDoEvent("menudidclose") && events_.runHandler)
    events_.runHandler("domenudidclose", ScriptList{});
}

void MenuBuilder::chooseLaunchAutomaticallyOnLogin(MenuItem& item) {
  // Mixed counts as not on, so choosing such an item turns it on.
  bool enable = item.state != MenuItemState::On;
  item.state = enable ? MenuItemState::On : MenuItemState::Off;
  setLaunchAutomaticallyOnLogin(enable);
}

bool MenuBuilder::isLaunchAutomaticallyOnLogin() const {
  if (!loginItems_ || application_.bundlePath.empty()) return false;
  return loginItems_->contains(application_);
}

void MenuBuilder::setLaunchAutomaticallyOnLogin(bool enabled) {
  if (!loginItems_ || application_.bundlePath.empty()) return;
  loginItems_->setEnabled(application_, enabled);
}

}  // namespace tarvel
