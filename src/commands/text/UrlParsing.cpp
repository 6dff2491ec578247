/*
 * Splits a URL into its parts by cutting pieces off a working copy in a fixed order. The
 * characters are checked over the whole text first, so the later steps can rely on complete
 * escapes and at most one "#". Then the fragment, scheme, network location, query and parameters
 * are removed in turn, and what is left is the path. The order matters because a delimiter has a
 * meaning only in the part where it is looked for. A malformed network location rejects the whole
 * URL.
 */
#include "commands/text/UrlParsing.h"

#include <cstring>

#include "commands/text/UrlEscaping.h"

namespace tarvel {

namespace {

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// Characters a URL may hold unescaped anywhere (RFC 2396 unreserved and reserved).
bool isUrlCharacter(char c) {
  return isAsciiLetter(c) || isAsciiDigit(c) ||
         (c != 0 && std::strchr("-_.!~*'();/?:@&=+$,", c) != nullptr);
}

// Every character allowed, escapes complete, at most one "#"; brackets are checked with
// the host.
bool isWellFormed(const std::string& text) {
  if (text.empty()) return false;
  bool seenFragment = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      // Steps over the two digits just checked; the loop's own increment passes the "%".
      i += 2;
    } else if (c == '#') {
      if (seenFragment) return false;
      seenFragment = true;
    } else if (c != '[' && c != ']' && !isUrlCharacter(c)) {
      return false;
    }
  }
  return true;
}

// The scheme: a letter, then letters, digits, "+", "-" or ".", before the first ":".
std::optional<std::string> schemeOf(const std::string& text) {
  auto colon = text.find(':');
  // Without a valid scheme the colon is left in place as part of the remaining text, and the URL
  // is not rejected for it.
  if (colon == std::string::npos || colon == 0 || !isAsciiLetter(text[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.')
      return std::nullopt;
  }
  return text.substr(0, colon);
}

// "[user[:password]@]host[:port]"; false when brackets or the port are malformed.
bool splitNetLocation(const std::string& netLocation, ParsedUrl& url) {
  std::string hostPort = netLocation;
  // The last "@" separates the host, so an earlier one stays in the user information.
  auto at = netLocation.rfind('@');
  if (at != std::string::npos) {
    std::string userInfo = netLocation.substr(0, at);
    hostPort = netLocation.substr(at + 1);
    // The first colon ends the user name, so a password may contain more: "u:p:q@h" gives the user
    // "u" and the password "p:q".
    auto colon = userInfo.find(':');
    // Escapes that are not valid UTF-8 leave the field without a value but do not reject the URL;
    // the same holds for the password and the host.
    url.user = replacingPercentEscapes(userInfo.substr(0, colon));
    if (colon != std::string::npos)
      url.password = replacingPercentEscapes(userInfo.substr(colon + 1));
    if (userInfo.find_first_of("[]") != std::string::npos) return false;
  }
  std::string host;
  std::string port;
  // Brackets protect the colons of an IPv6 address from being read as a port separator. In
  // "[::1]:80" the closing bracket is at 4, so the host is "::1" and the rest is ":80".
  if (!hostPort.empty() && hostPort.front() == '[') {
    auto close = hostPort.find(']');
    if (close == std::string::npos) return false;
    host = hostPort.substr(1, close - 1);
    std::string rest = hostPort.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
    if (host.find_first_of("[]") != std::string::npos) return false;
  } else {
    if (hostPort.find_first_of("[]") != std::string::npos) return false;
    auto colon = hostPort.rfind(':');
    host = hostPort.substr(0, colon);
    if (colon != std::string::npos) port = hostPort.substr(colon + 1);
  }
  if (!host.empty()) url.host = replacingPercentEscapes(host);
  // An empty port, as in "h:", counts as absent and is not an error.
  if (!port.empty()) {
    std::int64_t value = 0;
    for (char c : port) {
      // The limit is tested before multiplying: a value of at most (INT64_MAX - 9) / 10 still fits
      // after a further digit, even a 9.
      if (!isAsciiDigit(c) || value > (INT64_MAX - 9) / 10) return false;
      value = value * 10 + (c - '0');
    }
    url.port = value;
  }
  return true;
}

}  // namespace

std::optional<ParsedUrl> parseUrl(const std::string& text) {
  if (!isWellFormed(text)) return std::nullopt;
  ParsedUrl url;
  std::string rest = text;
  // The fragment goes first, so that a ":", "/", "?" or ";" inside it is not taken for a
  // delimiter.
  auto hash = rest.find('#');
  if (hash != std::string::npos) {
    url.fragment = rest.substr(hash + 1);
    rest.resize(hash);
  }
  url.scheme = schemeOf(rest);
  url.resourceSpecifier = url.scheme ? text.substr(url.scheme->size() + 1) : text;
  if (url.scheme) rest.erase(0, url.scheme->size() + 1);
  if (rest.compare(0, 2, "//") == 0) {
    // For "//h/p" the search starts after the slashes and stops at 3, giving "h". For "///tmp" it
    // stops at 2, so the network location is present but empty, the host has no value and "/tmp"
    // remains.
    auto end = rest.find_first_of("/?", 2);
    if (end == std::string::npos) end = rest.size();
    url.netLocation = rest.substr(2, end - 2);
    rest.erase(0, end);
    if (!splitNetLocation(*url.netLocation, url)) return std::nullopt;
  }
  if (rest.find_first_of("[]") != std::string::npos) return std::nullopt;
  // The query is cut before the parameters, so a ";" in it stays there: "/p;x?a;b" gives the query
  // "a;b", the parameters "x" and the path "/p".
  auto question = rest.find('?');
  if (question != std::string::npos) {
    url.query = rest.substr(question + 1);
    rest.resize(question);
  }
  auto semicolon = rest.find(';');
  if (semicolon != std::string::npos) {
    url.parameterString = rest.substr(semicolon + 1);
    rest.resize(semicolon);
  }
  url.path = rest;
  return url;
}

}  // namespace tarvel
