/*
 * Copies a menu tree into the platform's model types, so that later changes to the menu's items do
 * not show in the model. Decoded pixels are the exception: they are shared, not copied. Actions
 * and tags are not carried over; each model keeps the id of its menu.
 */
#include "menus/MenuModelConversion.h"

#include <utility>
#include <vector>

namespace tarvel {

namespace {

platform::MenuItemCheck checkOf(MenuItemState state) {
  switch (state) {
    case MenuItemState::On:
      return platform::MenuItemCheck::On;
    case MenuItemState::Mixed:
      return platform::MenuItemCheck::Mixed;
    case MenuItemState::Off:
      break;
  }
  return platform::MenuItemCheck::Off;
}

platform::MenuItemModel itemModel(const MenuItem& item) {
  platform::MenuItemModel out;
  out.isSeparator = item.isSeparator;
  // The remaining fields of a separator keep their defaults. For other items the submenu is left
  // to menuModelFromMenu.
  if (item.isSeparator) return out;
  out.title = item.title;
  out.html = item.html;
  out.htmlBaseURL = item.htmlBaseURL;
  out.htmlPlainText = item.htmlPlainText;
  out.state = checkOf(item.state);
  out.enabled = item.enabled;
  out.image = imageModelFromImage(item.image);
  return out;
}

}  // namespace

platform::ImageModel imageModelFromImage(const Image& image) {
  platform::ImageModel out;
  out.width = image.width;
  out.height = image.height;
  out.source = image.source;
  // Without decoded pixels the pixel sizes and bytes keep their defaults, while the display size
  // and source are still set.
  if (image.pixels) {
    out.pixelWidth = image.pixels->width;
    out.pixelHeight = image.pixels->height;
    // Shares ownership of the decoded pixels and points at their bytes.
    out.rgba = std::shared_ptr<const std::vector<std::uint8_t>>(image.pixels, &image.pixels->rgba);
  }
  return out;
}

std::optional<platform::ImageModel> imageModelFromImage(const std::optional<Image>& image) {
  if (!image) return std::nullopt;
  return imageModelFromImage(*image);
}

std::shared_ptr<const platform::MenuModel> menuModelFromMenu(const Menu& menu) {
  auto root = std::make_shared<platform::MenuModel>();
  // The raw targets stay valid while item vectors grow, because each model has its own allocation,
  // owned by its parent's item and in the end by root.
  std::vector<std::pair<const Menu*, platform::MenuModel*>> pending{{&menu, root.get()}};
  while (!pending.empty()) {
    auto [source, target] = pending.back();
    pending.pop_back();
    target->id = source->id();
    target->items.reserve(source->items().size());
    for (const auto& item : source->items()) {
      target->items.push_back(itemModel(item));
      if (!item.submenu) continue;
      auto submenu = std::make_shared<platform::MenuModel>();
      // The address must be taken before the pointer is moved into the item on the next line,
      // which leaves the local one null.
      pending.emplace_back(item.submenu.get(), submenu.get());
      target->items.back().submenu = std::move(submenu);
    }
  }
  return root;
}

}  // namespace tarvel
