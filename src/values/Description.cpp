/*
 * Renders a ScriptValue as indented text for logging. One recursive routine appends to a single
 * output string, passing down the depth for indentation and a flag that makes texts inside lists
 * and records go through quoting.
 */
#include "values/Description.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarvel {

namespace {

// An empty text is quoted so that it stays visible. Bytes from 0x80 up count as plain, so accented
// letters alone cause no quotes. Inside quotes, a newline is written as a backslash and n, keeping
// the item on one line.
std::string quoted(const std::string& text) {
  bool plain = !text.empty();
  for (unsigned char c : text) plain = plain && (std::isalnum(c) || c == '_' || c >= 0x80);
  if (plain) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// NaN must be handled before the loop, as it never equals what is read back. For 0.1 the first
// round already gives "0.1", where 17 digits would give 0.10000000000000001.
std::string realText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  // Prefer the shortest form that reads back as the same number.
  for (int precision = 1; precision <= 17; ++precision) {
    char shorter[32];
    std::snprintf(shorter, sizeof shorter, "%.*g", precision, value);
    if (std::strtod(shorter, nullptr) == value) return shorter;
  }
  return buffer;
}

// The caller has already indented the first line, so `indent` serves the closing bracket and, with
// four more spaces, the items. List items are separated by commas, while each record entry ends
// with a semicolon.
void append(std::string& out, const ScriptValue& value, int depth, bool nested) {
  std::string indent(static_cast<std::size_t>(depth) * 4, ' ');
  switch (value.kind()) {
    case ScriptValue::Kind::Null:
      out += "<null>";
      return;
    case ScriptValue::Kind::Boolean:
      out += value.booleanValue() ? "1" : "0";
      return;
    case ScriptValue::Kind::Integer:
      out += std::to_string(value.integerValue());
      return;
    case ScriptValue::Kind::Real:
      out += realText(value.realValue());
      return;
    case ScriptValue::Kind::Text:
      out += nested ? quoted(value.text()) : value.text();
      return;
    case ScriptValue::Kind::Code:
      out += "'" + fourCharCodeText(value.codeValue()) + "'";
      return;
    case ScriptValue::Kind::Script:
      out += "<script>";
      return;
    case ScriptValue::Kind::List: {
      const auto& list = value.list();
      if (list.empty()) {
        out += "(\n" + indent + ")";
        return;
      }
      out += "(\n";
      for (std::size_t i = 0; i < list.size(); ++i) {
        out += indent + "    ";
        append(out, list[i], depth + 1, true);
        out += i + 1 < list.size() ? ",\n" : "\n";
      }
      out += indent + ")";
      return;
    }
    case ScriptValue::Kind::Record: {
      out += "{\n";
      for (const auto& [key, item] : value.record()) {
        out += indent + "    ";
        out += key.isCode ? "'" + fourCharCodeText(key.code) + "'" : quoted(key.text);
        out += " = ";
        append(out, item, depth + 1, true);
        out += ";\n";
      }
      out += indent + "}";
      return;
    }
  }
}

}  // namespace

std::string describe(const ScriptValue& value) {
  std::string out;
  append(out, value, 0, false);
  return out;
}

}  // namespace tarvel
