// Keys 20 to 40 of the control record drive the menu-bar item: the send-action mask, the
// standard menu items, image limits, removal, length, titles, tool tip, images and the
// three menus. "The item" below is the status item as statusItemWithLength returns it,
// created with the record's "menubaritemlength" when there is none yet.
#include <unicode/regex.h>

#include <memory>

#include "core/ControlRecordEntries.h"
#include "core/KestraneAppDelegate.h"
#include "menus/Images.h"
#include "values/NumberReading.h"

namespace tarvel {

using namespace control;

namespace {

struct MaskName {
  const char* name;
  const char* maskName;
  std::uint64_t bit;
};

const MaskName kMouseEventMasks[] = {
    {"LeftMouseUp", "NSLeftMouseUpMask", platform::mouseEventMask::kLeftMouseUp},
    {"LeftMouseDown", "NSLeftMouseDownMask", platform::mouseEventMask::kLeftMouseDown},
    {"LeftMouseDragged", "NSLeftMouseDraggedMask", platform::mouseEventMask::kLeftMouseDragged},
    {"Periodic", "NSPeriodicMask", platform::mouseEventMask::kPeriodic},
};

bool listHoldsText(const ScriptList& list, const char* text) {
  for (const auto& value : list)
    if (value.isText() && value.text() == text) return true;
  return false;
}

std::uint64_t sendActionMask(const ScriptList& names) {
  std::uint64_t mask = 0;
  for (const auto& row : kMouseEventMasks)
    if (listHoldsText(names, row.name) || listHoldsText(names, row.maskName)) mask |= row.bit;
  return mask;
}

std::vector<std::string> menuTypes(const ScriptList& list) {
  std::vector<std::string> types;
  for (const auto& value : list)
    if (value.isText()) types.push_back(value.text());
  return types;
}

// The application name after "icon " anywhere in the reference, or none.
std::optional<std::string> iconApplicationName(const std::string& reference) {
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8("icon (.+)"), 0, parseError, status));
    if (U_FAILURE(status)) compiled.reset();
    return compiled;
  }();
  if (!pattern) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(reference);
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
  if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString group = matcher->group(1, status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string name;
  group.toUTF8String(name);
  return name;
}

// The image an image reference names: an application's icon ("icon NAME"), or an image
// file or URL; fitted to the limits (0 or less is no limit).
std::optional<Image> menuBarItemImage(const std::string& reference, std::int32_t maxWidth,
                                      std::int32_t maxHeight) {
  std::optional<Image> image;
  if (auto application = iconApplicationName(reference))
    image = iconImageWithPath(*application);
  else
    image = imageWithPathOrURL(reference);
  if (image)
    setSizeWithMaxWidth(*image, static_cast<float>(maxWidth), static_cast<float>(maxHeight));
  return image;
}

}  // namespace

void KestraneAppDelegate::applyMenuBarItemKeys(const ScriptRecord& record) {
  StatusItemController& item = *statusItemController_;
  MenuSettings& settings = menuSettings_;

  // 20 to 26: the mask for items created from now on, and the standard menu items.
  if (const ScriptList* names = listEntry(record, "sendactionon"))
    item.sendActionOnFlag = sendActionMask(*names);
  if (auto flag = flagEntry(record, "autoaddquitmenuitem")) settings.isAddQuitMenuItem = *flag;
  if (auto flag = flagEntry(record, "autoaddlaunchautomaticallyonloginmenuitem"))
    settings.isAddLaunchAutomaticallyOnLoginMenuItem = *flag;
  if (const ScriptList* types = listEntry(record, "autoaddquitmenuitemmenutype"))
    settings.addQuitMenuItemMenuTypeArray = menuTypes(*types);
  if (const ScriptList* types =
          listEntry(record, "autoaddlaunchautomaticallyonloginmenuitemmenutype"))
    settings.addLaunchAutomaticallyOnLoginMenuItemMenuTypeArray = menuTypes(*types);
  if (auto flag = flagEntry(record, "autoaddversionmenuitem"))
    settings.isAddVersionMenuItem = *flag;
  if (const ScriptList* types = listEntry(record, "autoaddversionmenuitemmenutype"))
    settings.addVersionMenuItemTypeArray = menuTypes(*types);

  // 27 to 30: limits for images set from now on.
  if (auto value = int32Entry(record, "menubaritemimagemaxwidth"))
    item.menuBarItemImageMaxWidth = *value;
  if (auto value = int32Entry(record, "menubaritemimagemaxheight"))
    item.menuBarItemImageMaxHeight = *value;
  if (auto value = int32Entry(record, "menubaritemalternateimagemaxwidth"))
    item.menuBarItemAlternateImageMaxWidth = *value;
  if (auto value = int32Entry(record, "menubaritemalternateimagemaxheight"))
    item.menuBarItemAlternateImageMaxHeight = *value;

  // 31: removal comes first, so that the keys after it create a new item.
  if (auto flag = flagEntry(record, "removemenubaritem"))
    if (*flag) item.removeStatusItem();

  // 32: the one key that changes the length of an existing item.
  if (const ScriptValue* length = record.find("menubaritelength"))
    if (item.statusItem && (length->isText() || readInteger(*length)))
      item.setLength(StatusItemController::getMenuBarItemLength(length));

  // Read only when the item is created.
  const ScriptValue* lengthValue = record.find("menubaritemlength");

  // 33 to 35: titles and tool tip.
  if (const std::string* title = textEntry(record, "menubaritemtitle")) {
    item.statusItemWithLength(lengthValue);
    item.setTitle(*title);
  }
  if (const std::string* html = textEntry(record, "menubaritemhtmltitle")) {
    std::optional<std::string> baseURL;
    if (const std::string* base = textEntry(record, "menubaritemhtmltitlebaseurl")) baseURL = *base;
    item.statusItemWithLength(lengthValue);
    item.setAttributedTitle(*html, baseURL);
  }
  if (const std::string* toolTip = textEntry(record, "menubaritemtooltip")) {
    item.statusItemWithLength(lengthValue);
    item.setToolTip(*toolTip);
  }

  // 36 and 37: an empty reference removes the image; one that gives no image changes
  // nothing and creates no item.
  if (const std::string* reference = textEntry(record, "menubaritemimage")) {
    if (reference->empty()) {
      item.statusItemWithLength(lengthValue);
      item.setImage(std::nullopt);
    } else if (auto image = menuBarItemImage(*reference, item.menuBarItemImageMaxWidth,
                                             item.menuBarItemImageMaxHeight)) {
      item.statusItemWithLength(lengthValue);
      item.setImage(std::move(image));
    }
  }
  if (const std::string* reference = textEntry(record, "menubaritemalternateimage")) {
    if (reference->empty()) {
      item.statusItemWithLength(lengthValue);
      item.setAlternateImage(std::nullopt);
    } else if (auto image = menuBarItemImage(*reference, item.menuBarItemAlternateImageMaxWidth,
                                             item.menuBarItemAlternateImageMaxHeight)) {
      item.statusItemWithLength(lengthValue);
      item.setAlternateImage(std::move(image));
    }
  }

  // 38 to 40: the click menu (an empty list detaches it), a pop-up now, a context menu
  // shortly after.
  if (const ScriptList* lines = listEntry(record, "menuitemlist")) {
    std::shared_ptr<Menu> menu;
    if (!lines->empty()) menu = menuBuilder_->menuFromMenuRawTextArray(*lines, "Menu");
    item.statusItemWithLength(lengthValue);
    item.setMenu(std::move(menu));
  }
  if (const ScriptList* lines = listEntry(record, "popupmenuitemlist")) {
    if (!lines->empty()) {
      std::shared_ptr<Menu> menu = menuBuilder_->menuFromMenuRawTextArray(*lines, "PopupMenu");
      item.statusItemWithLength(lengthValue);
      item.popUpStatusItemMenu(std::move(menu));
    }
  }
  if (const ScriptList* lines = listEntry(record, "contextmenuitemlist")) {
    if (!lines->empty())
      item.showContextMenuLater(menuBuilder_->menuFromMenuRawTextArray(*lines, "ContextMenu"));
  }
}

}  // namespace tarvel
