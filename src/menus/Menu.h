#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "menus/Images.h"

namespace tarvel {

class Menu;

enum class MenuItemState : std::uint8_t { Off, On, Mixed };

// What choosing an item does: report it to the script, toggle the login item, quit,
// or nothing (the version item and separators).
enum class MenuItemAction : std::uint8_t { None, Select, Login, Quit, Version };

struct MenuItem {
  bool isSeparator = false;
  std::string title;
  std::int64_t tag = 0;
  MenuItemState state = MenuItemState::Off;
  bool enabled = true;
  std::optional<Image> image;
  // The styled title as the script gave it, the base its relative references resolve
  // against, and its plain-text rendering.
  std::optional<std::string> html;
  std::optional<std::string> htmlBaseURL;
  std::string htmlPlainText;
  std::shared_ptr<Menu> submenu;
  MenuItemAction action = MenuItemAction::None;

  static MenuItem separator();
  static MenuItem titled(std::string title, MenuItemAction action);
};

// A menu as built from menu lines. Every menu gets a process-wide unique id when it is
// created; the cache hands back the same object, so the id names it for its whole life.
class Menu {
 public:
  explicit Menu(std::string menuType = {});
  ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  std::int64_t id() const { return id_; }
  // The menu type the top-level menu was built for ("Menu", "PopupMenu", "ContextMenu").
  const std::string& menuType() const { return menuType_; }
  void setMenuType(std::string menuType) { menuType_ = std::move(menuType); }
  // Top-level menus tell the host when they close; submenus do not.
  bool hasDelegate() const { return hasDelegate_; }
  void setHasDelegate(bool value) { hasDelegate_ = value; }

  std::vector<MenuItem>& items() { return items_; }
  const std::vector<MenuItem>& items() const { return items_; }
  MenuItem& addItem(MenuItem item);

  // The item reached by a path of titles through the submenus, or null.
  MenuItem* itemAtTitlePath(const std::vector<std::string>& titles);

 private:
  std::int64_t id_;
  std::string menuType_;
  bool hasDelegate_ = false;
  std::vector<MenuItem> items_;
};

}  // namespace tarvel
