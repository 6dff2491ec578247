/*
 * Answers from two fixed tables which key codes exist and which character a key gives. The tables
 * are separate: a code can have a key but no character, such as 65, which is in neither table. No
 * code listed as absent has a character.
 */
#include "platform/sim/SimKeyboard.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tarvel::platform {

namespace {

// Codes with no key: unused codes, the fn key and the Japanese keypad comma.
constexpr int kAbsent[] = {52, 63, 66, 68, 70, 77, 95, 108, 112, 127};

// Pairs of key code and character. The lookup scans from the front and stops at the first match,
// so a code entered twice would give its first character; a character may repeat, as '/' does for
// 44 and 75.
constexpr std::pair<int, char16_t> kCharacters[] = {
    {0, u'a'},     {1, u's'},  {2, u'd'},     {3, u'f'},     {4, u'h'},     {5, u'g'},
    {6, u'z'},     {7, u'x'},  {8, u'c'},     {9, u'v'},     {10, u'<'},    {11, u'b'},
    {12, u'q'},    {13, u'w'}, {14, u'e'},    {15, u'r'},    {16, u'y'},    {17, u't'},
    {18, u'1'},    {19, u'2'}, {20, u'3'},    {21, u'4'},    {22, u'6'},    {23, u'5'},
    {24, u'='},    {25, u'9'}, {26, u'7'},    {27, u'-'},    {28, u'8'},    {29, u'0'},
    {30, u']'},    {31, u'o'}, {32, u'u'},    {33, u'['},    {34, u'i'},    {35, u'p'},
    {36, u'\x0d'}, {37, u'l'}, {38, u'j'},    {39, u'\''},   {40, u'k'},    {41, u';'},
    {42, u'\\'},   {43, u','}, {44, u'/'},    {45, u'n'},    {46, u'm'},    {47, u'.'},
    {48, u'\x09'}, {49, u' '}, {50, u'`'},    {51, u'\x08'}, {53, u'\x1b'}, {67, u'*'},
    {69, u'+'},    {75, u'/'}, {76, u'\x0d'}, {78, u'-'},    {81, u'='},    {117, u'\x7f'}};

}  // namespace

bool SimKeyboard::hasKey(int keyCode) const {
  // Valid codes run from 0 to 127; without this check 128 would pass, since it is not in the
  // absent list.
  if (keyCode < 0 || keyCode >= 128) return false;
  return std::find(std::begin(kAbsent), std::end(kAbsent), keyCode) == std::end(kAbsent);
}

std::optional<char16_t> SimKeyboard::characterOfKey(int keyCode) const {
  for (const auto& [code, character] : kCharacters)
    if (code == keyCode) return character;
  return std::nullopt;
}

}  // namespace tarvel::platform
