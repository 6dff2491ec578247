/*
 * Writes a table of saved values as text, wraps it in a comment block behind a script's source,
 * and does the reverse. On the way out, composeStoredScript joins source, header, body and
 * trailer, and the write functions recurse through nested tables. On the way in, splitStoredScript
 * checks only the frame around the body, and parseSavedBody then runs a Reader over what lies
 * inside. The two directions share no grammar table, so a change to the notation has to be made in
 * both the write functions and Reader. Neither side sorts entries: their order in the vector is
 * the order in the text.
 */
#include "script/SavedProperties.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "values/HexDigits.h"

namespace tarvel::lua {

namespace {

// The leading newline matters when the source ends in a line comment without a newline: the block
// opener would otherwise become part of that comment and the body would run as Lua. Files already
// stored are recognised by these exact bytes.
constexpr std::string_view kHeader = "\n--[==[tarvel-properties\n";
constexpr std::string_view kTrailer = "\n]==]";
// Bounds the recursion between readValue and readTable. The outermost table has depth 0, so 201
// tables inside one another still read and one more fails the body.
constexpr int kMaxSavedNesting = 200;

// These must cover the words readValue treats specially. A text key spelled like one of them, if
// written bare, would read back as another kind: "true" as a boolean, for instance.
constexpr std::string_view kKeywords[] = {"true", "false", "null", "missing", "code", "inf", "nan"};

bool isKeyword(std::string_view word) {
  for (std::string_view keyword : kKeywords)
    if (word == keyword) return true;
  return false;
}

bool isNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9');
}

// Decides whether a text key can go without quotes. Names such as `size_2` pass, while an empty
// text, `2nd`, `odd key` and the keyword `null` do not.
bool isBareName(std::string_view text) {
  if (text.empty() || !isNameStart(text[0])) return false;
  for (char c : text)
    if (!isNameChar(c)) return false;
  return !isKeyword(text);
}

// Length of the well-formed UTF-8 sequence of two or more bytes at `i`, or 0.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  auto byte = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  // The second byte's range depends on the lead. After E0 and F0 the raised minimum refuses
  // overlong forms, after ED the lowered maximum refuses surrogates, and after F4 it refuses
  // anything above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

// Appends the quoted form that readText undoes byte for byte. Well-formed UTF-8 is copied whole,
// and a byte that starts no valid sequence is escaped alone, after which scanning resumes at the
// next byte. So C3 A9 stays as it is, but a lone A9 becomes \xA9.
void writeText(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (std::size_t length = utf8SequenceLength(text, i)) {
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F || c == ']' || c >= 0x80) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

// to_chars without a precision gives the shortest text that reads back to the same double, which
// fits easily in the buffer. A whole number comes out without a point, so 5.0 gives "5" and needs
// the ".0" to avoid reading back as an integer; "1e+300", "inf" and "nan" already hold a marking
// letter.
void writeReal(std::string& out, double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  out.append(text);
  if (text.find_first_of(".en") == std::string_view::npos) out += ".0";
}

// True when the keys are exactly 1..n in vector order, which is what the reader assigns to items
// without keys. Keys 2, 1 fail, so that table is written with its keys. An empty table counts as a
// sequence.
bool isSequence(const SavedValue& table) {
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    const SavedValue& key = table.entries[i].key;
    if (key.kind != SavedValue::Kind::Integer || key.integer != static_cast<std::int64_t>(i + 1))
      return false;
  }
  return true;
}

void writeValue(std::string& out, const SavedValue& v);

void writeKey(std::string& out, const SavedValue& key) {
  if (key.kind == SavedValue::Kind::Text && isBareName(key.text))
    out += key.text;
  else
    writeValue(out, key);
}

// The three separators set the layout: the body's outer table puts one entry on a line, nested
// tables stay on one line. `after` is left out for an empty table, since a comma with no entry
// before it would not read back.
void writeEntries(std::string& out, const SavedValue& table, std::string_view before,
                  std::string_view between, std::string_view after) {
  const bool sequence = isSequence(table);
  out += '{';
  out += before;
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    if (i > 0) out += between;
    if (!sequence) {
      writeKey(out, table.entries[i].key);
      out += " = ";
    }
    writeValue(out, table.entries[i].value);
  }
  if (!table.entries.empty()) out += after;
  out += '}';
}

void writeValue(std::string& out, const SavedValue& v) {
  switch (v.kind) {
    case SavedValue::Kind::Null:
      out += "null";
      break;
    case SavedValue::Kind::Boolean:
      out += v.boolean ? "true" : "false";
      break;
    case SavedValue::Kind::Integer: {
      char buffer[32];
      auto result = std::to_chars(buffer, buffer + sizeof buffer, v.integer);
      out.append(buffer, result.ptr);
      break;
    }
    case SavedValue::Kind::Real:
      writeReal(out, v.real);
      break;
    case SavedValue::Kind::Text:
      writeText(out, v.text);
      break;
    case SavedValue::Kind::Code:
      if (v.code == codes::kMissingValue) {
        out += "missing";
      } else {
        out += "code";
        writeText(out, fourCharCodeText(v.code));
      }
      break;
    case SavedValue::Kind::Table:
      writeEntries(out, v, "", ", ", "");
      break;
  }
}

// A recursive-descent reader of the body notation; any deviation fails the whole body.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<SavedValue> readBody() {
    SavedValue table;
    skipSpace();
    // The outermost value has to be a table, and only white space may surround it; leftover text
    // after the closing brace fails the body.
    if (!peek('{') || !readTable(table, 0)) return std::nullopt;
    skipSpace();
    if (pos_ != text_.size()) return std::nullopt;
    return table;
  }

 private:
  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  void skipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\n'))
      ++pos_;
  }

  std::string_view readName() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && isNameChar(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // Appends the unescaped text to `out` and leaves the position behind the closing quote. A raw
  // newline, an unknown escape or a missing closing quote fails; writeText escapes newlines, so
  // its output never meets the first case.
  bool readText(std::string& out) {
    if (!peek('"')) return false;
    ++pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c == '\n') return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char escape = text_[pos_++];
      switch (escape) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'x': {
          if (pos_ + 2 > text_.size()) return false;
          const int high = hexDigitValue(text_[pos_]), low = hexDigitValue(text_[pos_ + 1]);
          if (high < 0 || low < 0) return false;
          out += static_cast<char>(high * 16 + low);
          pos_ += 2;
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool readNumber(SavedValue& out) {
    const std::size_t start = pos_;
    if (peek('-')) ++pos_;
    // Takes in every character that could belong to a number, letters included, so that `12abc` is
    // judged as a whole and refused instead of reading as 12 with a rest. This also lets `-inf`
    // through to the real conversion.
    while (pos_ < text_.size() && (isNameChar(text_[pos_]) || text_[pos_] == '.' ||
                                   text_[pos_] == '+' || text_[pos_] == '-'))
      ++pos_;
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    std::int64_t integer = 0;
    auto asInteger = std::from_chars(first, last, integer);
    // The integer conversion stops at the first character it cannot use. For `42` that is the end,
    // for `0.5` it is the point, and the same characters are then tried as a real.
    if (asInteger.ptr == last) {
      // Digits alone are an integer; one out of range is no number at all.
      if (asInteger.ec != std::errc()) return false;
      out = SavedValue::ofInteger(integer);
      return true;
    }
    double real = 0;
    auto asReal = std::from_chars(first, last, real);
    if (asReal.ec != std::errc() || asReal.ptr != last) return false;
    out = SavedValue::ofReal(real);
    return true;
  }

  // A value, or (when `name` is given) a bare name that may only stand as a key.
  bool readValue(SavedValue& out, int depth, bool* bareName) {
    // Cleared first, so the caller can rely on the flag whichever branch returns.
    if (bareName) *bareName = false;
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    if (c == '{') return readTable(out, depth + 1);
    if (c == '"') {
      out = SavedValue::ofText({});
      return readText(out.text);
    }
    if (c == '-' || (c >= '0' && c <= '9')) return readNumber(out);
    if (!isNameStart(c)) return false;
    const std::string_view word = readName();
    if (word == "true" || word == "false") {
      out = SavedValue::ofBoolean(word == "true");
    } else if (word == "null") {
      out = SavedValue();
    } else if (word == "missing") {
      out = SavedValue::ofCode(codes::kMissingValue);
    } else if (word == "inf" || word == "nan") {
      out = SavedValue::ofReal(word == "inf" ? HUGE_VAL : std::nan(""));
    } else if (word == "code") {
      std::string code;
      // The quote must follow `code` directly, and the length is counted after unescaping, so a
      // byte written as \xHH counts as one of the four.
      if (!readText(code) || code.size() != 4) return false;
      out = SavedValue::ofCode(fourCharCode(code));
    } else {
      // An unknown word is accepted only where a key may stand. Whether it really is a key shows
      // only at the next '=', which readTable checks.
      if (!bareName) return false;
      *bareName = true;
      out = SavedValue::ofText(std::string(word));
    }
    return true;
  }

  // Each entry's first value is read before its role is known: a following '=' makes it the key,
  // otherwise it becomes an item at the next index. Explicit keys do not advance that index, so
  // `{3 = "a", "b"}` gives keys 3 and 1. Repeated keys are all kept, in reading order.
  bool readTable(SavedValue& out, int depth) {
    if (depth > kMaxSavedNesting || !peek('{')) return false;
    ++pos_;
    out = SavedValue::table();
    std::int64_t nextIndex = 1;
    for (;;) {
      skipSpace();
      // Checked at the start of each round, so a comma before the closing brace is accepted, as
      // formatSavedBody writes one.
      if (peek('}')) break;
      SavedValue head;
      bool bareName = false;
      if (!readValue(head, depth, &bareName)) return false;
      skipSpace();
      if (peek('=')) {
        ++pos_;
        skipSpace();
        if (head.kind == SavedValue::Kind::Table) return false;
        // The reference stays valid while the value is read, because the nested call fills only
        // this entry and never grows `out.entries`.
        SavedEntry& entry = out.entries.emplace_back();
        entry.key = std::move(head);
        if (!readValue(entry.value, depth, nullptr)) return false;
      } else {
        if (bareName) return false;
        out.entries.push_back({SavedValue::ofInteger(nextIndex++), std::move(head)});
      }
      skipSpace();
      if (peek(',')) {
        ++pos_;
        continue;
      }
      if (!peek('}')) return false;
      break;
    }
    ++pos_;
    return true;
  }

  // A view, so the body text must outlive the Reader. The values it returns own their texts.
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Ranks kinds for savedKeyLess, independently of the order in which the enum declares them.
int kindRank(SavedValue::Kind kind) {
  switch (kind) {
    case SavedValue::Kind::Integer:
      return 0;
    case SavedValue::Kind::Real:
      return 1;
    case SavedValue::Kind::Boolean:
      return 2;
    case SavedValue::Kind::Text:
      return 3;
    case SavedValue::Kind::Code:
      return 4;
    case SavedValue::Kind::Null:
      return 5;
    case SavedValue::Kind::Table:
      return 6;
  }
  return 7;
}

}  // namespace

// Like the other factories, sets the kind and the one field that belongs to it; the remaining
// fields keep their defaults.
SavedValue SavedValue::ofBoolean(bool v) {
  SavedValue s;
  s.kind = Kind::Boolean;
  s.boolean = v;
  return s;
}
SavedValue SavedValue::ofInteger(std::int64_t v) {
  SavedValue s;
  s.kind = Kind::Integer;
  s.integer = v;
  return s;
}
SavedValue SavedValue::ofReal(double v) {
  SavedValue s;
  s.kind = Kind::Real;
  s.real = v;
  return s;
}
SavedValue SavedValue::ofText(std::string v) {
  SavedValue s;
  s.kind = Kind::Text;
  s.text = std::move(v);
  return s;
}
SavedValue SavedValue::ofCode(FourCharCode v) {
  SavedValue s;
  s.kind = Kind::Code;
  s.code = v;
  return s;
}
SavedValue SavedValue::table() {
  SavedValue s;
  s.kind = Kind::Table;
  return s;
}

// Kinds are compared before values, so integer 10 sorts ahead of real 0.5. Two nulls or two tables
// count as equal, since neither is less than the other.
bool savedKeyLess(const SavedValue& a, const SavedValue& b) {
  if (a.kind != b.kind) return kindRank(a.kind) < kindRank(b.kind);
  switch (a.kind) {
    case SavedValue::Kind::Integer:
      return a.integer < b.integer;
    case SavedValue::Kind::Real:
      return a.real < b.real;
    case SavedValue::Kind::Boolean:
      return a.boolean < b.boolean;
    case SavedValue::Kind::Text:
      return a.text < b.text;
    case SavedValue::Kind::Code:
      return a.code < b.code;
    default:
      return false;
  }
}

StoredScript splitStoredScript(std::string_view file) {
  StoredScript split;
  // Starts out as all source, so each early return below hands the whole file back without a body.
  split.source = std::string(file);
  // White space after the trailer is ignored, which covers the newline composeStoredScript adds
  // and any further blank lines.
  const std::size_t last = file.find_last_not_of(" \t\r\n");
  if (last == std::string_view::npos) return split;
  const std::size_t end = last + 1;
  if (end < kTrailer.size() || file.substr(end - kTrailer.size(), kTrailer.size()) != kTrailer)
    return split;
  const std::size_t trailerStart = end - kTrailer.size();
  // Searches backwards so that the last header wins. If the source itself holds an earlier block,
  // that one stays part of the source.
  const std::size_t header = file.rfind(kHeader, trailerStart);
  if (header == std::string_view::npos) return split;
  const std::size_t bodyStart = header + kHeader.size();
  if (bodyStart > trailerStart + 1) return split;
  // An empty body shares its newline with the trailer.
  const std::string_view body = bodyStart <= trailerStart
                                    ? file.substr(bodyStart, trailerStart - bodyStart)
                                    : std::string_view();
  // Lua would end the comment at the first "]==]", and the rest would be code rather than data, so
  // such a file is not split.
  if (body.find("]==]") != std::string_view::npos) return split;
  split.source = std::string(file.substr(0, header));
  split.savedBody = std::string(body);
  return split;
}

// A table holding 1 and 2 gives "{\n  1,\n  2,\n}", and an empty one gives "{\n  }". Only the
// entries are looked at, not the kind.
std::string formatSavedBody(const SavedValue& table) {
  std::string out;
  writeEntries(out, table, "\n  ", ",\n  ", ",\n");
  return out;
}

std::string composeStoredScript(std::string_view source, const SavedValue& properties) {
  std::string out;
  out.reserve(source.size() + kHeader.size() + 64);
  // The source is copied unchanged, and the newline after it belongs to the header, so
  // splitStoredScript returns the same bytes whether or not the source ended in a newline.
  out.append(source);
  out.append(kHeader);
  out.append(formatSavedBody(properties));
  out.append(kTrailer);
  out += '\n';
  return out;
}

std::optional<SavedValue> parseSavedBody(std::string_view body) {
  return Reader(body).readBody();
}

}  // namespace tarvel::lua
