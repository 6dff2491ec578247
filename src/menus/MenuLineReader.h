#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "menus/Menu.h"
#include "menus/MenuSettings.h"

namespace tarvel {

// The state of one fresh build: applies menu lines in order to the top-level menu.
class MenuLineReader {
 public:
  MenuLineReader(std::shared_ptr<Menu> topLevel, MenuSettings& settings);

  void apply(const std::string& line);

 private:
  Menu& firstMenu() { return *menuStack_.back(); }
  MenuItem* currentItem();
  void addTitleItem(std::string title);
  void setImage(const std::string& kind, const std::string& source);

  MenuSettings& settings_;
  // The menu that receives new items is the last element here, the top-level menu the
  // first, which never leaves the stack.
  std::vector<std::shared_ptr<Menu>> menuStack_;
  // The title item made last: its menu and its place there (items may move in memory).
  std::shared_ptr<Menu> currentMenu_;
  std::size_t currentIndex_ = 0;
  std::int32_t imageMaxWidth_ = 0;
  std::int32_t imageMaxHeight_ = 0;
  std::optional<std::string> baseURL_;
};

// A directive value read as a signed 32-bit integer: the number the text starts with,
// held to the 32-bit range; 0 when there is none.
std::int32_t menuIntegerValue(const std::string& text);

}  // namespace tarvel
