#include "menus/Menu.h"

#include <atomic>

namespace tarvel {

namespace {
std::atomic<std::int64_t> nextMenuId{1};
}

MenuItem MenuItem::separator() {
  MenuItem item;
  item.isSeparator = true;
  return item;
}

MenuItem MenuItem::titled(std::string title, MenuItemAction action) {
  MenuItem item;
  item.title = std::move(title);
  item.action = action;
  return item;
}

Menu::Menu(std::string menuType) : id_(nextMenuId.fetch_add(1)), menuType_(std::move(menuType)) {}

// Submenus may nest as deep as the lines ask; releasing them one level at a time from a
// work list keeps a deep tree from exhausting the stack.
Menu::~Menu() {
  std::vector<std::shared_ptr<Menu>> pending;
  for (auto& item : items_)
    if (item.submenu) pending.push_back(std::move(item.submenu));
  while (!pending.empty()) {
    std::shared_ptr<Menu> menu = std::move(pending.back());
    pending.pop_back();
    if (menu.use_count() != 1) continue;  // still held elsewhere
    for (auto& item : menu->items_)
      if (item.submenu) pending.push_back(std::move(item.submenu));
  }
}

MenuItem& Menu::addItem(MenuItem item) {
  items_.push_back(std::move(item));
  return items_.back();
}

MenuItem* Menu::itemAtTitlePath(const std::vector<std::string>& titles) {
  Menu* menu = this;
  MenuItem* found = nullptr;
  for (const auto& title : titles) {
    if (!menu) return nullptr;
    found = nullptr;
    for (auto& item : menu->items_)
      if (!item.isSeparator && item.title == title) {
        found = &item;
        break;
      }
    if (!found) return nullptr;
    menu = found->submenu.get();
  }
  return found;
}

}  // namespace tarvel
