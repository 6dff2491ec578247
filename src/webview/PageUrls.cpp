/*
 * Turns the address text of a window record into a URL: a home or absolute path is escaped byte by
 * byte, and other text passes through unchanged if its characters and escapes are valid.
 */
#include "webview/PageUrls.h"

#include <cctype>
#include <cstring>

namespace tarvel {

bool isWellFormedURL(const std::string& text) {
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c >= 0x7f || std::strchr("<>\"\\^`{|}", c)) return false;
    if (c == '%') {
      // Both digits must lie inside the text: in "a%4" the sign is at 1 and the size is 3, so 3 >=
      // 3 rejects it before text[i + 2] is read.
      if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        return false;
    }
  }
  return true;
}

std::string fileURLForPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c)) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

std::optional<std::string> urlForRecordText(const std::string& text, const std::string& home) {
  std::string path = text;
  if (path.rfind("~/", 0) == 0) path = home + path.substr(1);
  // Paths go first, so a blank in one is escaped as "%20" instead of failing the check below.
  if (path.rfind('/', 0) == 0) return fileURLForPath(path);
  if (isWellFormedURL(path)) return path;
  return std::nullopt;
}

}  // namespace tarvel
