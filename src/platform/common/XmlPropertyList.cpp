/*
 * Writes script values as XML property lists and reads a simple subset of that format back.
 * Writing walks the value recursively and appends to one string; reading moves a single cursor
 * forward, and each element method leaves it just past what it took. Kinds and records that have
 * no direct form go through the propertylist encoding into dictionaries, and the reader decodes
 * those again. Text outside the subset is refused as a whole, with an outcome that separates
 * unsupported input from nesting beyond the caller's limit.
 */
#include "platform/common/XmlPropertyList.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/common/PropertyListEncoding.h"
#include "values/Utf8Encoding.h"

namespace tarvel::platform::xmlplist {

namespace {

const char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Data lines are indented by their depth up to this many tabs, and get shorter by eight
// characters per tab, as the library writes them.
constexpr int kDeepestDataIndent = 8;
constexpr int kDataLineCharacters = 76;

// Every method appends to the end of out. value() and dictionary() call each other for nested
// values, and the depth they pass along affects only the layout.
class Writer {
 public:
  std::string out;

  void value(const ScriptValue& value, int depth) {
    indent(depth);
    switch (value.kind()) {
      case ScriptValue::Kind::Boolean:
        out += value.booleanValue() ? "<true/>\n" : "<false/>\n";
        return;
      case ScriptValue::Kind::Integer: {
        // The longest 64-bit integer takes 20 characters with its sign, so the conversion cannot
        // run out of room.
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, value.integerValue()).ptr;
        out += "<integer>";
        out.append(digits, end);
        out += "</integer>\n";
        return;
      }
      case ScriptValue::Kind::Real:
        out += "<real>";
        real(value.realValue());
        out += "</real>\n";
        return;
      case ScriptValue::Kind::Text:
        // XML 1.0 cannot hold most control characters, not even as references, so text containing
        // them goes out as base64. The reader turns data that is valid UTF-8 back into text.
        if (needsDataForm(value.text())) {
          data(value.text(), depth);
        } else {
          out += "<string>";
          escaped(value.text());
          out += "</string>\n";
        }
        return;
      case ScriptValue::Kind::List:
        if (value.list().empty()) {
          out += "<array/>\n";
          return;
        }
        out += "<array>\n";
        for (const ScriptValue& item : value.list()) this->value(item, depth + 1);
        indent(depth);
        out += "</array>\n";
        return;
      case ScriptValue::Kind::Record: {
        const ScriptRecord& record = value.record();
        // A record is written directly only when its keys are ordinary text and it does not look
        // like one of the encoding's own dictionaries, which decodeReserved() might otherwise turn
        // into something else on reading.
        bool plain = true;
        for (const auto& [key, item] : record)
          if (key.isCode || needsDataForm(key.text)) plain = false;
        if (plain && !propertylist::looksReserved(record))
          dictionary(record, depth);
        else
          dictionary(propertylist::encodeRecord(record), depth);
        return;
      }
      case ScriptValue::Kind::Null:
      case ScriptValue::Kind::Code:
      case ScriptValue::Kind::Script:
        break;
    }
    // Reached only by the kinds that break out of the switch; the other cases return.
    dictionary(propertylist::encodeScalar(value), depth);
  }

 private:
  void indent(int depth) { out.append(static_cast<std::size_t>(depth), '\t'); }

  void escaped(const std::string& text) {
    // Copies whole runs between special characters: for "a<b" it appends "a", then the entity, and
    // the final append adds "b".
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char* entity = text[i] == '&'   ? "&amp;"
                           : text[i] == '<' ? "&lt;"
                           : text[i] == '>' ? "&gt;"
                                            : nullptr;
      if (!entity) continue;
      out.append(text, start, i - start);
      out += entity;
      start = i + 1;
    }
    out.append(text, start, std::string::npos);
  }

  // The spellings for infinity and not-a-number are ones strtod accepts, so the reader's real()
  // takes them back. Seventeen significant digits are enough to restore a finite nonzero double
  // exactly.
  void real(double number) {
    if (std::isnan(number)) {
      out += "nan";
    } else if (std::isinf(number)) {
      out += number > 0 ? "+infinity" : "-infinity";
    } else if (number == 0) {
      out += "0.0";
    } else {
      // As printf's "%.17g" writes it in the C locale, whatever the process's locale.
      char digits[32];
      auto end =
          std::to_chars(digits, digits + sizeof digits, number, std::chars_format::general, 17).ptr;
      out.append(digits, end);
    }
  }

  // Called with the indent of the opening line written.
  void data(const std::string& bytes, int depth) {
    out += "<data>\n";
    const int lineIndent = depth < kDeepestDataIndent ? depth : kDeepestDataIndent;
    // Four characters carry three bytes, so dividing first keeps whole groups on a line: 76 / 4 *
    // 3 = 57 bytes at depth 0, and (76 - 64) / 4 * 3 = 9 at depth 8 and beyond. As the result is a
    // multiple of three, padding can appear only on the last line.
    const std::size_t perLine =
        static_cast<std::size_t>((kDataLineCharacters - 8 * lineIndent) / 4 * 3);
    for (std::size_t start = 0; start < bytes.size(); start += perLine) {
      indent(lineIndent);
      const std::size_t end = std::min(bytes.size(), start + perLine);
      for (std::size_t i = start; i < end; i += 3) {
        // Positions past the end count as zero to fill the last group; the characters they would
        // produce are replaced by equals signs below.
        const auto byte = [&](std::size_t k) {
          return k < end ? static_cast<unsigned char>(bytes[k]) : 0u;
        };
        // The single byte "A" (65) gives a group of 65 << 16, whose first two indices are both 16,
        // hence "QQ==".
        const std::uint32_t group = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out += kBase64[(group >> 18) & 63];
        out += kBase64[(group >> 12) & 63];
        out += i + 1 < end ? kBase64[(group >> 6) & 63] : '=';
        out += i + 2 < end ? kBase64[group & 63] : '=';
      }
      out += '\n';
    }
    indent(depth);
    out += "</data>\n";
  }

  // Only the text of a key is written, so a record with code keys must have passed through
  // encodeRecord() first, as value() sees to.
  void dictionary(const ScriptRecord& record, int depth) {
    if (record.empty()) {
      out += "<dict/>\n";
      return;
    }
    out += "<dict>\n";
    for (const auto& [key, item] : record) {
      indent(depth + 1);
      out += "<key>";
      escaped(key.text);
      out += "</key>\n";
      value(item, depth + 1);
    }
    indent(depth);
    out += "</dict>\n";
  }
};

// Reads the plain XML the writer above writes, and what people write by hand in the same
// elements. Anything else is left to the library (NotHandled).
class Reader {
 public:
  // The text is held as a view and the callback by reference, so both must outlive the reader.
  Reader(std::string_view text, int deepestLevel, const std::function<void(std::size_t)>& consumed)
      : text_(text), deepest_(deepestLevel), consumed_(consumed) {}

  ReadOutcome document(ScriptValue& out) {
    if (!prolog() || !take("<plist")) return ReadOutcome::NotHandled;
    // The attributes of the root element (its version) are not looked at.
    std::size_t close = text_.find('>', at_);
    // A slash before the bracket means an empty root element with no value in it. "<plist" has
    // been taken already, so close - 1 is within the text.
    if (close == std::string_view::npos || text_[close - 1] == '/') return ReadOutcome::NotHandled;
    at_ = close + 1;
    std::optional<ScriptValue> root;
    // value() reports every failure as false; tooDeep_ tells a nesting limit from unsupported
    // text.
    if (!value(0, root)) return tooDeep_ ? ReadOutcome::TooDeep : ReadOutcome::NotHandled;
    skipSpace();
    if (!take("</plist>")) return ReadOutcome::NotHandled;
    skipSpace();
    // The root is empty when it was data that is no UTF-8 text. The caller's value is assigned
    // only after this last check, so it stays untouched unless the outcome is Read.
    if (at_ != text_.size() || !root) return ReadOutcome::NotHandled;
    out = std::move(*root);
    return ReadOutcome::Read;
  }

 private:
  // The declaration, comments and the document type before the root element.
  bool prolog() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
    for (;;) {
      skipSpace();
      if (take("<?")) {
        if (!skipPast("?>")) return false;
      } else if (take("<!--")) {
        if (!skipPast("-->")) return false;
      } else if (take("<!DOCTYPE")) {
        // A document type with an internal subset in square brackets can declare entities and
        // contain further closing brackets, so it is refused.
        std::size_t close = text_.find('>', at_);
        if (close == std::string_view::npos ||
            text_.substr(at_, close - at_).find('[') != std::string_view::npos)
          return false;
        at_ = close + 1;
      } else {
        return true;
      }
    }
  }

  // One element; `out` stays empty for data that is no UTF-8 text (the entry is left
  // out). False when the text is not handled here, or too deep.
  bool value(int level, std::optional<ScriptValue>& out) {
    skipSpace();
    if (!take("<")) return false;
    std::size_t nameEnd = at_;
    while (nameEnd < text_.size() && text_[nameEnd] >= 'a' && text_[nameEnd] <= 'z') ++nameEnd;
    const std::string_view name = text_.substr(at_, nameEnd - at_);
    at_ = nameEnd;
    // The tag must end right after its name: "<string/>" and "<string>" pass, while "<string />"
    // fails the next test.
    const bool empty = take("/>");
    if (!empty && !take(">")) return false;  // attributes, or no element at all
    if (name == "true" || name == "false") {
      if (!empty) return false;
      out = ScriptValue::boolean(name == "true");
      return true;
    }
    if (name == "dict" || name == "array") {
      // The root is level 0 and only containers are checked. With a limit of 2, containers at
      // levels 0 to 2 are read, and a plain value may still sit at level 3. Checking before
      // descending is what bounds the recursion.
      if (level > deepest_) {
        tooDeep_ = true;
        return false;
      }
      if (name == "array") return array(level, empty, out);
      return dictionary(level, empty, out);
    }
    std::string content;
    // An empty element leaves the content empty, which is valid for string and data but refused
    // below for integer and real.
    if (!empty && !textUntilClose(name, content)) return false;
    if (name == "string") {
      out = ScriptValue(std::move(content));
    } else if (name == "integer") {
      return !empty && integer(content, out);
    } else if (name == "real") {
      return !empty && real(content, out);
    } else if (name == "data") {
      std::string bytes;
      if (!base64(content, bytes)) return false;
      if (validUtf8Bytes(bytes.data(), bytes.size())) out = ScriptValue(std::move(bytes));
    } else {
      return false;  // dates and anything unknown
    }
    return true;
  }

  bool array(int level, bool empty, std::optional<ScriptValue>& out) {
    ScriptList list;
    if (!empty) {
      for (;;) {
        passed();
        skipSpace();
        if (take("</array>")) break;
        std::optional<ScriptValue> item;
        if (!value(level + 1, item)) return false;
        // An item without a value is dropped, so the items after it move up.
        if (item) list.push_back(std::move(*item));
      }
    }
    out = ScriptValue(std::move(list));
    return true;
  }

  bool dictionary(int level, bool empty, std::optional<ScriptValue>& out) {
    ScriptRecord record;
    if (!empty) {
      for (;;) {
        passed();
        skipSpace();
        if (take("</dict>")) break;
        std::string key;
        if (!take("<key>") || !textUntilClose("key", key)) return false;
        std::optional<ScriptValue> item;
        if (!value(level + 1, item)) return false;
        RecordKey recordKey(std::move(key));
        // A key given twice: the library's choice decides.
        if (record.contains(recordKey)) return false;
        if (item) record.set(recordKey, std::move(*item));
      }
    }
    // Runs after all members are read, so nested reserved dictionaries have already been decoded
    // when the outer one is examined.
    if (auto special = propertylist::decodeReserved(record))
      out = std::move(*special);
    else
      out = ScriptValue(std::move(record));
    return true;
  }

  // The text up to the closing tag of `name`, with its entities decoded.
  bool textUntilClose(std::string_view name, std::string& out) {
    // These elements hold no child elements, so the next "<" must open the closing tag. A comment
    // or CDATA section inside makes the following test fail.
    std::size_t lt = text_.find('<', at_);
    if (lt == std::string_view::npos) return false;
    std::string_view raw = text_.substr(at_, lt - at_);
    at_ = lt;
    if (!take("</") || !take(name) || !take(">")) return false;
    // Enough for the result, since no entity is shorter than the bytes it decodes to.
    out.reserve(raw.size());
    // "a&lt;b" appends "a", then the decoded "<", and continues at "b". An ampersand without a
    // semicolon after it is refused.
    for (std::size_t i = 0; i < raw.size();) {
      std::size_t amp = raw.find('&', i);
      out.append(raw.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i));
      if (amp == std::string_view::npos) break;
      std::size_t semicolon = raw.find(';', amp);
      if (semicolon == std::string_view::npos) return false;
      if (!entity(raw.substr(amp + 1, semicolon - amp - 1), out)) return false;
      i = semicolon + 1;
    }
    return true;
  }

  static bool entity(std::string_view name, std::string& out) {
    static const std::pair<const char*, char> kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [entityName, character] : kNamed)
      if (name == entityName) {
        out += character;
        return true;
      }
    if (name.size() < 2 || name[0] != '#') return false;
    // "#65" and "#x41" both give "A"; only a lower-case x selects hexadecimal.
    const bool hex = name[1] == 'x';
    std::string_view digits = name.substr(hex ? 2 : 1);
    std::uint32_t point = 0;
    auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), point, hex ? 16 : 10);
    // Refuses overflow, leftover characters, zero, surrogates and anything past the last Unicode
    // code point, so appendUtf8() gets only valid nonzero code points.
    if (error != std::errc() || end != digits.data() + digits.size() || point == 0 ||
        point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
      return false;
    appendUtf8(out, point);
    return true;
  }

  // Plain decimal integers; a negative one, or one past the largest 64-bit integer, keeps
  // its 64-bit pattern as the library does.
  static bool integer(const std::string& text, std::optional<ScriptValue>& out) {
    std::size_t start = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    const std::size_t digits = text.size() - start;
    // Refuses a leading zero unless it is the only digit, so "007" and "0x1F" are not handled
    // here.
    if (digits == 0 || (digits > 1 && text[start] == '0')) return false;
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    // Negates in unsigned arithmetic, which cannot overflow. "-1" gives a magnitude of 1 and then
    // all 64 bits set, which the cast reads as -1; "18446744073709551615" arrives at the same
    // pattern without negation.
    if (text[0] == '-') magnitude = ~magnitude + 1;
    out = ScriptValue::integer(static_cast<std::int64_t>(magnitude));
    return true;
  }

  static bool real(const std::string& text, std::optional<ScriptValue>& out) {
    // Created once and kept for the life of the process, so that the decimal separator is a point
    // whatever locale the process uses.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
    // strtod skips leading blanks by itself, so they have to be refused beforehand.
    if (text.empty() || !c || std::strchr(" \t\n\r\f\v", text[0])) return false;
    char* end = nullptr;
    const double number = ::strtod_l(text.c_str(), &end, c);
    // The number must fill the whole text; trailing blanks or letters fail.
    if (end != text.c_str() + text.size()) return false;
    out = ScriptValue::real(number);
    return true;
  }

  // Collects six bits per character and emits up to three bytes after every fourth. "QUI=" has the
  // digits 16, 20, 8 and 0, which make the group 0x414200; with one padding sign only 0x41 and
  // 0x42 come out, "AB".
  static bool base64(const std::string& text, std::string& out) {
    std::uint32_t group = 0;
    int count = 0;
    int padding = 0;
    for (char c : text) {
      int digit;
      if (c >= 'A' && c <= 'Z')
        digit = c - 'A';
      else if (c >= 'a' && c <= 'z')
        digit = c - 'a' + 26;
      else if (c >= '0' && c <= '9')
        digit = c - '0' + 52;
      else if (c == '+')
        digit = 62;
      else if (c == '/')
        digit = 63;
      else if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        continue;
      else if (c == '=') {
        digit = 0;
        ++padding;
      } else {
        return false;
      }
      if (padding > 0 && c != '=') return false;  // digits after the padding
      group = (group << 6) | static_cast<std::uint32_t>(digit);
      if (++count == 4) {
        // The padding count is not reset between groups, so after a padded group another one made
        // of equals signs exceeds two, and nothing but blanks can follow.
        if (padding > 2) return false;
        out += static_cast<char>(group >> 16);
        if (padding < 2) out += static_cast<char>((group >> 8) & 0xFF);
        if (padding < 1) out += static_cast<char>(group & 0xFF);
        group = 0;
        count = 0;
      }
    }
    // One to three leftover characters, as when padding is missing, make the data invalid.
    return count == 0;
  }

  // Between two items nothing before the current position is looked at again.
  void passed() {
    // Limits the calls to one per 1048576 bytes of progress. If the first item boundary past that
    // mark is at 1048600, the next call waits until at least 2097176; shorter texts cause none.
    if (at_ < nextConsumedCall_ || !consumed_) return;
    consumed_(at_);
    nextConsumedCall_ = at_ + kConsumedStep;
  }

  void skipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool take(std::string_view expected) {
    // The cursor moves only on a match, so callers can try alternatives one after another. Near
    // the end the view is merely shorter and does not match.
    if (text_.substr(at_, expected.size()) != expected) return false;
    at_ += expected.size();
    return true;
  }
  bool skipPast(std::string_view end) {
    std::size_t found = text_.find(end, at_);
    if (found == std::string_view::npos) return false;
    at_ = found + end.size();
    return true;
  }

  static constexpr std::size_t kConsumedStep = 1 << 20;

  std::string_view text_;
  std::size_t at_ = 0;
  int deepest_;
  bool tooDeep_ = false;
  const std::function<void(std::size_t)>& consumed_;
  std::size_t nextConsumedCall_ = kConsumedStep;
};

}  // namespace

bool needsDataForm(const std::string& text) {
  // Unsigned, because with a signed char the bytes of multi-byte UTF-8 characters would be
  // negative and be taken for control characters.
  for (unsigned char c : text) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
  }
  return false;
}

bool validUtf8Bytes(const char* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  while (i < size) {
    unsigned char lead = bytes[i];
    std::size_t extra;
    std::uint32_t point;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      point = lead & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra and must exist, so a sequence cut off at the
    // end is refused before it is read.
    if (i + extra >= size) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      point = (point << 6) | (bytes[i + k] & 0x3F);
    }
    // The smallest code point allowed for each number of continuation bytes. The bytes 0xC0 0xAF
    // decode to 0x2F, which is below 0x80 and thus an overlong form.
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (point < kSmallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

std::string write(const ScriptValue& value) {
  Writer writer;
  writer.out = kHeader;
  writer.value(value, 0);
  writer.out += "</plist>\n";
  // The string is a member rather than a local variable, so without the move the whole text would
  // be copied.
  return std::move(writer.out);
}

ReadOutcome read(std::string_view text, int deepestLevel, ScriptValue& out,
                 const std::function<void(std::size_t)>& consumed) {
  return Reader(text, deepestLevel, consumed).document(out);
}

}  // namespace tarvel::platform::xmlplist
