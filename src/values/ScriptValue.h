#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "values/FourCharCode.h"

namespace tarvel {

class ScriptValue;
class ScriptRecord;
struct Descriptor;

using ScriptList = std::vector<ScriptValue>;

// The host's form of a script value. Lists and records are shared copy-on-write, so
// copying a value is cheap and changing a copy never changes the original.
class ScriptValue {
 public:
  enum class Kind : std::uint8_t { Null, Boolean, Integer, Real, Text, Code, List, Record, Script };
  // How a number is held; decides its script type on the way back ('shor', 'long', ...).
  enum class Storage : std::uint8_t { None, Int16, Int32, UInt32, Int64, Single, Double };

  ScriptValue();  // null
  ScriptValue(const char* text);
  ScriptValue(std::string text);
  ScriptValue(std::string_view text);
  ScriptValue(ScriptList list);
  ScriptValue(ScriptRecord record);
  // Plain numbers: integers held in 32 bits when they fit, reals in double precision.
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
      ScriptValue(T number)
      : ScriptValue(integer(static_cast<std::int64_t>(number))) {}
  template <typename T>
  requires std::is_floating_point_v<T> ScriptValue(T number)
      : ScriptValue(real(static_cast<double>(number))) {}

  static ScriptValue null() { return {}; }
  static ScriptValue boolean(bool value);
  static ScriptValue int16(std::int16_t value);
  static ScriptValue int32(std::int32_t value);
  static ScriptValue uint32(std::uint32_t value);
  static ScriptValue int64(std::int64_t value);
  // A 32-bit integer when the value fits, else a 64-bit one.
  static ScriptValue integer(std::int64_t value);
  static ScriptValue single(float value);
  static ScriptValue real(double value);
  static ScriptValue code(FourCharCode code);
  static ScriptValue missing() { return code(codes::kMissingValue); }
  // An engine object (a 'scpt' descriptor) that the host hands on without looking inside.
  static ScriptValue script(std::shared_ptr<const Descriptor> descriptor);

  Kind kind() const { return kind_; }
  Storage storage() const { return storage_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isBoolean() const { return kind_ == Kind::Boolean; }
  bool isInteger() const { return kind_ == Kind::Integer; }
  bool isReal() const { return kind_ == Kind::Real; }
  bool isNumber() const { return kind_ == Kind::Integer || kind_ == Kind::Real; }
  bool isText() const { return kind_ == Kind::Text; }
  bool isCode() const { return kind_ == Kind::Code; }
  bool isMissing() const { return kind_ == Kind::Code && code_ == codes::kMissingValue; }
  bool isList() const { return kind_ == Kind::List; }
  bool isRecord() const { return kind_ == Kind::Record; }
  bool isScript() const { return kind_ == Kind::Script; }

  bool booleanValue() const { return integerValue() != 0; }
  // A real's integer value is its whole part (0 when out of the 64-bit range), an
  // integer's real value the nearest double.
  std::int64_t integerValue() const { return kind_ == Kind::Real ? wholePart(real_) : integer_; }
  double realValue() const { return kind_ == Kind::Real ? real_ : static_cast<double>(integer_); }
  FourCharCode codeValue() const { return code_; }
  const std::string& text() const;
  const ScriptList& list() const;
  ScriptList& list();  // detaches a shared list first
  const ScriptRecord& record() const;
  ScriptRecord& record();  // detaches a shared record first
  const std::shared_ptr<const Descriptor>& scriptDescriptor() const;

  // Value equality: 1 equals 1.0 and true equals 1, a text never equals a number, codes
  // compare by code, lists and records item by item (records by key, in any order).
  bool operator==(const ScriptValue& other) const;
  bool operator!=(const ScriptValue& other) const { return !(*this == other); }

 private:
  static ScriptValue makeInteger(std::int64_t value, Storage storage);
  static std::int64_t wholePart(double value);
  template <typename T>
  T* payloadAs() const {
    return static_cast<T*>(payload_.get());
  }
  // Makes this value's own copy of its shared list or record (an empty one when it holds
  // none), turning the value into that kind.
  template <typename T>
  T& detached(Kind kind);

  // 32 bytes: big stores hold millions of values. A number lives in place; a text, list,
  // record or engine object in one shared payload whose type the kind says (an engine
  // object's descriptor pointer is boxed, as such values are rare).
  Kind kind_ = Kind::Null;
  Storage storage_ = Storage::None;
  FourCharCode code_ = 0;
  union {
    std::int64_t integer_ = 0;  // integers and booleans
    double real_;               // reals
  };
  std::shared_ptr<void> payload_;
};

// A record key: text (a user field) or a four-char code (a term label).
struct RecordKey {
  std::string text;
  FourCharCode code = 0;
  bool isCode = false;

  RecordKey() = default;
  RecordKey(const char* t) : text(t) {}
  RecordKey(std::string t) : text(std::move(t)) {}
  RecordKey(std::string_view t) : text(t) {}
  static RecordKey ofCode(FourCharCode c) {
    RecordKey key;
    key.isCode = true;
    key.code = c;
    return key;
  }
  bool operator==(const RecordKey& other) const {
    return isCode == other.isCode && (isCode ? code == other.code : text == other.text);
  }
};

// An insertion-ordered map from key to value; setting an existing key keeps its place.
class ScriptRecord {
 public:
  using Entry = std::pair<RecordKey, ScriptValue>;

  ScriptRecord() = default;
  ScriptRecord(std::initializer_list<Entry> entries);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(std::size_t n) { entries_.reserve(n); }

  const ScriptValue* find(const RecordKey& key) const;
  ScriptValue* find(const RecordKey& key);
  // Text keys looked up without building a key. Inline: the control record looks up
  // some fifty keys in a record of a few entries after every handler.
  const ScriptValue* find(std::string_view textKey) const {
    if (!(textKeyLengths_ & lengthBit(textKey.size()))) return nullptr;
    if (!textSlots_.empty()) return findIndexed(textKey);
    for (const auto& entry : entries_)
      if (!entry.first.isCode && entry.first.text == textKey) return &entry.second;
    return nullptr;
  }
  const ScriptValue* find(const char* textKey) const { return find(std::string_view(textKey)); }
  const ScriptValue* find(const std::string& textKey) const {
    return find(std::string_view(textKey));
  }
  ScriptValue* find(std::string_view textKey) {
    return const_cast<ScriptValue*>(std::as_const(*this).find(textKey));
  }
  ScriptValue* find(const char* textKey) { return find(std::string_view(textKey)); }
  ScriptValue* find(const std::string& textKey) { return find(std::string_view(textKey)); }
  bool contains(const RecordKey& key) const { return find(key) != nullptr; }
  bool contains(std::string_view textKey) const { return find(textKey) != nullptr; }
  bool contains(const char* textKey) const { return find(std::string_view(textKey)) != nullptr; }
  void set(const RecordKey& key, ScriptValue value);
  bool erase(const RecordKey& key);
  void clear();

  // All keys text, all keys codes, or (the unconvertible case) a mixture.
  bool hasOnlyTextKeys() const;
  bool hasOnlyCodeKeys() const;

  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  const std::vector<Entry>& entries() const { return entries_; }

  bool operator==(const ScriptRecord& other) const;

 private:
  std::ptrdiff_t indexOf(const RecordKey& key) const;
  const ScriptValue* findIndexed(std::string_view textKey) const;
  // The position of the entry with this text key through the index, -1 for none.
  std::ptrdiff_t indexedPosition(std::string_view textKey) const;
  // Enters the entry at this position into the index, which has a free slot for it.
  void indexEntry(std::size_t position);
  void rebuildIndex();

  // One bit per text-key length (modulo 64): most keys looked up are absent, and most of
  // those are turned away by their length alone. A bit can outlive its erased key; the scan
  // then decides.
  static constexpr std::uint64_t lengthBit(std::size_t length) {
    return std::uint64_t{1} << (length % 64);
  }

  std::vector<Entry> entries_;
  std::uint64_t textKeyLengths_ = 0;
  // Text-key index, kept only for larger records where a scan would be slow: open
  // addressing over the entries' positions (position + 1; 0 is a free slot), a power of
  // two at least twice as many slots as entries. It holds no copies of the keys.
  std::vector<std::uint32_t> textSlots_;
};

}  // namespace tarvel
