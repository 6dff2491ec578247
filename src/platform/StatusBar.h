#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Geometry.h"
#include "platform/MenuModel.h"

namespace tarvel::platform {

// Lengths of a status item besides a width in points.
inline constexpr double kVariableStatusItemLength = -1;
inline constexpr double kSquareStatusItemLength = -2;

// Mouse events on which a status item sends its action (bits of the send-action mask).
namespace mouseEventMask {
inline constexpr std::uint64_t kLeftMouseDown = 2;
inline constexpr std::uint64_t kLeftMouseUp = 4;
inline constexpr std::uint64_t kLeftMouseDragged = 64;
inline constexpr std::uint64_t kPeriodic = 65536;
}  // namespace mouseEventMask

// What the platform reports about the status item and the menus it shows. Every
// callback runs on the main thread.
struct StatusBarCallbacks {
  // The item sent its action: a click on an item without a menu, on the mouse events of
  // the send-action mask (left mouse-up when the mask is 0).
  std::function<void()> clicked;
  // The item sent its double action.
  std::function<void()> doubleClicked;
  // A right mouse-down on the item. The platform opens no menu for it and does nothing
  // else with it.
  std::function<void()> rightMouseDown;
  // An enabled item of a menu shown here was chosen.
  std::function<void(MenuItemRef item)> menuItemChosen;
  // A top-level menu shown here (the item's menu, a pop-up or a context menu) closed,
  // whether or not an item was chosen. When an item is chosen the menu closes first.
  std::function<void(std::int64_t menuId)> menuClosed;
};

// The system status area, holding at most one status item for the applet. Operations
// that need an item do nothing while there is none. Opening a menu returns while the
// menu is open; its closing is reported later. Main thread only.
class StatusBar {
 public:
  virtual ~StatusBar() = default;

  virtual void setCallbacks(StatusBarCallbacks callbacks) = 0;

  // Creates the item with a length in points, or kVariableStatusItemLength or
  // kSquareStatusItemLength; an existing item is replaced.
  virtual void createItem(double length) = 0;
  // Removes the item with everything it shows.
  virtual void removeItem() = 0;
  virtual bool hasItem() const = 0;

  virtual void setLength(double length) = 0;
  // The mouse events on which the item sends its action; 0 is the platform's default.
  virtual void setSendActionOn(std::uint64_t mask) = 0;
  virtual void setTitle(const std::string& title) = 0;
  // A styled title as HTML, shown in place of the plain title, with its plain-text
  // rendering for platforms that cannot show markup.
  virtual void setAttributedTitle(const std::string& html,
                                  const std::optional<std::string>& baseURL,
                                  const std::string& plainText) = 0;
  virtual void setToolTip(const std::string& toolTip) = 0;
  // No image removes it.
  virtual void setImage(const std::optional<ImageModel>& image) = 0;
  // Shown while the item is highlighted; no image removes it.
  virtual void setAlternateImage(const std::optional<ImageModel>& image) = 0;

  // The menu that opens on a click; null detaches it.
  virtual void setMenu(std::shared_ptr<const MenuModel> menu) = 0;
  // Opens a menu under the item now (an open menu closes first).
  virtual void popUpMenu(std::shared_ptr<const MenuModel> menu) = 0;
  // Opens a menu at a point in top-left screen coordinates (an open menu closes first).
  virtual void showContextMenu(std::shared_ptr<const MenuModel> menu, Point topLeft) = 0;
};

}  // namespace tarvel::platform
