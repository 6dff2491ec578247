/*
 * Derives a valid bus name from an identifier, and an object path from a bus name, by text rules
 * alone, so equal input gives the same result in every process.
 */
#include "platform/common/BusNames.h"

#include <vector>

namespace tarvel::platform {

namespace {
constexpr std::size_t kLongestName = 255;

bool isNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
}  // namespace

std::string busNameOfIdentifier(const std::string& identifier) {
  std::vector<std::string> elements;
  std::string current;
  auto finish = [&] {
    if (current.empty()) return;
    if (isDigit(current[0])) current.insert(current.begin(), '_');
    elements.push_back(std::move(current));
    current.clear();
  };
  // "com..7zip app" becomes "com._7zip_app".
  for (char c : identifier) {
    if (c == '.')
      finish();
    else
      current += isNameCharacter(c) ? c : '_';
  }
  finish();
  if (elements.empty()) elements.push_back("applet");
  // A bus name needs at least two elements: "clock" becomes "local.tarvel.clock", and an
  // identifier of nothing but dots "local.tarvel.applet".
  if (elements.size() == 1) elements.insert(elements.begin(), {"local", "tarvel"});
  std::string name;
  for (const auto& element : elements) {
    if (!name.empty()) name += '.';
    name += element;
  }
  if (name.size() > kLongestName) {
    name.resize(kLongestName);
    while (name.back() == '.') name.pop_back();
    // The cut can leave only part of a long first element: 300 letters before the first dot shrink
    // to 255, and as the prefix takes 13, 242 of them remain.
    if (name.find('.') == std::string::npos)
      name = ("local.tarvel." + name).substr(0, kLongestName);
  }
  return name;
}

// "a.b-c" and "a.b_c" share the path "/a/b_c", so a path cannot be turned back into its name.
std::string objectPathOfBusName(const std::string& busName) {
  std::string path = "/";
  for (char c : busName) {
    if (c == '.')
      path += '/';
    else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      path += c;
    else
      path += '_';
  }
  return path;
}

}  // namespace tarvel::platform
