#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/StatusBar.h"

namespace tarvel::platform {

// The simulated status area of tests and the headless driver: it records everything the
// host shows and lets the driver click the item and choose from its menus, reporting
// back through the callbacks as the desktop would. Main thread only.
class SimStatusBar : public StatusBar {
 public:
  enum class MenuKind { Menu, Popup, Context };

  struct Item {
    double length = kVariableStatusItemLength;
    std::uint64_t sendActionOn = 0;
    std::string title;
    std::optional<std::string> htmlTitle;
    std::optional<std::string> htmlBaseURL;
    std::string htmlPlainTitle;
    std::string toolTip;
    std::optional<ImageModel> image;
    std::optional<ImageModel> alternateImage;
    std::shared_ptr<const MenuModel> menu;
  };

  struct OpenMenu {
    MenuKind kind = MenuKind::Menu;
    std::shared_ptr<const MenuModel> menu;
    Point location;  // context menus: where it opened, top-left screen coordinates
  };

  enum class ChooseOutcome { Chosen, NoMenuOpen, NoSuchItem, Disabled, HasSubmenu };

  // StatusBar
  void setCallbacks(StatusBarCallbacks callbacks) override { callbacks_ = std::move(callbacks); }
  void createItem(double length) override;
  void removeItem() override;
  bool hasItem() const override { return item_.has_value(); }
  void setLength(double length) override;
  void setSendActionOn(std::uint64_t mask) override;
  void setTitle(const std::string& title) override;
  void setAttributedTitle(const std::string& html, const std::optional<std::string>& baseURL,
                          const std::string& plainText) override;
  void setToolTip(const std::string& toolTip) override;
  void setImage(const std::optional<ImageModel>& image) override;
  void setAlternateImage(const std::optional<ImageModel>& image) override;
  void setMenu(std::shared_ptr<const MenuModel> menu) override;
  void popUpMenu(std::shared_ptr<const MenuModel> menu) override;
  void showContextMenu(std::shared_ptr<const MenuModel> menu, Point topLeft) override;

  // What is shown: the item (none while there is no item) and the menu that is open.
  const std::optional<Item>& item() const { return item_; }
  const std::optional<OpenMenu>& openMenu() const { return open_; }
  // How many items were created so far.
  int createdCount() const { return createdCount_; }

  // Called whenever a menu opens.
  void setMenuShownListener(std::function<void(const OpenMenu&)> listener) {
    shownListener_ = std::move(listener);
  }

  // The user's actions. Each answers false when there is no item to act on.
  // A left click: with a menu open it closes that menu and does nothing else; on an item
  // with a menu it opens the menu; otherwise the item sends its action on each of the
  // click's mouse events (down, then up) that the mask holds, or once on mouse-up with
  // the mask 0.
  bool click();
  // A double click on an item without a menu sends the double action; on an item with a
  // menu it opens the menu, as a click would.
  bool doubleClick();
  // A right mouse-down: reported, and nothing opens.
  bool rightClick();
  // Chooses an item by its path of titles in the open menu of that kind; the menu closes
  // first, then the choice is reported. A disabled item or one with a submenu cannot be
  // chosen, and the menu stays open.
  ChooseOutcome choose(MenuKind kind, const std::vector<std::string>& titlePath);
  // Closes the open menu without a choice; false when none is open.
  bool closeMenu();

 private:
  void open(MenuKind kind, std::shared_ptr<const MenuModel> menu, Point location);
  // A click on an item with a menu: the open menu closes, else the item's menu opens.
  // False when neither happened and the click goes to the script.
  bool handledByMenu();

  StatusBarCallbacks callbacks_;
  std::optional<Item> item_;
  std::optional<OpenMenu> open_;
  std::function<void(const OpenMenu&)> shownListener_;
  int createdCount_ = 0;
};

}  // namespace tarvel::platform
