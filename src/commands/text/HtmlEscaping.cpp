#include "commands/text/HtmlEscaping.h"

namespace tarvel {

// One pass gives what the replacements one after another give (the ampersand first, so
// that no entity is escaped twice).
std::string htmlSpecialchars(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#039;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace tarvel
