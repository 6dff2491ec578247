#include "commands/store/DefaultsEncoding.h"

#include <cmath>
#include <string_view>

#include "values/HexDigits.h"

namespace tarvel {

namespace {

const char* const kRealKey = "$tarvel-real";
const char* const kBytesKey = "$tarvel-bytes";
const char* const kEntriesKey = "$tarvel-entries";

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
    if (i + length > n) return false;
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
        (point >= 0xD800 && point <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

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
    if (auto bytes = bytesOfHex(value.text())) return ScriptValue(std::move(*bytes));
  } else if (key.text == kEntriesKey && value.isList()) {
    ScriptRecord decoded;
    for (const ScriptValue& pair : value.list()) {
      if (!pair.isList() || pair.list().size() != 2) continue;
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
    return ScriptValue(std::move(decoded));
  }
  return std::nullopt;
}

}  // namespace

ScriptValue encodeForDefaults(const ScriptValue& value) {
  switch (value.kind()) {
    case ScriptValue::Kind::Real: {
      double real = value.realValue();
      if (std::isnan(real)) return tagged(kRealKey, ScriptValue("nan"));
      if (std::isinf(real)) return tagged(kRealKey, ScriptValue(real > 0 ? "inf" : "-inf"));
      return value;
    }
    case ScriptValue::Kind::Text:
      if (isValidUtf8(value.text())) return value;
      return tagged(kBytesKey, ScriptValue(hexOf(value.text())));
    case ScriptValue::Kind::List: {
      ScriptList out;
      out.reserve(value.list().size());
      for (const ScriptValue& item : value.list()) out.push_back(encodeForDefaults(item));
      return ScriptValue(std::move(out));
    }
    case ScriptValue::Kind::Record: {
      const ScriptRecord& record = value.record();
      if (needsEntriesForm(record)) {
        ScriptList entries;
        entries.reserve(record.size());
        for (const auto& [key, item] : record) {
          ScriptValue encodedKey =
              key.isCode ? ScriptValue::code(key.code) : encodeForDefaults(ScriptValue(key.text));
          entries.push_back(ScriptValue(ScriptList{encodedKey, encodeForDefaults(item)}));
        }
        return tagged(kEntriesKey, ScriptValue(std::move(entries)));
      }
      ScriptRecord out;
      out.reserve(record.size());
      for (const auto& [key, item] : record) out.set(key, encodeForDefaults(item));
      return ScriptValue(std::move(out));
    }
    default:
      return value;
  }
}

ScriptValue decodeFromDefaults(const ScriptValue& value) {
  if (value.isList()) {
    ScriptList out;
    out.reserve(value.list().size());
    for (const ScriptValue& item : value.list()) out.push_back(decodeFromDefaults(item));
    return ScriptValue(std::move(out));
  }
  if (!value.isRecord()) return value;
  if (auto decoded = decodeTagged(value.record())) return *decoded;
  ScriptRecord out;
  out.reserve(value.record().size());
  for (const auto& [key, item] : value.record()) out.set(key, decodeFromDefaults(item));
  return ScriptValue(std::move(out));
}

}  // namespace tarvel
