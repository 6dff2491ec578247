/*
 * Rewrites values that a property list cannot keep as reserved one-entry records, and turns those
 * records back. Both public functions call a recursive walker, encoded or decoded, which answers
 * no value when nothing changed; they then return the value they were given. The walkers pass
 * themselves to changedItems to go down into lists and records, so copying starts at the first
 * change. The entries form takes its own path: its keys and items go back through the public
 * functions, in both directions.
 */
#include "commands/store/DefaultsEncoding.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>

#include "values/HexDigits.h"

namespace tarvel {

namespace {

const char* const kRealKey = "$tarvel-real";
const char* const kBytesKey = "$tarvel-bytes";
const char* const kEntriesKey = "$tarvel-entries";

// The lead byte gives the length and the top bits of the code point, and each following byte adds
// six bits. E2 82 AC starts at 0x2, becomes 0x82 and ends at 0x20AC. Lead bytes C0 and C1 are
// refused at once because they could start nothing but overlong forms.
bool isValidUtf8(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      point = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      point = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      point = c & 0x07;
    } else {
      return false;
    }
    // A character cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > n) return false;
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    // The lead byte ranges alone let some bad sequences through: E0 80 80 is an overlong zero, ED
    // A0 80 is the surrogate 0xD800, and F4 90 80 80 gives 0x110000, past the last code point.
    if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
        (point >= 0xD800 && point <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

// The loop variable is unsigned so that the shift gives an index from 0 to 15; a signed byte such
// as FF would index before the table.
std::string hexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0x0F];
  }
  return out;
}

// The reverse of hexOf. An odd number of digits or one bad digit refuses the whole text, so no
// partly decoded bytes come back.
std::optional<std::string> bytesOfHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = hexDigitValue(hex[i]);
    int low = hexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

ScriptValue tagged(const char* key, ScriptValue value) {
  ScriptRecord record;
  record.set(RecordKey(key), std::move(value));
  return ScriptValue(std::move(record));
}

bool isOwnTag(const std::string& key) {
  return key == kRealKey || key == kBytesKey || key == kEntriesKey;
}

// A record that looks like a reserved form must be wrapped, or decoding would take it for one. The
// size test matters because decodeTagged looks at one-entry records alone. Values are not examined
// here, since they are encoded on their own.
bool needsEntriesForm(const ScriptRecord& record) {
  if (record.size() == 1 && !record.entries().front().first.isCode &&
      isOwnTag(record.entries().front().first.text))
    return true;
  for (const auto& entry : record)
    if (!entry.first.isCode && !isValidUtf8(entry.first.text)) return true;
  return false;
}

// A one-entry dictionary in one of the reserved forms, decoded; no value otherwise.
std::optional<ScriptValue> decodeTagged(const ScriptRecord& record) {
  if (record.size() != 1) return std::nullopt;
  const auto& [key, value] = record.entries().front();
  if (key.isCode) return std::nullopt;
  if (key.text == kRealKey && value.isText()) {
    const std::string& text = value.text();
    if (text == "nan") return ScriptValue::real(std::nan(""));
    if (text == "inf") return ScriptValue::real(HUGE_VAL);
    if (text == "-inf") return ScriptValue::real(-HUGE_VAL);
  } else if (key.text == kBytesKey && value.isText()) {
    // Bad hex falls through to the final return, so the record is kept as an ordinary one.
    if (auto bytes = bytesOfHex(value.text())) return ScriptValue(std::move(*bytes));
  } else if (key.text == kEntriesKey && value.isList()) {
    ScriptRecord decoded;
    for (const ScriptValue& pair : value.list()) {
      if (!pair.isList() || pair.list().size() != 2) continue;
      // The key may itself be a bytes form standing for text that is not UTF-8, so it is decoded
      // before its kind is tested.
      ScriptValue entryKey = decodeFromDefaults(pair.list()[0]);
      RecordKey recordKey;
      if (entryKey.isCode())
        recordKey = RecordKey::ofCode(entryKey.codeValue());
      else if (entryKey.isText())
        recordKey = RecordKey(entryKey.text());
      else
        continue;
      decoded.set(recordKey, decodeFromDefaults(pair.list()[1]));
    }
    // The rebuilt record is not tested for a tag again. That is how {"$tarvel-real": "nan"},
    // stored as {"$tarvel-entries": [["$tarvel-real", "nan"]]}, comes back as a record and not as
    // NaN.
    return ScriptValue(std::move(decoded));
  }
  return std::nullopt;
}

// A list or record with each item passed through `change` (which answers no value for an
// item it keeps): no value when no item changed, so an unchanged store is shared, never
// copied.
template <typename Change>
std::optional<ScriptValue> changedItems(const ScriptValue& value, Change change) {
  // The value must be a list or a record, since anything that is not a list is read as a record
  // below.
  if (value.isList()) {
    const ScriptList& items = value.list();
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::optional<ScriptValue> first = change(items[i]);
      if (!first) continue;
      ScriptList out;
      out.reserve(items.size());
      // The items before i were already found unchanged, so they are copied without calling change
      // again. With five items and the first change at index 2, items 0 and 1 are copied, item 2
      // is replaced, and 3 and 4 are still tested.
      out.insert(out.end(), items.begin(), items.begin() + static_cast<std::ptrdiff_t>(i));
      out.push_back(std::move(*first));
      for (std::size_t k = i + 1; k < items.size(); ++k) {
        std::optional<ScriptValue> changed = change(items[k]);
        out.push_back(changed ? std::move(*changed) : items[k]);
      }
      return ScriptValue(std::move(out));
    }
    return std::nullopt;
  }
  const auto& entries = value.record().entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Only the values go through change; keys are carried over as they are. Records whose keys
    // need encoding are therefore handled before this function is reached.
    std::optional<ScriptValue> first = change(entries[i].second);
    if (!first) continue;
    ScriptRecord out;
    out.reserve(entries.size());
    for (std::size_t k = 0; k < i; ++k) out.set(entries[k].first, entries[k].second);
    out.set(entries[i].first, std::move(*first));
    for (std::size_t k = i + 1; k < entries.size(); ++k) {
      std::optional<ScriptValue> changed = change(entries[k].second);
      out.set(entries[k].first, changed ? std::move(*changed) : entries[k].second);
    }
    return ScriptValue(std::move(out));
  }
  return std::nullopt;
}

std::optional<ScriptValue> encoded(const ScriptValue& value) {
  switch (value.kind()) {
    case ScriptValue::Kind::Real: {
      double real = value.realValue();
      if (std::isnan(real)) return tagged(kRealKey, ScriptValue("nan"));
      if (std::isinf(real)) return tagged(kRealKey, ScriptValue(real > 0 ? "inf" : "-inf"));
      return std::nullopt;
    }
    case ScriptValue::Kind::Text:
      if (isValidUtf8(value.text())) return std::nullopt;
      return tagged(kBytesKey, ScriptValue(hexOf(value.text())));
    case ScriptValue::Kind::List:
      return changedItems(value, encoded);
    case ScriptValue::Kind::Record: {
      const ScriptRecord& record = value.record();
      // This choice comes before the item walk because the walk cannot alter keys or wrap the
      // record itself.
      if (!needsEntriesForm(record)) return changedItems(value, encoded);
      ScriptList entries;
      entries.reserve(record.size());
      for (const auto& [key, item] : record) {
        // A code key stays a code, while a text key takes the route of any text: the single byte
        // FF becomes {"$tarvel-bytes": "ff"}.
        ScriptValue encodedKey =
            key.isCode ? ScriptValue::code(key.code) : encodeForDefaults(ScriptValue(key.text));
        entries.push_back(ScriptValue(ScriptList{encodedKey, encodeForDefaults(item)}));
      }
      return tagged(kEntriesKey, ScriptValue(std::move(entries)));
    }
    default:
      return std::nullopt;
  }
}

std::optional<ScriptValue> decoded(const ScriptValue& value) {
  if (value.isList()) return changedItems(value, decoded);
  if (!value.isRecord()) return std::nullopt;
  // The tag test precedes the item walk so that a reserved form is taken whole. decodeTagged has
  // by then decoded what is nested in it, so its result is not walked again.
  if (auto special = decodeTagged(value.record())) return special;
  return changedItems(value, decoded);
}

}  // namespace

ScriptValue encodeForDefaults(const ScriptValue& value) {
  std::optional<ScriptValue> changed = encoded(value);
  return changed ? std::move(*changed) : value;
}

ScriptValue decodeFromDefaults(const ScriptValue& value) {
  std::optional<ScriptValue> changed = decoded(value);
  return changed ? std::move(*changed) : value;
}

}  // namespace tarvel
