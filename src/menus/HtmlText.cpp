/*
 * Turns an HTML fragment into plain text in two passes. The first walks the input, drops tags and
 * hidden content, decodes character references, and gathers an intermediate string in which '\x02'
 * stands for a hard line break and '\x01' for a decoded no-break space. The second pass collapses
 * white space and replaces those two marks, so the marks written by the first and the tests in the
 * second must change together.
 */
#include "menus/HtmlText.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "values/Utf8Encoding.h"

namespace tarvel {

namespace {

struct NamedReference {
  const char* name;
  std::uint32_t codePoint;
};

// Names are compared exactly, letter case included. A reference whose name is not listed here
// stays in the text as written.
const NamedReference kNamedReferences[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},     {"trade", 0x2122}, {"hellip", 0x2026},
    {"mdash", 0x2014}, {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"bull", 0x2022},  {"middot", 0xB7},  {"deg", 0xB0},     {"euro", 0x20AC},
    {"times", 0xD7},   {"laquo", 0xAB},   {"raquo", 0xBB},
};

// The longest reference looked at, from its '&' to its ';'.
constexpr std::size_t kLongestReference = 33;

// Decodes the reference at html[i] == '&'; returns the characters consumed, 0 for none.
// The ';' is looked for only as far as a reference can reach, so a text full of '&' is
// read in one pass.
std::size_t decodeReference(const std::string& html, std::size_t i, std::string& out) {
  // The window starts at the '&' itself, so at most 31 characters fit between it and the ';'. The
  // view avoids copying the text for each '&'.
  const std::size_t found = std::string_view(html).substr(i, kLongestReference).find(';');
  if (found == std::string_view::npos) return 0;
  const std::size_t semicolon = i + found;
  std::string body = html.substr(i + 1, semicolon - i - 1);
  if (body.size() >= 2 && body[0] == '#') {
    // For "&#x41;" the body is "#x41" and digits is "41"; value becomes 4 * 16 + 1 = 65, and 6
    // characters are consumed.
    bool hex = body[1] == 'x' || body[1] == 'X';
    std::string digits = body.substr(hex ? 2 : 1);
    // Reached by "&#x;", which names a base but has no digits.
    if (digits.empty()) return 0;
    std::uint32_t value = 0;
    for (char c : digits) {
      int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : hex && std::isxdigit(static_cast<unsigned char>(c))
                      ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                      : -1;
      if (digit < 0) return 0;
      value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
      if (value > 0x10FFFF) value = 0x110000;  // stays invalid, no overflow
    }
    appendUtf8(out, value);
    return semicolon - i + 1;
  }
  for (const auto& reference : kNamedReferences)
    if (body == reference.name) {
      appendUtf8(out, reference.codePoint);
      return semicolon - i + 1;
    }
  return 0;
}

// The tag must not be empty, since its first character is read unchecked. The name ends at the
// first character that is no letter or digit: "/DIV" gives "div", "a href=x" gives "a".
std::string lowerTagName(const std::string& tag) {
  std::size_t start = tag[0] == '/' ? 1 : 0;
  std::string name;
  for (std::size_t i = start; i < tag.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(tag[i]);
    if (!std::isalnum(c)) break;
    name += static_cast<char>(std::tolower(c));
  }
  return name;
}

bool isBlockElement(const std::string& name) {
  static const char* const blocks[] = {"p",  "div", "li", "tr", "h1", "h2",   "h3",
                                       "h4", "h5",  "h6", "ul", "ol", "table"};
  for (const char* block : blocks)
    if (name == block) return true;
  return false;
}

}  // namespace

std::string plainTextFromHtml(const std::string& html) {
  std::string text;         // before white space is collapsed; '\x02' marks hard breaks
  std::string hiddenUntil;  // closing tag name while inside head, script or style
  for (std::size_t i = 0; i < html.size();) {
    char c = html[i];
    if (c == '<') {
      std::size_t end = html.find('>', i);
      if (end == std::string::npos) break;  // an unfinished tag shows nothing
      std::string tag = html.substr(i + 1, end - i - 1);
      i = end + 1;
      if (tag.empty() || tag[0] == '!' || tag[0] == '?') continue;
      std::string name = lowerTagName(tag);
      bool closing = tag[0] == '/';
      // While content is hidden, a tag counts only if it closes the element that started the
      // hiding, so a <style> inside <head> leaves hiddenUntil at "head".
      if (!hiddenUntil.empty()) {
        if (closing && name == hiddenUntil) hiddenUntil.clear();
        continue;
      }
      if (!closing && (name == "head" || name == "script" || name == "style" || name == "title")) {
        // A self-closed tag has no closing tag to wait for; waiting would hide the text after it.
        if (tag.back() != '/') hiddenUntil = name;
        continue;
      }
      // Only the end of a block breaks the line, so "<p>a</p><p>b</p>" gives two lines without an
      // empty one between them.
      if (name == "br" || (closing && isBlockElement(name))) text += '\x02';
      continue;
    }
    if (!hiddenUntil.empty()) {
      ++i;
      continue;
    }
    if (c == '&') {
      std::string decoded;
      // A result of 0 falls through, and the '&' is copied like an ordinary character.
      if (std::size_t used = decodeReference(html, i, decoded)) {
        // A decoded no-break space must survive the collapsing below.
        text += decoded == "\xC2\xA0" ? std::string("\x01") : decoded;
        // Stepping over the whole reference keeps a decoded '<' from being read as the start of a
        // tag: "&lt;b&gt;" shows as "<b>".
        i += used;
        continue;
      }
    }
    text += c;
    ++i;
  }

  std::string out;
  // A run of white space is only remembered here and written as one space when a visible character
  // follows, so none ends up before a break or at the end.
  bool pendingSpace = false;
  for (char c : text) {
    if (c == '\x02') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      // Breaks before the first visible character are dropped; later ones each add a newline, so
      // "a<br><br>b" keeps its empty line.
      if (!out.empty()) out += '\n';
      pendingSpace = false;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      pendingSpace = !out.empty() && out.back() != '\n';
    } else {
      if (pendingSpace) out += ' ';
      pendingSpace = false;
      if (c == '\x01')
        out += "\xC2\xA0";
      else
        out += c;
    }
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace tarvel
