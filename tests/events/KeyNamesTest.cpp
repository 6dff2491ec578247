/*
 * Checks how KeyNames turns a text into a key code: fixed key names match in any letter case and
 * are tried first, then the characters of the keyboard layout, matched exactly. The layout is read
 * in full at the first lookup and kept, so later changes to it go unnoticed.
 */
#include <gtest/gtest.h>

#include "events/KeyNames.h"
#include "platform/sim/SimKeyboard.h"

namespace tarvel {
namespace {

TEST(KeyNames, NamesComeBeforeTheLayoutAndCharactersKeepTheirCase) {
  platform::SimKeyboard keyboard;
  KeyNames names(&keyboard);
  struct Case {
    const char* text;
    std::uint16_t code;
  } cases[] = {
      {"space", 49},
      {"Space", 49},
      {"SPACE", 49},
      {"return", 36},
      {"keypad enter", 76},
      {"Keypad Enter", 76},
      {"f1", 122},
      {"F19", 80},
      {"pagedown", 121},
      {".", 47},
      {"\u00a5", 93},
      {"\\", 93},
      {"-", 27},
      {"/", 44},  // names, before the keypad keys of the layout
      {"a", 0},
      {"A", KeyNames::kNoKey},  // the layout holds the small letter
      {"=", 81},
      {"*", 67},
      {"1", 18},  // the later key code wins
      {"'", 39},
      {"<", 10},
      {"\r", 76},
      {"", KeyNames::kNoKey},
      {"ab", KeyNames::kNoKey},
      {"\u00e9", KeyNames::kNoKey},
      {"spacebar", KeyNames::kNoKey},
      {"\xff", KeyNames::kNoKey},
      {"\xf0\x9f\x98\x80", KeyNames::kNoKey},  // two UTF-16 units
  };
  for (const auto& c : cases) EXPECT_EQ(names.NSStringToKeyCode(c.text), c.code) << c.text;
  // Built with an explicit length, because a plain C string would end at the zero byte and merely
  // repeat the empty-text case.
  EXPECT_EQ(names.NSStringToKeyCode(std::string("\0", 1)), KeyNames::kNoKey);
}

// A layout that changes and counts how often it is read.
class CountingLayout : public platform::KeyboardLayout {
 public:
  // Only code 0 yields a character, so a lookup of q must return 0; reads is mutable because this
  // method is const.
  std::optional<char16_t> characterOfKey(int keyCode) const override {
    ++reads;
    if (keyCode == 0) return character;
    return std::nullopt;
  }
  char16_t character = u'q';
  mutable int reads = 0;
};

TEST(KeyNames, TheLayoutIsReadOnceAtTheFirstLookup) {
  CountingLayout layout;
  KeyNames names(&layout);
  EXPECT_EQ(layout.reads, 0);
  EXPECT_EQ(names.NSStringToKeyCode("q"), 0);
  EXPECT_EQ(layout.reads, 129) << "codes 0 to 128";
  layout.character = u'z';
  EXPECT_EQ(names.NSStringToKeyCode("q"), 0) << "a later layout change is not seen";
  EXPECT_EQ(names.NSStringToKeyCode("z"), KeyNames::kNoKey);
  EXPECT_EQ(layout.reads, 129);
}

// A null layout is allowed: tab still resolves by name, while a, which needs the layout, gives
// kNoKey.
TEST(KeyNames, WithoutALayoutOnlyNamesResolve) {
  KeyNames names(nullptr);
  EXPECT_EQ(names.NSStringToKeyCode("tab"), 48);
  EXPECT_EQ(names.NSStringToKeyCode("a"), KeyNames::kNoKey);
}

}  // namespace
}  // namespace tarvel
