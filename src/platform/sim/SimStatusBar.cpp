/*
 * Keeps one status item and at most one open menu in memory, and turns the driver's clicks and
 * choices into callbacks. Setters change the current item and are dropped when there is none.
 * Menus open through open() and close through closeMenu(), so a menu that gives way to another is
 * reported closed before the new one is shown. Callbacks run at once and may change the item or
 * the menu, which is why state is updated before they are called.
 */
#include "platform/sim/SimStatusBar.h"

#include <utility>

namespace tarvel::platform {

void SimStatusBar::createItem(double length) {
  // Goes through removeItem() so that the old item's open menu is reported closed; the new item
  // starts from defaults and inherits nothing.
  if (item_) removeItem();
  item_ = Item{};
  item_->length = length;
  ++createdCount_;
}

void SimStatusBar::removeItem() {
  if (!item_) return;
  // The item's own menus go with it; a context menu stands on its own.
  if (open_ && open_->kind != MenuKind::Context) closeMenu();
  item_.reset();
}

void SimStatusBar::setLength(double length) {
  if (item_) item_->length = length;
}

void SimStatusBar::setSendActionOn(std::uint64_t mask) {
  if (item_) item_->sendActionOn = mask;
}

void SimStatusBar::setTitle(const std::string& title) {
  if (item_) item_->title = title;
}

void SimStatusBar::setAttributedTitle(const std::string& html,
                                      const std::optional<std::string>& baseURL,
                                      const std::string& plainText) {
  // The plain title in `title` is left alone, just as setTitle() leaves the HTML fields.
  if (!item_) return;
  item_->htmlTitle = html;
  item_->htmlBaseURL = baseURL;
  item_->htmlPlainTitle = plainText;
}

void SimStatusBar::setToolTip(const std::string& toolTip) {
  if (item_) item_->toolTip = toolTip;
}

void SimStatusBar::setImage(const std::optional<ImageModel>& image) {
  if (item_) item_->image = image;
}

void SimStatusBar::setAlternateImage(const std::optional<ImageModel>& image) {
  if (item_) item_->alternateImage = image;
}

void SimStatusBar::setMenu(std::shared_ptr<const MenuModel> menu) {
  if (item_) item_->menu = std::move(menu);
}

void SimStatusBar::popUpMenu(std::shared_ptr<const MenuModel> menu) {
  if (!item_ || !menu) return;
  open(MenuKind::Popup, std::move(menu), {});
}

void SimStatusBar::showContextMenu(std::shared_ptr<const MenuModel> menu, Point topLeft) {
  if (!menu) return;
  open(MenuKind::Context, std::move(menu), topLeft);
}

void SimStatusBar::open(MenuKind kind, std::shared_ptr<const MenuModel> menu, Point location) {
  if (open_) closeMenu();
  open_ = OpenMenu{kind, std::move(menu), location};
  // The listener may act on the menu; it gets its own copy of the record.
  OpenMenu shown = *open_;
  if (shownListener_) shownListener_(shown);
}

// Needs an item, which both callers check. An open menu of any kind, a context menu included, uses
// up the click.
bool SimStatusBar::handledByMenu() {
  if (open_) {
    closeMenu();
    return true;
  }
  if (item_->menu) {
    open(MenuKind::Menu, item_->menu, {});
    return true;
  }
  return false;
}

bool SimStatusBar::click() {
  if (!item_) return false;
  if (handledByMenu()) return true;
  // Copied because a handler may change the item. A mask with both left-button bits gives two
  // actions, one with neither gives none, and the click still answers true.
  const std::uint64_t mask = item_->sendActionOn;
  int actions = 0;
  if (mask == 0) {
    actions = 1;
  } else {
    if (mask & mouseEventMask::kLeftMouseDown) ++actions;
    if (mask & mouseEventMask::kLeftMouseUp) ++actions;
  }
  // A handler run by the first action may remove the item; the second then has no sender.
  for (int i = 0; i < actions && item_; ++i)
    if (callbacks_.clicked) callbacks_.clicked();
  return true;
}

bool SimStatusBar::doubleClick() {
  if (!item_) return false;
  if (handledByMenu()) return true;
  if (callbacks_.doubleClicked) callbacks_.doubleClicked();
  return true;
}

bool SimStatusBar::rightClick() {
  if (!item_) return false;
  if (callbacks_.rightMouseDown) callbacks_.rightMouseDown();
  return true;
}

SimStatusBar::ChooseOutcome SimStatusBar::choose(MenuKind kind,
                                                 const std::vector<std::string>& titlePath) {
  if (!open_ || open_->kind != kind) return ChooseOutcome::NoMenuOpen;
  if (titlePath.empty()) return ChooseOutcome::NoSuchItem;
  // Each level looks in the submenu found by the level before. For {"File", "Open"} the reference
  // ends up with the id of File's submenu and Open's index there, separators counted. The first
  // match of a title decides, even if it is disabled and a later twin is not.
  const MenuModel* menu = open_->menu.get();
  const MenuItemModel* found = nullptr;
  MenuItemRef ref;
  for (std::size_t level = 0; level < titlePath.size(); ++level) {
    if (!menu) return ChooseOutcome::NoSuchItem;
    found = nullptr;
    for (std::size_t i = 0; i < menu->items.size(); ++i) {
      const MenuItemModel& item = menu->items[i];
      if (item.isSeparator || item.title != titlePath[level]) continue;
      found = &item;
      ref = MenuItemRef{menu->id, i};
      break;
    }
    if (!found) return ChooseOutcome::NoSuchItem;
    // A disabled item along the way cannot be opened or chosen.
    if (!found->enabled) return ChooseOutcome::Disabled;
    menu = found->submenu.get();
  }
  if (found->submenu) return ChooseOutcome::HasSubmenu;
  // Closing may free the menu, so `found` and `menu` must not be used from here on; `ref` holds
  // its own values.
  closeMenu();
  if (callbacks_.menuItemChosen) callbacks_.menuItemChosen(ref);
  return ChooseOutcome::Chosen;
}

bool SimStatusBar::closeMenu() {
  if (!open_) return false;
  // Read before the reset releases the menu. The callback then sees no open menu and may open
  // another.
  std::int64_t id = open_->menu ? open_->menu->id : 0;
  open_.reset();
  if (callbacks_.menuClosed) callbacks_.menuClosed(id);
  return true;
}

}  // namespace tarvel::platform
