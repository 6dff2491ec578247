/*
 * Sorts mixed script values by giving each one a rank for its kind and, for texts, a byte key
 * computed once. sortValues fills one SortItem per value, sorts those with itemLess and then moves
 * the values into the new order. textSortKey picks how a key is made: the text itself, its
 * case-folded form or an ICU sort key. The two ICU collators are shared static state, opened when
 * first needed and kept until resetCollators drops them.
 */
#include "commands/store/ValueOrdering.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace tarvel {

namespace {

// Lets the smart pointer close a collator through ICU, which owns its memory, when a slot is reset
// or the program ends.
struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using CollatorHandle = std::unique_ptr<UCollator, CollatorCloser>;

// Any order but LocalizedStandard shares the case-insensitive slot, so callers should ask for
// localized orders only.
CollatorHandle& collatorSlot(ValueOrder order) {
  static CollatorHandle caseInsensitive;
  static CollatorHandle standard;
  return order == ValueOrder::LocalizedStandard ? standard : caseInsensitive;
}

// The collator of the default locale for a localized order, opened on first use. The
// case-insensitive one ignores letter case (secondary strength); the file-browser one reads
// runs of digits as numbers and lets letter case decide only between otherwise equal names.
UCollator* collatorFor(ValueOrder order) {
  CollatorHandle& slot = collatorSlot(order);
  if (slot) return slot.get();
  // ICU reads the C and POSIX locales as "en_US_POSIX", whose collation orders letters by
  // code (all capitals first); a process with no locale set gets the root collation instead.
  const char* locale = uloc_getDefault();
  if (std::strcmp(locale, "en_US_POSIX") == 0) locale = "";
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(locale, &status);
  if (U_FAILURE(status) || !collator) {
    // The status must be cleared before the second try, because ICU functions return at once when
    // they are handed a failed status.
    if (collator) ucol_close(collator);
    status = U_ZERO_ERROR;
    collator = ucol_open("", &status);  // the root collation is built into ICU
    if (U_FAILURE(status) || !collator) return nullptr;
  }
  status = U_ZERO_ERROR;
  if (order == ValueOrder::LocalizedStandard) {
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_TERTIARY, &status);
  } else {
    ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
  }
  // The slot is filled once the collator is set up. When neither open succeeds it stays empty, so
  // the next call tries again.
  slot.reset(collator);
  return collator;
}

// UTF-8 never needs more UTF-16 units than bytes, and the extra unit leaves room for the
// terminator ICU writes. Bad bytes become U+FFFD, so texts that differ only in them can get equal
// keys.
std::u16string utf16Of(const std::string& text) {
  std::u16string out(text.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string utf8Of(const std::u16string& text) {
  // One UTF-16 unit takes at most three bytes; a surrogate pair takes four for its two units. The
  // last byte is for the terminator.
  std::string out(text.size() * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// The folded text goes back to UTF-8 because UTF-16 units do not sort by code point: U+1F600
// starts with unit D83D, which is below FF5E, yet its code point is higher. In UTF-8 its first
// byte F0 sorts after EF, as it should.
std::string foldedKey(const std::string& text) {
  std::u16string source = utf16Of(text);
  // Full case folding can lengthen a text (ß -> ss) but never beyond three units a unit.
  std::u16string folded(source.size() * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), source.data(),
                                 static_cast<int32_t>(source.size()), U_FOLD_CASE_DEFAULT, &status);
  // A text that cannot be folded sorts by its own bytes, so the sort still goes through.
  if (U_FAILURE(status)) return text;
  folded.resize(static_cast<std::size_t>(length));
  // UTF-8 byte order is code point order.
  return utf8Of(folded);
}

std::string collationKey(const std::string& text, ValueOrder order) {
  UCollator* collator = collatorFor(order);
  if (!collator) return text;
  std::u16string source = utf16Of(text);
  std::string key(source.size() * 4 + 16, '\0');
  auto call = [&] {
    return ucol_getSortKey(collator, source.data(), static_cast<int32_t>(source.size()),
                           reinterpret_cast<uint8_t*>(key.data()),
                           static_cast<int32_t>(key.size()));
  };
  int32_t length = call();
  // ICU returns the full length needed even when the buffer is too small. Ten units get a buffer
  // of 56 bytes; if the key needs 70, the buffer grows to 70 and the call is repeated, leaving 69
  // bytes once the ending zero is cut.
  if (length > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(length));
    length = call();
  }
  // The key ends in a zero byte that takes no part in the order.
  key.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
  return key;
}

int kindRank(const ScriptValue& value) {
  switch (value.kind()) {
    case ScriptValue::Kind::Boolean:
    case ScriptValue::Kind::Integer:
    case ScriptValue::Kind::Real:
      return 0;
    case ScriptValue::Kind::Text:
      return 1;
    case ScriptValue::Kind::Code:
      return 2;
    case ScriptValue::Kind::Null:
      return 3;
    case ScriptValue::Kind::List:
      return 4;
    case ScriptValue::Kind::Record:
      return 5;
    case ScriptValue::Kind::Script:
      return 6;
  }
  return 7;
}

// What is filled depends on the rank: numbers use isReal, integer and real, texts use key, and
// codes put their value in integer. The index is the value's place in the unsorted list.
struct SortItem {
  int rank = 0;
  bool isReal = false;
  std::int64_t integer = 0;
  double real = 0;
  std::string key;
  std::size_t index = 0;
};

// Numbers by value: two integers exactly, otherwise as doubles with NaN last.
bool numberLess(const SortItem& a, const SortItem& b) {
  // Kept apart from the double comparison because doubles cannot tell large integers apart:
  // 9007199254740992 and 9007199254740993 become the same double.
  if (!a.isReal && !b.isReal) return a.integer < b.integer;
  double x = a.isReal ? a.real : static_cast<double>(a.integer);
  double y = b.isReal ? b.real : static_cast<double>(b.integer);
  // A plain comparison with NaN is false both ways, which would make NaN equal to every number and
  // upset the sort. Here a number is less than NaN, and two NaNs are equal.
  if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
  return x < y;
}

bool itemLess(const SortItem& a, const SortItem& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  switch (a.rank) {
    case 0:
      return numberLess(a, b);
    case 1:
      // Strings compare by unsigned bytes, which is the order that both UTF-8 texts and ICU sort
      // keys rely on.
      return a.key < b.key;
    case 2:
      return a.integer < b.integer;
    default:
      // Neither of two such items is less than the other, so the stable sort leaves them in their
      // given order.
      return false;
  }
}

}  // namespace

ValueOrder orderNamed(const ScriptValue& name, ValueOrder otherwise) {
  if (!name.isText()) return otherwise;
  const std::string& text = name.text();
  if (text == "compare") return ValueOrder::Compare;
  if (text == "caseInsensitiveCompare") return ValueOrder::CaseInsensitive;
  if (text == "localizedCaseInsensitiveCompare") return ValueOrder::LocalizedCaseInsensitive;
  if (text == "localizedStandardCompare") return ValueOrder::LocalizedStandard;
  return otherwise;
}

std::string textSortKey(const std::string& text, ValueOrder order) {
  switch (order) {
    case ValueOrder::CaseInsensitive:
      return foldedKey(text);
    case ValueOrder::LocalizedCaseInsensitive:
    case ValueOrder::LocalizedStandard:
      return collationKey(text, order);
    default:
      return text;
  }
}

void sortValues(ScriptList& values, ValueOrder order) {
  if (order == ValueOrder::None || values.size() < 2) return;
  std::vector<SortItem> items(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ScriptValue& value = values[i];
    SortItem& item = items[i];
    item.index = i;
    item.rank = kindRank(value);
    if (item.rank == 0) {
      item.isReal = value.isReal();
      item.integer = value.integerValue();
      item.real = value.realValue();
    } else if (item.rank == 1) {
      // Computed here, before sorting, because the sort compares an item many times and folding or
      // collation would be repeated at each comparison.
      item.key = textSortKey(value.text(), order);
    } else if (item.rank == 2) {
      item.integer = value.codeValue();
    }
  }
  std::stable_sort(items.begin(), items.end(), itemLess);
  ScriptList sorted;
  sorted.reserve(values.size());
  // The indexes are a permutation of the list, so each value is moved out exactly once.
  for (const SortItem& item : items) sorted.push_back(std::move(values[item.index]));
  values = std::move(sorted);
}

// Pointers from collatorFor are no longer valid after this; collationKey fetches its own at each
// call. Keys made before and after a reset may come from different locales and should not be
// compared.
void resetCollators() {
  collatorSlot(ValueOrder::LocalizedStandard).reset();
  collatorSlot(ValueOrder::LocalizedCaseInsensitive).reset();
}

}  // namespace tarvel
