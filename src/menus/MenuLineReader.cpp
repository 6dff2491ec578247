/*
 * Applies parsed menu lines one at a time to a menu under construction. Two positions are tracked
 * separately: the top of menuStack_ receives new items, while the directives that change an item
 * go to the title item made last. Size limits and the base URL persist from line to line and
 * affect only the lines after them, so lines must be applied in order.
 */
#include "menus/MenuLineReader.h"

#include <algorithm>
#include <limits>

#include "menus/HtmlText.h"
#include "menus/Images.h"
#include "menus/MenuLineGrammar.h"
#include "values/NumberReading.h"

namespace tarvel {

namespace {

bool startsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

std::optional<Image> itemImage(const std::string& kind, const std::string& source) {
  // The tilde is expanded before the prefixes are tested, and the icon kind goes to its own loader
  // whatever the source looks like.
  std::string expanded = expandTildeInPath(source);
  if (kind == "icon") return iconImageWithPath(expanded);
  // Only these two prefixes make a URL here; "https:" is read as a file path.
  if (startsWith(expanded, "http:") || startsWith(expanded, "file:")) return imageWithURL(expanded);
  return imageWithContentsOfFile(expanded);
}

}  // namespace

std::int32_t menuIntegerValue(const std::string& text) {
  return clampedInt32(integerFromText(text));
}

MenuLineReader::MenuLineReader(std::shared_ptr<Menu> topLevel, MenuSettings& settings)
    : settings_(settings) {
  menuStack_.push_back(std::move(topLevel));
}

MenuItem* MenuLineReader::currentItem() {
  // The pointer returned goes straight into the item vector, so it must not be kept across an
  // addItem on that menu.
  if (!currentMenu_ || currentIndex_ >= currentMenu_->items().size()) return nullptr;
  return &currentMenu_->items()[currentIndex_];
}

void MenuLineReader::addTitleItem(std::string title) {
  Menu& menu = firstMenu();
  menu.addItem(MenuItem::titled(std::move(title), MenuItemAction::Select));
  currentMenu_ = menuStack_.back();
  currentIndex_ = menu.items().size() - 1;
}

void MenuLineReader::setImage(const std::string& kind, const std::string& source) {
  MenuItem* item = currentItem();
  if (!item) return;  // nothing to show it on, so nothing is loaded
  auto image = itemImage(kind, source);
  if (!image) return;
  // The source is recorded as the line gave it, before tilde expansion.
  image->source = source;
  fitImageSize(*image, imageMaxWidth_, imageMaxHeight_);
  // Loading may have taken a while but cannot have changed the menus; look the item up again.
  if ((item = currentItem())) item->image = std::move(image);
}

void MenuLineReader::apply(const std::string& line) {
  MenuLine parsed = parseMenuLine(line);
  MenuItem* item = nullptr;
  switch (parsed.kind) {
    case MenuLineKind::ContextMenuPositionX:
      settings_.contextMenuX = parsed.capture1;
      break;
    case MenuLineKind::ContextMenuPositionY:
      settings_.contextMenuY = parsed.capture1;
      break;
    case MenuLineKind::ImageMaxWidth:
      imageMaxWidth_ = menuIntegerValue(parsed.capture1);
      break;
    case MenuLineKind::ImageMaxHeight:
      imageMaxHeight_ = menuIntegerValue(parsed.capture1);
      break;
    case MenuLineKind::FontSize:
      // The directive is recognised but has no effect; it does not become a title.
      break;
    case MenuLineKind::BaseURL:
      baseURL_ = parsed.capture1;
      break;
    case MenuLineKind::Submenu: {
      auto submenu = std::make_shared<Menu>(menuStack_.front()->menuType());
      // Without a current item the submenu is filled but attached to nothing.
      if ((item = currentItem())) item->submenu = submenu;
      // Later items go into the submenu from here on, but the current item stays the parent until
      // a title is added inside.
      menuStack_.push_back(std::move(submenu));
      break;
    }
    case MenuLineKind::EndSubmenu:
      // A surplus end line is ignored, which keeps the top-level menu on the stack. The current
      // item is left alone: after A, submenu, B, end submenu, a tag line still applies to B.
      if (menuStack_.size() > 1) menuStack_.pop_back();
      break;
    case MenuLineKind::Disable:
      if ((item = currentItem())) item->enabled = false;
      break;
    case MenuLineKind::State:
      // Values other than those listed leave the state as it was; a new item starts as Off.
      if ((item = currentItem())) {
        const std::string& value = parsed.capture1;
        if (value == "on" || value == "1" || value == "true")
          item->state = MenuItemState::On;
        else if (value == "mixed" || value == "-1")
          item->state = MenuItemState::Mixed;
      }
      break;
    case MenuLineKind::Image:
      setImage(parsed.capture1, parsed.capture2);
      break;
    case MenuLineKind::Tag:
      if ((item = currentItem())) item->tag = menuIntegerValue(parsed.capture1);
      break;
    case MenuLineKind::SeparatorItem:
      // A separator does not become the current item, so a disable line after it still reaches the
      // title before it.
      firstMenu().addItem(MenuItem::separator());
      break;
    case MenuLineKind::Html:
      if ((item = currentItem())) {
        item->html = parsed.capture1;
        // Copies the base in force now; a later base URL line does not alter this item.
        item->htmlBaseURL = baseURL_;
        item->htmlPlainText = plainTextFromHtml(parsed.capture1);
      }
      break;
    case MenuLineKind::Title:
      addTitleItem(std::move(parsed.capture1));
      break;
    case MenuLineKind::PlainTitle:
      addTitleItem(line);
      break;
  }
}

}  // namespace tarvel
