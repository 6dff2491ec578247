#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvel::platform {

// An image as a status item or a menu shows it: a display size in points, which may
// differ from the pixel size (the pixels are not resampled), and the pixels themselves
// as rows of non-premultiplied RGBA bytes, top row first, no padding. The pixels are
// shared, never copied.
struct ImageModel {
  double width = 0;
  double height = 0;
  std::string source;  // the text the image was loaded from, for diagnostics
  int pixelWidth = 0;
  int pixelHeight = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> rgba;
};

enum class MenuItemCheck : std::uint8_t { Off, On, Mixed };

struct MenuModel;

// One entry of a menu as the platform shows it. Choosing it is reported back by its
// place (MenuItemRef); what the choice does is not the platform's business.
struct MenuItemModel {
  bool isSeparator = false;
  std::string title;
  // A styled title given as HTML, with the base its relative references resolve against
  // and its plain-text rendering for platforms that show no markup.
  std::optional<std::string> html;
  std::optional<std::string> htmlBaseURL;
  std::string htmlPlainText;
  MenuItemCheck state = MenuItemCheck::Off;
  bool enabled = true;
  std::optional<ImageModel> image;
  std::shared_ptr<const MenuModel> submenu;
};

// A menu tree handed to the platform. `id` names the menu object it was made from; the
// same object always gives the same id, submenus have ids of their own.
struct MenuModel {
  MenuModel() = default;
  MenuModel(const MenuModel&) = default;
  MenuModel(MenuModel&&) = default;
  MenuModel& operator=(const MenuModel&) = default;
  MenuModel& operator=(MenuModel&&) = default;
  ~MenuModel();

  std::int64_t id = 0;
  std::vector<MenuItemModel> items;
};

// Submenus may nest as deep as the script's lines ask; they are released one level at a
// time from a work list, so that a deep tree cannot exhaust the stack.
inline MenuModel::~MenuModel() {
  std::vector<std::shared_ptr<const MenuModel>> pending;
  for (auto& item : items)
    if (item.submenu) pending.push_back(std::move(item.submenu));
  while (!pending.empty()) {
    std::shared_ptr<const MenuModel> menu = std::move(pending.back());
    pending.pop_back();
    if (menu.use_count() != 1) continue;  // still held elsewhere
    // The last owner may take the submenus apart; every model is made non-const.
    for (auto& item : const_cast<MenuModel&>(*menu).items)
      if (item.submenu) pending.push_back(std::move(item.submenu));
  }
}

// The place of a chosen item: the id of the menu (top-level or submenu) that holds it
// and its index among that menu's items, separators counted.
struct MenuItemRef {
  std::int64_t menuId = 0;
  std::size_t index = 0;
  bool operator==(const MenuItemRef&) const = default;
};

}  // namespace tarvel::platform
