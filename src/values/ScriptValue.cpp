/*
 * Values here are a small tagged cell: numbers, booleans and codes sit in place, while text,
 * lists, records and engine objects sit behind one shared pointer that is read only after the kind
 * has been checked. Copies share that payload until a non-const list() or record() asks for write
 * access, which goes through detached() and splits it off. Records keep their entries in insertion
 * order in a vector and, once large enough, add a hash table of positions into it. That table has
 * to follow each change of positions, so additions go through set() and removals through erase()
 * or clear().
 */
#include "values/ScriptValue.h"

#include <cmath>
#include <functional>
#include <limits>

#include "values/Descriptor.h"

namespace tarvel {

namespace {
// The const accessors return references, so a value of another kind needs a lasting empty object
// to refer to. Reading the wrong kind therefore gives an empty result and does not fail.
const std::string kEmptyText;
const ScriptList kEmptyList;
const ScriptRecord kEmptyRecord;
const std::shared_ptr<const Descriptor> kNoDescriptor;
// Up to 16 entries are scanned; the 17th makes set() build the index, if all keys are text.
constexpr std::size_t kIndexThreshold = 16;
}  // namespace

static_assert(sizeof(ScriptValue) == 32, "values stay small: big stores hold millions");

ScriptValue::ScriptValue() = default;
ScriptValue::ScriptValue(const char* text) : ScriptValue(std::string(text)) {}
ScriptValue::ScriptValue(std::string_view text) : ScriptValue(std::string(text)) {}
ScriptValue::ScriptValue(std::string text)
    : kind_(Kind::Text), payload_(std::make_shared<std::string>(std::move(text))) {}
ScriptValue::ScriptValue(ScriptList list)
    : kind_(Kind::List), payload_(std::make_shared<ScriptList>(std::move(list))) {}
ScriptValue::ScriptValue(ScriptRecord record)
    : kind_(Kind::Record), payload_(std::make_shared<ScriptRecord>(std::move(record))) {}

ScriptValue ScriptValue::boolean(bool value) {
  ScriptValue v;
  v.kind_ = Kind::Boolean;
  v.integer_ = value ? 1 : 0;
  return v;
}

ScriptValue ScriptValue::int16(std::int16_t value) {
  return makeInteger(value, Storage::Int16);
}
ScriptValue ScriptValue::int32(std::int32_t value) {
  return makeInteger(value, Storage::Int32);
}
ScriptValue ScriptValue::uint32(std::uint32_t value) {
  return makeInteger(value, Storage::UInt32);
}
ScriptValue ScriptValue::int64(std::int64_t value) {
  return makeInteger(value, Storage::Int64);
}
// 2147483647 is held as Int32, 2147483648 as Int64.
ScriptValue ScriptValue::integer(std::int64_t value) {
  bool fits = value >= std::numeric_limits<std::int32_t>::min() &&
              value <= std::numeric_limits<std::int32_t>::max();
  return makeInteger(value, fits ? Storage::Int32 : Storage::Int64);
}

// The float widens to double without loss; only the storage tag remembers that it was single.
ScriptValue ScriptValue::single(float value) {
  ScriptValue v = real(value);
  v.storage_ = Storage::Single;
  return v;
}

ScriptValue ScriptValue::real(double value) {
  ScriptValue v;
  v.kind_ = Kind::Real;
  v.storage_ = Storage::Double;
  v.real_ = value;
  return v;
}

// Casting a double beyond the 64-bit range is undefined, so the limit sits a little below 2^63.
// The cast cuts toward zero: -2.7 gives -2. NaN and the infinities give 0.
std::int64_t ScriptValue::wholePart(double value) {
  return std::isfinite(value) && std::fabs(value) < 9.2e18 ? static_cast<std::int64_t>(value) : 0;
}

ScriptValue ScriptValue::code(FourCharCode code) {
  ScriptValue v;
  v.kind_ = Kind::Code;
  v.code_ = code;
  return v;
}

ScriptValue ScriptValue::script(std::shared_ptr<const Descriptor> descriptor) {
  ScriptValue v;
  v.kind_ = Kind::Script;
  // Without a descriptor the kind is still Script but there is no payload, and scriptDescriptor()
  // then answers with the null pointer.
  if (descriptor)
    v.payload_ = std::make_shared<std::shared_ptr<const Descriptor>>(std::move(descriptor));
  return v;
}

ScriptValue ScriptValue::makeInteger(std::int64_t value, Storage storage) {
  ScriptValue v;
  v.kind_ = Kind::Integer;
  v.storage_ = storage;
  v.integer_ = value;
  return v;
}

const std::string& ScriptValue::text() const {
  return kind_ == Kind::Text && payload_ ? *payloadAs<std::string>() : kEmptyText;
}
const ScriptList& ScriptValue::list() const {
  return kind_ == Kind::List && payload_ ? *payloadAs<ScriptList>() : kEmptyList;
}
const ScriptRecord& ScriptValue::record() const {
  return kind_ == Kind::Record && payload_ ? *payloadAs<ScriptRecord>() : kEmptyRecord;
}
const std::shared_ptr<const Descriptor>& ScriptValue::scriptDescriptor() const {
  if (kind_ != Kind::Script || !payload_) return kNoDescriptor;
  return *payloadAs<std::shared_ptr<const Descriptor>>();
}

template <typename T>
T& ScriptValue::detached(Kind kind) {
  // A value of another kind loses its old content here and becomes an empty list or record.
  if (kind_ != kind || !payload_) {
    *this = ScriptValue();
    kind_ = kind;
    payload_ = std::make_shared<T>();
  } else if (payload_.use_count() > 1) {
    // The copy is one level deep: nested lists and records stay shared until they are detached
    // themselves. Do not keep the returned reference across a copy of this value, since a later
    // write through it would reach both.
    payload_ = std::make_shared<T>(*payloadAs<T>());
  }
  return *payloadAs<T>();
}

ScriptList& ScriptValue::list() {
  return detached<ScriptList>(Kind::List);
}

ScriptRecord& ScriptValue::record() {
  return detached<ScriptRecord>(Kind::Record);
}

bool ScriptValue::operator==(const ScriptValue& other) const {
  bool numeric = kind_ == Kind::Integer || kind_ == Kind::Real || kind_ == Kind::Boolean;
  bool otherNumeric =
      other.kind_ == Kind::Integer || other.kind_ == Kind::Real || other.kind_ == Kind::Boolean;
  if (numeric && otherNumeric) {
    // Without a real, the 64-bit integers are compared exactly. With one, both sides become
    // doubles, so integer 9007199254740993 equals real 9007199254740992.0.
    if (kind_ != Kind::Real && other.kind_ != Kind::Real) return integer_ == other.integer_;
    return realValue() == other.realValue();
  }
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::Null:
      return true;
    case Kind::Text:
      return text() == other.text();
    case Kind::Code:
      return code_ == other.code_;
    case Kind::List:
      // A shared payload settles equality without a walk, even for a list holding a NaN, which
      // alone equals nothing.
      return payload_ == other.payload_ || list() == other.list();
    case Kind::Record:
      return payload_ == other.payload_ || record() == other.record();
    case Kind::Script:
      return scriptDescriptor() == other.scriptDescriptor();
    default:
      return false;
  }
}

ScriptRecord::ScriptRecord(std::initializer_list<Entry> entries) {
  // Going through set() makes a repeated key keep its first place and take its last value.
  for (const auto& entry : entries) set(entry.first, entry.second);
}

std::ptrdiff_t ScriptRecord::indexOf(const RecordKey& key) const {
  if (!key.isCode && !textSlots_.empty()) return indexedPosition(key.text);
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].first == key) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

const ScriptValue* ScriptRecord::find(const RecordKey& key) const {
  auto i = indexOf(key);
  return i < 0 ? nullptr : &entries_[i].second;
}

const ScriptValue* ScriptRecord::findIndexed(std::string_view textKey) const {
  auto i = indexedPosition(textKey);
  return i < 0 ? nullptr : &entries_[i].second;
}

ScriptValue* ScriptRecord::find(const RecordKey& key) {
  auto i = indexOf(key);
  return i < 0 ? nullptr : &entries_[i].second;
}

// Needs a non-empty index, as the mask comes from its size. The loop ends because at least half
// the slots are free, and it may stop at the first free one because erase() rebuilds the table and
// leaves no gaps in a probe chain.
std::ptrdiff_t ScriptRecord::indexedPosition(std::string_view textKey) const {
  const std::size_t mask = textSlots_.size() - 1;
  for (std::size_t slot = std::hash<std::string_view>{}(textKey)&mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = textSlots_[slot];
    if (held == 0) return -1;
    const RecordKey& key = entries_[held - 1].first;
    if (!key.isCode && key.text == textKey) return static_cast<std::ptrdiff_t>(held - 1);
  }
}

// Expects a text key that is not indexed yet; duplicates are not looked for here.
void ScriptRecord::indexEntry(std::size_t position) {
  const std::size_t mask = textSlots_.size() - 1;
  std::size_t slot = std::hash<std::string_view>{}(entries_[position].first.text) & mask;
  while (textSlots_[slot] != 0) slot = (slot + 1) & mask;
  textSlots_[slot] = static_cast<std::uint32_t>(position + 1);
}

void ScriptRecord::set(const RecordKey& key, ScriptValue value) {
  auto i = indexOf(key);
  if (i >= 0) {
    entries_[i].second = std::move(value);
    return;
  }
  // Appending can move the entries, so pointers got from find() must not be used after a new key
  // is set.
  entries_.emplace_back(key, std::move(value));
  // Without this bit the text lookup in find() would turn the new key away by its length.
  if (!key.isCode) textKeyLengths_ |= lengthBit(key.text.size());
  if (!textSlots_.empty()) {
    // At most half the slots are taken, so that probing stays short.
    if (entries_.size() * 2 > textSlots_.size())
      rebuildIndex();
    else if (!key.isCode)
      indexEntry(entries_.size() - 1);
  } else if (entries_.size() > kIndexThreshold) {
    rebuildIndex();
  }
}

bool ScriptRecord::erase(const RecordKey& key) {
  auto i = indexOf(key);
  if (i < 0) return false;
  entries_.erase(entries_.begin() + i);
  // Entries behind the erased one have moved down by one, so their indexed positions are stale. At
  // 16 entries or fewer the index is dropped.
  rebuildIndex();
  return true;
}

void ScriptRecord::clear() {
  entries_.clear();
  textSlots_.clear();
  textKeyLengths_ = 0;
}

void ScriptRecord::rebuildIndex() {
  textSlots_.clear();
  if (entries_.size() <= kIndexThreshold) return;
  // Code keys are rare and found by scanning; an index only ever holds text keys, so a
  // record with code keys keeps scanning.
  for (const auto& entry : entries_)
    if (entry.first.isCode) return;
  // Starting at four slots or more per entry leaves room to grow: 17 entries get 128 slots, which
  // last until the 65th entry brings 512.
  std::size_t slots = 64;
  while (slots < entries_.size() * 4) slots <<= 1;
  textSlots_.assign(slots, 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) indexEntry(i);
}

// An empty record passes both this test and hasOnlyCodeKeys().
bool ScriptRecord::hasOnlyTextKeys() const {
  for (const auto& entry : entries_)
    if (entry.first.isCode) return false;
  return true;
}

bool ScriptRecord::hasOnlyCodeKeys() const {
  for (const auto& entry : entries_)
    if (!entry.first.isCode) return false;
  return true;
}

bool ScriptRecord::operator==(const ScriptRecord& other) const {
  // Keys are unique, so with equal sizes it is enough to look up this record's keys in the other.
  if (size() != other.size()) return false;
  for (const auto& entry : entries_) {
    const ScriptValue* value = other.find(entry.first);
    if (!value || *value != entry.second) return false;
  }
  return true;
}

}  // namespace tarvel
