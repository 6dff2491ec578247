#include "menus/StatusItem.h"

#include <algorithm>
#include <utility>

#include "menus/HtmlText.h"
#include "menus/MenuModelConversion.h"
#include "menus/ScreenGeometry.h"
#include "values/NumberReading.h"
#include "values/RecordHelpers.h"

namespace tarvel {

namespace {

// The menu with this id within the tree, or null; walked without recursion.
Menu* menuInTree(Menu& root, std::int64_t id) {
  std::vector<Menu*> pending{&root};
  while (!pending.empty()) {
    Menu* menu = pending.back();
    pending.pop_back();
    if (menu->id() == id) return menu;
    for (auto& item : menu->items())
      if (item.submenu) pending.push_back(item.submenu.get());
  }
  return nullptr;
}

}  // namespace

StatusItemController::StatusItemController(Collaborators collaborators)
    : parts_(std::move(collaborators)) {}

StatusItemController::~StatusItemController() {
  if (parts_.runLoop)
    for (auto timer : contextTimers_) parts_.runLoop->cancelTimer(timer);
  // The status bar outlives this object; it must not call back into it.
  if (callbacksInstalled_ && parts_.statusBar) parts_.statusBar->setCallbacks({});
}

double StatusItemController::getMenuBarItemLength(const ScriptValue* value) {
  if (!value) return platform::kVariableStatusItemLength;
  if (value->isText()) {
    const std::string lower = lowercaseText(value->text());
    if (lower == "square") return platform::kSquareStatusItemLength;
    if (lower == "variable") return platform::kVariableStatusItemLength;
    return static_cast<double>(integerFromText(lower));
  }
  // Numbers (and booleans, read as numbers) give their integer value; values without a
  // number (missing value, lists, records) count as absent.
  if (auto integer = readInteger(*value)) return static_cast<double>(*integer);
  return platform::kVariableStatusItemLength;
}

StatusItemController::StatusItem& StatusItemController::statusItemWithLength(
    const ScriptValue* lengthValue) {
  if (statusItem) return *statusItem;
  statusItem = StatusItem{};
  statusItem->length = getMenuBarItemLength(lengthValue);
  if (parts_.statusBar) parts_.statusBar->createItem(statusItem->length);
  // A zero mask leaves the platform's default (the left mouse-up).
  if (sendActionOnFlag != 0) {
    statusItem->sendActionOn = sendActionOnFlag;
    if (parts_.statusBar) parts_.statusBar->setSendActionOn(sendActionOnFlag);
  }
  return *statusItem;
}

void StatusItemController::removeStatusItem() {
  if (!statusItem) return;
  // The platform closes the item's open menu with it and reports that; the menu must
  // still be found then.
  previousMenu_ = std::move(statusItem->menu);
  statusItem.reset();
  if (parts_.statusBar) parts_.statusBar->removeItem();
}

void StatusItemController::setLength(double length) {
  if (!statusItem) return;
  statusItem->length = length;
  if (parts_.statusBar) parts_.statusBar->setLength(length);
}

void StatusItemController::setTitle(const std::string& title) {
  if (!statusItem) return;
  statusItem->title = title;
  if (parts_.statusBar) parts_.statusBar->setTitle(title);
}

void StatusItemController::setAttributedTitle(const std::string& html,
                                              const std::optional<std::string>& baseURL) {
  if (!statusItem) return;
  statusItem->htmlTitle = html;
  statusItem->htmlBaseURL = baseURL;
  statusItem->htmlPlainTitle = plainTextFromHtml(html);
  if (parts_.statusBar)
    parts_.statusBar->setAttributedTitle(html, baseURL, statusItem->htmlPlainTitle);
}

void StatusItemController::setToolTip(const std::string& toolTip) {
  if (!statusItem) return;
  statusItem->toolTip = toolTip;
  if (parts_.statusBar) parts_.statusBar->setToolTip(toolTip);
}

void StatusItemController::setImage(std::optional<Image> image) {
  if (!statusItem) return;
  statusItem->image = std::move(image);
  if (parts_.statusBar) parts_.statusBar->setImage(imageModelFromImage(statusItem->image));
}

void StatusItemController::setAlternateImage(std::optional<Image> image) {
  if (!statusItem) return;
  statusItem->alternateImage = std::move(image);
  if (parts_.statusBar)
    parts_.statusBar->setAlternateImage(imageModelFromImage(statusItem->alternateImage));
}

void StatusItemController::setMenu(std::shared_ptr<Menu> menu) {
  if (!statusItem) return;
  // A cache hit hands back the menu already attached; the platform has it.
  if (menu == statusItem->menu) return;
  previousMenu_ = std::exchange(statusItem->menu, std::move(menu));
  if (parts_.statusBar)
    parts_.statusBar->setMenu(statusItem->menu ? menuModelFromMenu(*statusItem->menu) : nullptr);
}

void StatusItemController::popUpStatusItemMenu(std::shared_ptr<Menu> menu) {
  if (!statusItem || !menu) return;
  popUpMenu_ = std::move(menu);
  if (parts_.statusBar) parts_.statusBar->popUpMenu(menuModelFromMenu(*popUpMenu_));
}

void StatusItemController::showContextMenuLater(std::shared_ptr<Menu> menu) {
  if (!menu) return;
  if (!parts_.runLoop) {
    showContextMenu(std::move(menu));
    return;
  }
  // The id is known only once the timer exists; the callback finds it through the slot.
  auto slot = std::make_shared<platform::RunLoop::TimerId>(0);
  *slot = parts_.runLoop->addTimer(kContextMenuDelay, false, [this, slot, menu = std::move(menu)] {
    contextTimers_.erase(std::remove(contextTimers_.begin(), contextTimers_.end(), *slot),
                         contextTimers_.end());
    showContextMenu(menu);
  });
  contextTimers_.push_back(*slot);
}

void StatusItemController::showContextMenu(std::shared_ptr<Menu> menu) {
  if (!menu) return;
  platform::Point at;
  if (parts_.screens && parts_.input && parts_.menuSettings)
    at = contextMenuPosition(parts_.menuSettings->contextMenuX, parts_.menuSettings->contextMenuY,
                             *parts_.screens, *parts_.input);
  if (!contextMenuWindow) contextMenuWindow.emplace();
  contextMenu_ = std::move(menu);
  if (parts_.statusBar) parts_.statusBar->showContextMenu(menuModelFromMenu(*contextMenu_), at);
  // Showing closes a menu that was still open, which lets the window go; the menu now
  // open needs it until it closes in turn.
  if (!contextMenuWindow) contextMenuWindow.emplace();
}

void StatusItemController::raise(const char* event) {
  if (!parts_.events.isDoEvent || !parts_.events.isDoEvent(event)) return;
  if (parts_.events.runHandler) parts_.events.runHandler(std::string("do") + event, ScriptList{});
}

void StatusItemController::clickStatusItem() {
  raise("clickmenubaritem");
}

void StatusItemController::doubleClickStatusItem() {
  raise("doubleclickmenubaritem");
}

void StatusItemController::statusItem_rightMouseDown() {
  raise("rightclickmenubaritem");
}

void StatusItemController::changeStatusItemRightMouseDownMethod() {
  if (callbacksInstalled_ || !parts_.statusBar) return;
  callbacksInstalled_ = true;
  platform::StatusBarCallbacks callbacks;
  callbacks.clicked = [this] { clickStatusItem(); };
  callbacks.doubleClicked = [this] { doubleClickStatusItem(); };
  callbacks.rightMouseDown = [this] { statusItem_rightMouseDown(); };
  callbacks.menuItemChosen = [this](platform::MenuItemRef item) { menuItemChosen(item); };
  callbacks.menuClosed = [this](std::int64_t menuId) { menuClosed(menuId); };
  parts_.statusBar->setCallbacks(std::move(callbacks));
}

std::pair<std::shared_ptr<Menu>, Menu*> StatusItemController::findMenu(std::int64_t id) const {
  auto search = [id](const std::shared_ptr<Menu>& top) -> std::pair<std::shared_ptr<Menu>, Menu*> {
    if (!top) return {nullptr, nullptr};
    Menu* found = menuInTree(*top, id);
    return {found ? top : nullptr, found};
  };
  std::vector<const std::shared_ptr<Menu>*> candidates;
  if (statusItem) candidates.push_back(&statusItem->menu);
  candidates.push_back(&previousMenu_);
  candidates.push_back(&popUpMenu_);
  candidates.push_back(&contextMenu_);
  // A menu may have been replaced more than once while it was open; the cache may still
  // hold it.
  if (parts_.menuBuilder)
    for (const auto& cached : parts_.menuBuilder->prevMenuArray) candidates.push_back(&cached);
  for (const auto* candidate : candidates) {
    auto hit = search(*candidate);
    if (hit.second) return hit;
  }
  return {nullptr, nullptr};
}

std::shared_ptr<Menu> StatusItemController::shownMenuWithId(std::int64_t id) const {
  auto [top, menu] = findMenu(id);
  return menu == top.get() ? top : nullptr;
}

void StatusItemController::menuItemChosen(platform::MenuItemRef ref) {
  auto [top, menu] = findMenu(ref.menuId);  // `top` keeps the tree alive meanwhile
  if (!menu || ref.index >= menu->items().size() || !parts_.menuBuilder) return;
  MenuItem& item = menu->items()[ref.index];
  const bool login = item.action == MenuItemAction::Login;
  parts_.menuBuilder->performAction(item);
  // The login item's check mark changed on the menu itself; the platform's copy of an
  // attached menu is refreshed.
  if (login && statusItem && statusItem->menu == top && parts_.statusBar)
    parts_.statusBar->setMenu(menuModelFromMenu(*top));
}

void StatusItemController::menuClosed(std::int64_t menuId) {
  std::shared_ptr<Menu> menu = shownMenuWithId(menuId);
  if (!menu || !parts_.menuBuilder) return;
  parts_.menuBuilder->menuDidClose(*menu);
}

}  // namespace tarvel
