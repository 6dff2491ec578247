/*
 * Converts between the script engine's typed descriptors and the host's ScriptValue, in both
 * directions. An incoming descriptor is tried as text first, then by its type code, and last by
 * the general text coercion; lists and records recurse into their items. One routine serves both
 * inward entry points, which differ only in the treatment of labels. Failure depends on direction:
 * inward, a list or record absorbs a failing item and becomes null or an empty record, while
 * outward one failing item leaves the whole conversion without a value.
 */
#include "values/Conversion.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstring>

#include "values/RecordHelpers.h"

namespace tarvel {

namespace {

// The size must match exactly, so a 'long' of two bytes gives no value. memcpy is used because a
// string's buffer need not be aligned for T; the bytes are in native order, as Descriptor's
// factories write them.
template <typename T>
std::optional<T> readScalar(const Descriptor& d) {
  if (d.bytes.size() != sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, d.bytes.data(), sizeof(T));
  return value;
}

// Asks ICU only for the UTF-16 length. With no destination, well-formed non-empty text reports a
// buffer overflow, which therefore counts as success here; malformed bytes give a different error.
// An empty string is valid.
bool isValidUtf8(const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status) ||
         status == U_STRING_NOT_TERMINATED_WARNING;
}

// Builds units from byte pairs in the stated order, whatever the machine's own: 41 00 read as
// little-endian is U+0041. An odd last byte is dropped.
std::optional<std::string> utf16ToUtf8(const char* data, std::size_t size, bool bigEndian) {
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    auto hi = static_cast<unsigned char>(data[2 * i + (bigEndian ? 0 : 1)]);
    auto lo = static_cast<unsigned char>(data[2 * i + (bigEndian ? 1 : 0)]);
    units[i] = static_cast<char16_t>((hi << 8) | lo);
  }
  // The callers have already used a byte-order mark to choose the order, so it decodes to U+FEFF
  // here and must be kept out of the text.
  std::size_t start = 0;
  if (!units.empty() && units[0] == u'\uFEFF') start = 1;
  // Three bytes per unit are enough: a single unit needs at most three, and a surrogate pair needs
  // four for its two units. An unpaired surrogate becomes U+FFFD, also three bytes, instead of
  // failing the text.
  std::string out((units.size() - start) * 3, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(units.data() + start),
                     static_cast<int32_t>(units.size() - start), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(length);
  return out;
}

// Legacy 8-bit text: UTF-8 when it is valid, else read as Mac Roman.
std::string legacyText(const std::string& bytes) {
  // UTF-8 is tested first because its bytes would also convert as Mac Roman, but to the wrong
  // characters. A lone 0x8E is not valid UTF-8, so it is read as Mac Roman é and becomes C3 A9.
  if (isValidUtf8(bytes)) return bytes;
  UErrorCode status = U_ZERO_ERROR;
  // Room for three UTF-8 bytes per character and a terminator, which the resize to the returned
  // length leaves out.
  std::string out(bytes.size() * 3 + 1, '\0');
  int32_t length = ucnv_convert("UTF-8", "macintosh", out.data(), static_cast<int32_t>(out.size()),
                                bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return bytes;
  out.resize(length);
  return out;
}

bool nativeLittleEndian() {
  const std::uint16_t probe = 1;
  return *reinterpret_cast<const unsigned char*>(&probe) == 1;
}

std::optional<std::string> textOf(const Descriptor& d) {
  const FourCharCode t = d.type;
  if (t == fourCharCode("utf8")) return d.bytes;
  if (t == fourCharCode("utxt")) {
    // Without a mark, 'utxt' is in native order, as Descriptor::utf16Text writes it, whereas
    // 'ut16' starts from big-endian.
    bool big = !nativeLittleEndian();
    if (d.bytes.size() >= 2) {
      auto b0 = static_cast<unsigned char>(d.bytes[0]), b1 = static_cast<unsigned char>(d.bytes[1]);
      if (b0 == 0xFE && b1 == 0xFF) big = true;
      if (b0 == 0xFF && b1 == 0xFE) big = false;
    }
    return utf16ToUtf8(d.bytes.data(), d.bytes.size(), big);
  }
  if (t == fourCharCode("ut16")) {
    bool big = true;  // without a byte-order mark the external form is big-endian
    if (d.bytes.size() >= 2 && static_cast<unsigned char>(d.bytes[0]) == 0xFF &&
        static_cast<unsigned char>(d.bytes[1]) == 0xFE)
      big = false;
    return utf16ToUtf8(d.bytes.data(), d.bytes.size(), big);
  }
  if (t == fourCharCode("TEXT") || t == fourCharCode("cstr")) {
    std::string bytes = d.bytes;
    if (t == fourCharCode("cstr")) {
      auto nul = bytes.find('\0');
      if (nul != std::string::npos) bytes.resize(nul);
    }
    return legacyText(bytes);
  }
  if (t == fourCharCode("pstr")) {
    if (d.bytes.empty()) return std::string();
    // The first byte is the length. substr stops at the end of the data, so a count of 10 followed
    // by three bytes gives those three.
    std::size_t n = static_cast<unsigned char>(d.bytes[0]);
    return legacyText(d.bytes.substr(1, n));
  }
  if (t == fourCharCode("itxt")) {
    // Script code and language code (two bytes each) precede the text.
    if (d.bytes.size() < 4) return std::nullopt;
    return legacyText(d.bytes.substr(4));
  }
  return std::nullopt;
}

}  // namespace

// Bytes of a type that is not text by its code pass only when they are non-empty, valid UTF-8 and
// free of zero bytes. The zero test is needed because zero is valid UTF-8: it turns away binary
// data such as a 32-bit 5.
std::optional<std::string> coerceDescriptorToText(const Descriptor& d) {
  if (auto text = textOf(d)) return text;
  if (d.isList() || d.isRecord() || d.type == fourCharCode("null")) return std::nullopt;
  // Types with no host form of their own (file URLs, aliases, dates written as text...)
  // coerce to text when their bytes are text.
  if (!d.bytes.empty() && isValidUtf8(d.bytes) &&
      std::memchr(d.bytes.data(), 0, d.bytes.size()) == nullptr)
    return d.bytes;
  return std::nullopt;
}

namespace {

// The conversion, with the labels of records (and of records held in their fields, though
// not of records in lists) lower-cased when `lowercaseKeys` is set.
std::optional<ScriptValue> fromDescriptor(const Descriptor& d, bool lowercaseKeys) {
  const FourCharCode t = d.type;
  // Text types are settled here. The fixed-size types below return no value on a wrong size and do
  // not fall through to the text coercion at the end.
  if (auto text = textOf(d)) return ScriptValue(std::move(*text));
  if (t == fourCharCode("bool")) {
    if (d.bytes.empty()) return std::nullopt;
    bool value = false;
    // One non-zero byte is enough for true, so the data may be wider than one byte.
    for (char c : d.bytes) value = value || c != 0;
    return ScriptValue::boolean(value);
  }
  if (t == fourCharCode("true")) return ScriptValue::boolean(true);
  if (t == fourCharCode("fals")) return ScriptValue::boolean(false);
  if (t == fourCharCode("shor")) {
    if (auto v = readScalar<std::int16_t>(d)) return ScriptValue::int16(*v);
    return std::nullopt;
  }
  if (t == fourCharCode("long")) {
    if (auto v = readScalar<std::int32_t>(d)) return ScriptValue::int32(*v);
    return std::nullopt;
  }
  if (t == fourCharCode("magn")) {
    if (auto v = readScalar<std::uint32_t>(d)) return ScriptValue::uint32(*v);
    return std::nullopt;
  }
  if (t == fourCharCode("comp")) {
    if (auto v = readScalar<std::int64_t>(d)) return ScriptValue::int64(*v);
    return std::nullopt;
  }
  if (t == fourCharCode("sing")) {
    if (auto v = readScalar<float>(d)) return ScriptValue::single(*v);
    return std::nullopt;
  }
  if (t == fourCharCode("doub")) {
    if (auto v = readScalar<double>(d)) return ScriptValue::real(*v);
    return std::nullopt;
  }
  if (t == fourCharCode("type") || t == fourCharCode("enum") || t == fourCharCode("keyw") ||
      t == fourCharCode("sign")) {
    if (auto v = readScalar<FourCharCode>(d)) return ScriptValue::code(*v);
    return std::nullopt;
  }
  if (t == fourCharCode("null")) return ScriptValue::null();
  if (t == fourCharCode("list")) {
    ScriptList items;
    items.reserve(d.items.size());
    for (const auto& item : d.items) {
      // The null returned for a failing item is itself a value, so the failure goes no further up:
      // if x cannot be converted, ((x, 1), 7) becomes (null, 7).
      auto value = fromDescriptor(item, false);
      if (!value) return ScriptValue::null();
      items.push_back(std::move(*value));
    }
    return ScriptValue(std::move(items));
  }
  if (t == fourCharCode("reco")) {
    // A non-empty user-field list wins, and the record's other keyword fields are then ignored. An
    // empty one falls through to the keyword fields, where 'usrf' itself is skipped.
    const Descriptor* userFields = d.field(codes::kUserFields);
    if (userFields && userFields->isList()) {
      const auto& items = userFields->items;
      if (items.size() % 2 != 0) return ScriptValue::null();
      if (!items.empty()) {
        ScriptRecord record;
        record.reserve(items.size() / 2);
        for (std::size_t i = 0; i < items.size(); i += 2) {
          auto label = coerceDescriptorToText(items[i]);
          if (!label) return ScriptValue::null();
          auto value = fromDescriptor(items[i + 1], lowercaseKeys);
          if (!value) return ScriptValue(ScriptRecord());
          record.set(RecordKey(lowercaseKeys ? lowercaseText(*label) : std::move(*label)),
                     std::move(*value));
        }
        return ScriptValue(std::move(record));
      }
    }
    ScriptRecord record;
    record.reserve(d.fields.size());
    for (const auto& [keyword, field] : d.fields) {
      if (keyword == codes::kUserFields) continue;
      auto value = fromDescriptor(field, lowercaseKeys);
      if (!value) return ScriptValue::null();
      record.set(RecordKey::ofCode(keyword), std::move(*value));
    }
    return ScriptValue(std::move(record));
  }
  // The whole descriptor is copied, sharing its engine object, so that descriptorFromScriptValue
  // can hand the same script back.
  if (t == fourCharCode("scpt")) return ScriptValue::script(std::make_shared<const Descriptor>(d));
  if (t == fourCharCode("evnt")) {
    if (d.bytes.size() >= 8) return ScriptValue(d.bytes.substr(0, 8));
    return std::nullopt;
  }
  if (auto text = coerceDescriptorToText(d)) return ScriptValue(std::move(*text));
  return std::nullopt;
}

}  // namespace

std::optional<ScriptValue> scriptValueFromDescriptor(const Descriptor& d) {
  return fromDescriptor(d, false);
}

std::optional<ScriptValue> scriptValueWithLowercaseKeys(const Descriptor& d) {
  return fromDescriptor(d, true);
}

// The width of a number follows the value's storage, with 64 bits for integers of other storage.
// Codes go out as 'type', even one that came in as 'enum'.
std::optional<Descriptor> descriptorFromScriptValue(const ScriptValue& v) {
  using Storage = ScriptValue::Storage;
  switch (v.kind()) {
    case ScriptValue::Kind::Null:
      return Descriptor::null();
    case ScriptValue::Kind::Boolean:
      return Descriptor::boolean(v.booleanValue());
    case ScriptValue::Kind::Integer:
      switch (v.storage()) {
        case Storage::Int16:
          return Descriptor::int16(static_cast<std::int16_t>(v.integerValue()));
        case Storage::Int32:
          return Descriptor::int32(static_cast<std::int32_t>(v.integerValue()));
        case Storage::UInt32:
          return Descriptor::uint32(static_cast<std::uint32_t>(v.integerValue()));
        default:
          return Descriptor::int64(v.integerValue());
      }
    case ScriptValue::Kind::Real:
      if (v.storage() == Storage::Single)
        return Descriptor::single(static_cast<float>(v.realValue()));
      return Descriptor::real(v.realValue());
    case ScriptValue::Kind::Text:
      return Descriptor::text(v.text());
    case ScriptValue::Kind::Code:
      return Descriptor::typeCode(v.codeValue());
    case ScriptValue::Kind::List: {
      std::vector<Descriptor> items;
      items.reserve(v.list().size());
      for (const auto& item : v.list()) {
        auto d = descriptorFromScriptValue(item);
        if (!d) return std::nullopt;
        items.push_back(std::move(*d));
      }
      return Descriptor::list(std::move(items));
    }
    case ScriptValue::Kind::Record: {
      const ScriptRecord& record = v.record();
      // Text keys become alternating items: a = 1 and b = 2 give a, 1, b, 2 under 'usrf'. Code
      // keys become keyword fields instead, and a mixture fits neither form.
      if (record.hasOnlyTextKeys()) {
        std::vector<Descriptor> items;
        items.reserve(record.size() * 2);
        for (const auto& [key, value] : record) {
          auto d = descriptorFromScriptValue(value);
          if (!d) return std::nullopt;
          items.push_back(Descriptor::text(key.text));
          items.push_back(std::move(*d));
        }
        return Descriptor::userFieldRecord(std::move(items));
      }
      if (!record.hasOnlyCodeKeys()) return std::nullopt;
      std::vector<std::pair<FourCharCode, Descriptor>> fields;
      fields.reserve(record.size());
      for (const auto& [key, value] : record) {
        auto d = descriptorFromScriptValue(value);
        if (!d) return std::nullopt;
        fields.emplace_back(key.code, std::move(*d));
      }
      return Descriptor::record(std::move(fields));
    }
    case ScriptValue::Kind::Script:
      if (v.scriptDescriptor()) return *v.scriptDescriptor();
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tarvel
