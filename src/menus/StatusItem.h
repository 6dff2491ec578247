#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "menus/Images.h"
#include "menus/Menu.h"
#include "menus/MenuBuilder.h"
#include "menus/MenuSettings.h"
#include "platform/InputState.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/StatusBar.h"
#include "values/ScriptValue.h"

namespace tarvel {

// The invisible window a context menu is opened from: 1 x 1 at (-1, -1), transparent,
// ignoring the mouse, at the status-window level. It exists from the first context menu
// until a menu built from lines closes.
struct ContextMenuWindow {
  platform::Rect frame{-1, -1, 1, 1};
  int level = 9;
};

// The applet's status item: created when a control record first needs it, changed and
// removed by control records, its clicks raised as script events, and the menus it
// attaches, pops up or shows at a screen position. The item is drawn by the platform's
// status bar; this object keeps what it was told to show.
class StatusItemController {
 public:
  struct Collaborators {
    platform::StatusBar* statusBar = nullptr;  // none: nothing is shown, no click comes
    const platform::Screens* screens = nullptr;
    const platform::InputState* input = nullptr;
    platform::RunLoop* runLoop = nullptr;
    MenuBuilder* menuBuilder = nullptr;          // carries out choices and menu closings
    const MenuSettings* menuSettings = nullptr;  // the context-menu position words
    MenuEvents events;                           // isDoEvent and runHandler
  };

  // What the item shows, as this host last set it.
  struct StatusItem {
    double length = platform::kVariableStatusItemLength;
    std::uint64_t sendActionOn = 0;  // the mask it was created with
    std::string title;
    std::optional<std::string> htmlTitle;
    std::optional<std::string> htmlBaseURL;
    std::string htmlPlainTitle;
    std::string toolTip;
    std::optional<Image> image;
    std::optional<Image> alternateImage;
    std::shared_ptr<Menu> menu;
  };

  static constexpr double kContextMenuDelay = 0.1;

  explicit StatusItemController(Collaborators collaborators);
  ~StatusItemController();
  StatusItemController(const StatusItemController&) = delete;
  StatusItemController& operator=(const StatusItemController&) = delete;

  // The length for a script value: none or "variable" (any case) the variable length,
  // "square" (any case) the square length, another text the integer it starts with (0
  // without one), a number its integer value.
  static double getMenuBarItemLength(const ScriptValue* value);

  // The status item, created first with the length for the value and the current
  // `sendActionOnFlag` when there is none; an existing item is returned unchanged.
  StatusItem& statusItemWithLength(const ScriptValue* lengthValue);
  void removeStatusItem();

  // The item's properties; each does nothing while there is no item.
  void setLength(double length);
  void setTitle(const std::string& title);
  // A styled title kept as HTML, with its plain-text rendering.
  void setAttributedTitle(const std::string& html, const std::optional<std::string>& baseURL);
  void setToolTip(const std::string& toolTip);
  void setImage(std::optional<Image> image);
  void setAlternateImage(std::optional<Image> image);
  // Attaches the menu that a click opens; null detaches it.
  void setMenu(std::shared_ptr<Menu> menu);
  // Pops the menu up under the item now.
  void popUpStatusItemMenu(std::shared_ptr<Menu> menu);
  // Shows the menu at the context-menu position after kContextMenuDelay seconds.
  void showContextMenuLater(std::shared_ptr<Menu> menu);
  // Shows the menu at the position that `contextMenuX` and `contextMenuY` give.
  void showContextMenu(std::shared_ptr<Menu> menu);
  // The context menu's window is let go when a menu closes.
  void releaseContextMenuWindow() { contextMenuWindow.reset(); }

  // The item's action, double action and right mouse-down: each raises its event
  // ("clickmenubaritem", "doubleclickmenubaritem", "rightclickmenubaritem") with no
  // arguments when the event is enabled.
  void clickStatusItem();
  void doubleClickStatusItem();
  void statusItem_rightMouseDown();
  // Connects the platform's reports to this object: clicks, the right mouse-down (which
  // then opens no menu), choices and closings. Idempotent.
  void changeStatusItemRightMouseDownMethod();

  // A choice or a closing reported by the platform.
  void menuItemChosen(platform::MenuItemRef item);
  void menuClosed(std::int64_t menuId);

  // The last menu popped up and the last context menu shown (the driver shows them).
  const std::shared_ptr<Menu>& popUpMenu() const { return popUpMenu_; }
  const std::shared_ptr<Menu>& contextMenu() const { return contextMenu_; }
  // The top-level menu with this id among those shown or cached, or null.
  std::shared_ptr<Menu> shownMenuWithId(std::int64_t id) const;

  std::optional<StatusItem> statusItem;
  std::uint64_t sendActionOnFlag = 0;
  std::int32_t menuBarItemImageMaxWidth = 0;
  std::int32_t menuBarItemImageMaxHeight = 22;
  std::int32_t menuBarItemAlternateImageMaxWidth = 0;
  std::int32_t menuBarItemAlternateImageMaxHeight = 22;
  std::optional<ContextMenuWindow> contextMenuWindow;

 private:
  void raise(const char* event);
  // The top-level menu holding the submenu (or menu) with this id, and that menu.
  std::pair<std::shared_ptr<Menu>, Menu*> findMenu(std::int64_t id) const;

  Collaborators parts_;
  bool callbacksInstalled_ = false;
  // The menu attached before the current one (or before the item was removed): it may
  // still be open on the platform.
  std::shared_ptr<Menu> previousMenu_;
  std::shared_ptr<Menu> popUpMenu_;
  std::shared_ptr<Menu> contextMenu_;
  std::vector<platform::RunLoop::TimerId> contextTimers_;
};

}  // namespace tarvel
