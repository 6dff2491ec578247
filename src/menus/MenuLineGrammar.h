#pragma once

#include <string>

namespace tarvel {

// The directives of the menu text language, in the order lines are tested against them.
enum class MenuLineKind {
  ContextMenuPositionX,
  ContextMenuPositionY,
  ImageMaxWidth,
  ImageMaxHeight,
  FontSize,
  BaseURL,
  Submenu,
  EndSubmenu,
  Disable,
  State,
  Image,
  Tag,
  SeparatorItem,
  Html,
  Title,
  PlainTitle,  // a line that fits no directive: the whole line is the title
};

struct MenuLine {
  MenuLineKind kind = MenuLineKind::PlainTitle;
  std::string capture1;  // the directive's value (for Image: the kind, "image" or "icon")
  std::string capture2;  // Image only: the source
};

// Classifies menu lines. Each directive is "---" and a fixed word at the very start of the
// line, most followed by a blank and a value; the first directive that fits decides, and
// a line that fits none is a plain title. A value runs to the end of the line's first
// line (a line break, vertical tab, form feed, U+0085, U+2028 or U+2029 ends it); the html
// and title values take the following lines too (they stop only at the last four). A
// value is never empty. Values are cut from the line's own bytes, which need not be UTF-8.
// This is what the patterns `^---word (.+)` and `^---word ((?:.|\n|\r)+)` find; the
// lines are matched by hand so that building a menu starts no regular-expression engine.
MenuLine parseMenuLine(const std::string& line);

}  // namespace tarvel
