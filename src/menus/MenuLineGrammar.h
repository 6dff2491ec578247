#pragma once

#include <memory>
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

// Classifies menu lines with the language's ICU patterns. Every pattern starts with
// "^---" and a fixed word, so a pattern is only run on lines that begin with its word;
// the first pattern that matches decides. Captures are cut from the line's own bytes.
class MenuLineGrammar {
 public:
  static constexpr std::size_t kRuleCount = 15;

  MenuLineGrammar();
  ~MenuLineGrammar();
  MenuLineGrammar(const MenuLineGrammar&) = delete;
  MenuLineGrammar& operator=(const MenuLineGrammar&) = delete;

  MenuLine parse(const std::string& line);

 private:
  struct Matchers;
  std::unique_ptr<Matchers> matchers_;
};

}  // namespace tarvel
