#include <gtest/gtest.h>

#include "menus/MenuLineGrammar.h"

namespace tarvel {
namespace {

struct LineCase {
  std::string line;
  MenuLineKind kind;
  std::string capture1;
  std::string capture2;
};

TEST(MenuLineGrammar, EachLineFindsTheFirstRuleThatMatches) {
  using K = MenuLineKind;
  const LineCase cases[] = {
      {"Open", K::PlainTitle, "", ""},
      {"", K::PlainTitle, "", ""},
      {"---contextMenuPositionX center", K::ContextMenuPositionX, "center", ""},
      {"---contextMenuPositionY 12 px", K::ContextMenuPositionY, "12 px", ""},
      {"---imageMaxWidth 16", K::ImageMaxWidth, "16", ""},
      {"---imageMaxHeight x", K::ImageMaxHeight, "x", ""},
      {"---fontSize 30", K::FontSize, "30", ""},
      {"---baseURL http://a/", K::BaseURL, "http://a/", ""},
      {"---submenu", K::Submenu, "", ""},
      {"---submenuAnything", K::Submenu, "", ""},
      {"---end submenu", K::EndSubmenu, "", ""},
      {"---end submenus please", K::EndSubmenu, "", ""},
      {"---disable", K::Disable, "", ""},
      {"---disabled", K::Disable, "", ""},
      {"---state on", K::State, "on", ""},
      {"---image ~/a.png", K::Image, "image", "~/a.png"},
      {"---icon Firefox", K::Image, "icon", "Firefox"},
      {"---tag 12abc", K::Tag, "12abc", ""},
      {"---separatorItem", K::SeparatorItem, "", ""},
      {"---html <b>x</b>", K::Html, "<b>x</b>", ""},
      {"---title ---tag 3", K::Title, "---tag 3", ""},
      // No value after the blank, or no blank: a title.
      {"---tag", K::PlainTitle, "", ""},
      {"---state ", K::PlainTitle, "", ""},
      {"---image", K::PlainTitle, "", ""},
      {"---images a", K::PlainTitle, "", ""},
      {"---Tag 3", K::PlainTitle, "", ""},
      {" ---tag 3", K::PlainTitle, "", ""},
      {"--tag 3", K::PlainTitle, "", ""},
      // "(.+)" stops at the end of the first line; "^" anchors at the start of the entry.
      {"---tag 5\n---state on", K::Tag, "5", ""},
      {"---tag \nx", K::PlainTitle, "", ""},
      {"Open\n---tag 5", K::PlainTitle, "", ""},
      {"---contextMenuPositionX a\u2028b", K::ContextMenuPositionX, "a", ""},
      // The html and title rules take the following lines too.
      {"---html <b>a</b>\r\n<i>b</i>", K::Html, "<b>a</b>\r\n<i>b</i>", ""},
      {"---title two\nlines", K::Title, "two\nlines", ""},
      // Bytes that are not UTF-8 are kept as they are in the captures.
      {"---tag 7\xff", K::Tag, "7\xff", ""},
      {"---title \xc3\x28 bad", K::Title, "\xc3\x28 bad", ""},
      {"\xff\xfe", K::PlainTitle, "", ""},
      {std::string("---tag 1\0 2", 11), K::Tag, std::string("1\0 2", 4), ""},
  };
  MenuLineGrammar grammar;
  for (const auto& c : cases) {
    MenuLine parsed = grammar.parse(c.line);
    EXPECT_EQ(parsed.kind, c.kind) << c.line;
    EXPECT_EQ(parsed.capture1, c.capture1) << c.line;
    EXPECT_EQ(parsed.capture2, c.capture2) << c.line;
  }
}

}  // namespace
}  // namespace tarvel
