/*
 * Carries out list operations chosen by name. handleNSMutableArray finds the function in a static
 * table and calls it with the list and two argument values; the function works on that list
 * directly and returns a result, or no value when it has nothing to report. Positions given and
 * returned count from 1, and yes-or-no answers are the integers 1 and 0. Functions that rebuild
 * the list move its items into a new one and assign that back at the end, so an item must not be
 * read after it has been moved.
 */
#include "commands/collections/ListOperations.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "commands/collections/CollectionArguments.h"
#include "commands/collections/ValueHashing.h"
#include "commands/regex/IcuRegex.h"
#include "commands/store/ValueOrdering.h"
#include "commands/store/ValueText.h"
#include "values/NumberReading.h"
#include "values/RecordHelpers.h"

namespace tarvel {

namespace {

using Result = std::optional<ScriptValue>;
using Operation = Result (*)(ScriptList&, const ScriptValue&, const ScriptValue&);

Result integerResult(std::int64_t value) {
  return ScriptValue::integer(value);
}

// Values that compare equal found by hashing, so that set operations stay linear.
struct ValuePointerHash {
  // Hashes the value behind the pointer, not the address, to agree with ValuePointerEqual. A
  // ValueSet owns nothing: the values it points to must stay in place and unchanged while it is in
  // use.
  std::size_t operator()(const ScriptValue* value) const { return ScriptValueHash()(*value); }
};
struct ValuePointerEqual {
  bool operator()(const ScriptValue* a, const ScriptValue* b) const { return *a == *b; }
};
using ValueSet = std::unordered_set<const ScriptValue*, ValuePointerHash, ValuePointerEqual>;

// --- reading --------------------------------------------------------------------------

Result objectAtIndex(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  auto position = readInteger(v1);
  // Position 0 names no item, because counting starts at 1 from the front and at -1 from the back.
  if (!position || *position == 0) return std::nullopt;
  auto size = static_cast<std::int64_t>(list.size());
  // In a list of three, 1 becomes index 0, -1 becomes 2 and -3 becomes 0; 4 and -4 become 3 and
  // -1, which the range check turns away.
  std::int64_t index = *position > 0 ? *position - 1 : size + *position;
  if (index < 0 || index >= size) return std::nullopt;
  return list[static_cast<std::size_t>(index)];
}

Result indexOfObject(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  auto found = std::find(list.begin(), list.end(), v1);
  // An absent item is reported as -1 rather than as no value; with duplicates the first position
  // is returned.
  if (found == list.end()) return integerResult(-1);
  return integerResult(found - list.begin() + 1);
}

Result containsObject(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  return integerResult(std::find(list.begin(), list.end(), v1) != list.end() ? 1 : 0);
}

Result count(ScriptList& list, const ScriptValue&, const ScriptValue&) {
  return integerResult(static_cast<std::int64_t>(list.size()));
}

Result join(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  // The separator goes only between items, so a single item comes back as its own text form and an
  // empty list gives the empty text.
  std::string separator = textForm(v1);
  std::string joined;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) joined += separator;
    joined += textForm(list[i]);
  }
  return ScriptValue(std::move(joined));
}

Result isEqualToArray(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  // A value that is no list answers 0 instead of no value, and an empty record equals an empty
  // list.
  const ScriptList* other = listArgument(v1);
  return integerResult(other && *other == list ? 1 : 0);
}

// --- adding and removing ----------------------------------------------------------------

Result pop(ScriptList& list, const ScriptValue&, const ScriptValue&) {
  if (list.empty()) return std::nullopt;
  // The item is moved out before pop_back destroys its slot.
  ScriptValue last = std::move(list.back());
  list.pop_back();
  return last;
}

Result shift(ScriptList& list, const ScriptValue&, const ScriptValue&) {
  if (list.empty()) return std::nullopt;
  ScriptValue first = std::move(list.front());
  // The remaining items all move down one place, so the cost grows with the length of the list,
  // unlike pop.
  list.erase(list.begin());
  return first;
}

Result push(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  list.push_back(v1);
  return std::nullopt;
}

Result unshift(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  list.insert(list.begin(), v1);
  return std::nullopt;
}

Result addObjectsFromArray(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  if (const ScriptList* other = listArgument(v1))
    list.insert(list.end(), other->begin(), other->end());
  return std::nullopt;
}

Result setList(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  // An empty record empties the list; an argument that is neither that nor a list leaves it as it
  // was.
  if (const ScriptList* other = listArgument(v1)) list = *other;
  return std::nullopt;
}

Result head(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  auto keep = readInteger(v1);
  // Keeps the first items: [a, b, c] with 2 becomes [a, b], and 0 empties the list. A negative or
  // unreadable count changes nothing. The size test stops resize from padding a shorter list.
  if (keep && *keep >= 0 && static_cast<std::uint64_t>(*keep) < list.size())
    list.resize(static_cast<std::size_t>(*keep));
  return std::nullopt;
}

Result tail(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  auto keep = readInteger(v1);
  // Keeps the last items: [a, b, c] with 2 becomes [b, c]. Without the size test the end of the
  // erased range could lie before the start of the list.
  if (keep && *keep >= 0 && static_cast<std::uint64_t>(*keep) < list.size())
    list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(*keep));
  return std::nullopt;
}

Result removeLastObject(ScriptList& list, const ScriptValue&, const ScriptValue&) {
  // Unlike pop, this does not hand back the removed item.
  if (!list.empty()) list.pop_back();
  return std::nullopt;
}

Result removeObject(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  // Removes every item equal to the argument, not just the first; the others keep their order.
  list.erase(std::remove(list.begin(), list.end(), v1), list.end());
  return std::nullopt;
}

Result removeAllObjects(ScriptList& list, const ScriptValue&, const ScriptValue&) {
  list.clear();
  return std::nullopt;
}

Result removeObjectsInArray(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  const ScriptList* other = listArgument(v1);
  if (!other || other->empty()) return std::nullopt;
  // One hash lookup per item replaces a scan of the whole argument list. The set points into that
  // list, which must stay unchanged until the erase is done.
  ValueSet unwanted;
  for (const ScriptValue& item : *other) unwanted.insert(&item);
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const ScriptValue& item) { return unwanted.count(&item) > 0; }),
             list.end());
  return std::nullopt;
}

Result uniq(ScriptList& list, const ScriptValue&, const ScriptValue&) {
  ScriptList kept;
  kept.reserve(list.size());  // the set points into `kept`, which must not move
  ValueSet seen;
  for (ScriptValue& item : list) {
    if (seen.count(&item)) continue;
    // The first of several equal items stays, so [1, 2, 1, 3, 2] becomes [1, 2, 3]. The set gets
    // the address of the kept item because the original has just been moved from.
    kept.push_back(std::move(item));
    seen.insert(&kept.back());
  }
  list = std::move(kept);
  return std::nullopt;
}

Result sort(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  sortValues(list, orderNamed(v1, ValueOrder::Compare));
  return std::nullopt;
}

// --- inserting ----------------------------------------------------------------------

Result insertAroundEveryItem(ScriptList& list, const ScriptValue& v1, bool after) {
  ScriptList out;
  out.reserve(list.size() * 2);
  for (ScriptValue& item : list) {
    // With x as the argument, [a, b] becomes [x, a, x, b] here and [a, x, b, x] when inserting
    // after.
    if (!after) out.push_back(v1);
    out.push_back(std::move(item));
    if (after) out.push_back(v1);
  }
  list = std::move(out);
  return std::nullopt;
}

Result insertAfterEveryItem(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  return insertAroundEveryItem(list, v1, true);
}

Result insertBeforeEveryItem(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  return insertAroundEveryItem(list, v1, false);
}

Result insertAroundTheItem(ScriptList& list, const ScriptValue& v1, const ScriptValue& v2,
                           bool after) {
  ScriptList out;
  out.reserve(list.size());
  std::int64_t insertions = 0;
  for (ScriptValue& item : list) {
    // The comparison has to come before the move, and its outcome is needed again after it.
    bool match = item == v1;
    if (match && !after) out.push_back(v2);
    out.push_back(std::move(item));
    // For [a, b, a], inserting x after a gives [a, x, b, a, x] and the result 2. The loop walks
    // the old list, so inserted values are never matched themselves, even when v2 equals v1.
    if (match && after) out.push_back(v2);
    insertions += match ? 1 : 0;
  }
  list = std::move(out);
  return integerResult(insertions);
}

Result insertAfterTheItem(ScriptList& list, const ScriptValue& v1, const ScriptValue& v2) {
  return insertAroundTheItem(list, v1, v2, true);
}

Result insertBeforeTheItem(ScriptList& list, const ScriptValue& v1, const ScriptValue& v2) {
  return insertAroundTheItem(list, v1, v2, false);
}

// --- texts and patterns ---------------------------------------------------------------

Result keepMatching(ScriptList& list, const ScriptValue& v1, bool wanted) {
  auto pattern = textArgument(v1);
  // Checked before anything is moved: with an unusable pattern no item would be kept, and the list
  // would end up empty instead of unchanged.
  if (!pattern || !cachedRegex(*pattern)) return std::nullopt;
  ScriptList kept;
  for (ScriptValue& item : list) {
    // Items that are not texts are dropped by both grep and notgrep: with the pattern "a", ["ab",
    // 5, "cd"] becomes ["ab"] or ["cd"]. The two results therefore need not add up to the original
    // list.
    if (!item.isText()) continue;
    auto matched = regexIsMatched(*pattern, item.text());
    // A match attempt that gives no answer also drops the item, whichever outcome is wanted.
    if (matched && *matched == wanted) kept.push_back(std::move(item));
  }
  list = std::move(kept);
  return std::nullopt;
}

Result grep(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  return keepMatching(list, v1, true);
}

Result notGrep(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  return keepMatching(list, v1, false);
}

Result addTextToEveryItem(ScriptList& list, const ScriptValue& v1, bool append) {
  auto text = textArgument(v1);
  if (!text) return std::nullopt;
  for (ScriptValue& item : list) {
    auto itemText = textArgument(item);
    if (!itemText) continue;  // lists, records and codes have no text to extend
    // Number and boolean items turn into texts for good, since their text form is what gets
    // extended.
    item = ScriptValue(append ? *itemText + *text : *text + *itemText);
  }
  return std::nullopt;
}

Result appendTextToEveryItem(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  return addTextToEveryItem(list, v1, true);
}

Result prependTextToEveryItem(ScriptList& list, const ScriptValue& v1, const ScriptValue&) {
  return addTextToEveryItem(list, v1, false);
}

Result replaceTextToEveryItem(ScriptList& list, const ScriptValue& v1, const ScriptValue& v2) {
  auto pattern = textArgument(v1);
  auto replacement = textArgument(v2);
  if (!pattern || !replacement || !cachedRegex(*pattern)) return std::nullopt;
  // Works on a copy because a replacement can fail at a later item, when earlier ones have already
  // been changed.
  ScriptList out = list;
  for (ScriptValue& item : out) {
    // Unlike in keepMatching, items that are not texts stay in the list untouched.
    if (!item.isText()) continue;
    auto replaced = regexReplaceAll(*pattern, item.text(), *replacement);
    if (!replaced) return std::nullopt;  // a template ICU rejects changes nothing
    item = ScriptValue(std::move(*replaced));
  }
  list = std::move(out);
  return std::nullopt;
}

// Built on the first call and then shared. Keys must be lower case, because the lookup compares
// them exactly with a lower-cased name. Several names may lead to one function, as "trim" and
// "head" do.
const std::unordered_map<std::string, Operation>& operationTable() {
  static const std::unordered_map<std::string, Operation> table = {
      {"objectatindex", objectAtIndex},
      {"indexofobject", indexOfObject},
      {"containsobject", containsObject},
      {"count", count},
      {"length", count},
      {"pop", pop},
      {"shift", shift},
      {"push", push},
      {"addobject", push},
      {"unshift", unshift},
      {"addobjectsfromarray", addObjectsFromArray},
      {"addobjectsfromlist", addObjectsFromArray},
      {"setlist", setList},
      {"setarray", setList},
      {"trim", head},
      {"head", head},
      {"tail", tail},
      {"removelastobject", removeLastObject},
      {"removeobject", removeObject},
      {"removeallobjects", removeAllObjects},
      {"removeobjectsinarray", removeObjectsInArray},
      {"removeobjectsinlist", removeObjectsInArray},
      {"sort", sort},
      {"join", join},
      {"uniq", uniq},
      {"grep", grep},
      {"notgrep", notGrep},
      {"insertaftereveryitem", insertAfterEveryItem},
      {"insertbeforeeveryitem", insertBeforeEveryItem},
      {"insertaftertheitem", insertAfterTheItem},
      {"insertbefortheitem", insertBeforeTheItem},
      {"appendtexttoeveryitem", appendTextToEveryItem},
      {"prependtexttoeveryitem", prependTextToEveryItem},
      {"replacetexttoeveryitem", replaceTextToEveryItem},
      {"isequaltoarray", isEqualToArray},
      {"isequaltolist", isEqualToArray},
  };
  return table;
}

}  // namespace

std::optional<ScriptValue> handleNSMutableArray(ScriptList& list, const std::string& operation,
                                                const ScriptValue& v1, const ScriptValue& v2) {
  const auto& table = operationTable();
  auto found = table.find(operation);
  // The name is first tried as given, which saves the conversion for callers that have already
  // lower-cased it. A name still not found gives no value and leaves the list alone.
  if (found == table.end()) found = table.find(lowercaseText(operation));
  if (found == table.end()) return std::nullopt;
  return found->second(list, v1, v2);
}

ScriptList lowercaseStringArray(const ScriptList& list) {
  ScriptList out;
  out.reserve(list.size());
  // Items that are not texts are copied as they are, so length and positions match the input list,
  // which is not changed.
  for (const ScriptValue& item : list)
    out.push_back(item.isText() ? ScriptValue(lowercaseText(item.text())) : item);
  return out;
}

}  // namespace tarvel
