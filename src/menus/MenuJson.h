#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "menus/Images.h"
#include "menus/Menu.h"

namespace tarvel {

// A menu as the headless driver shows it:
// {"id": n, "items": [{"type": "separator"} or {"type": "item", "title", "tag", "state",
// "enabled", "image", "html", "submenu", "action"}]}. Texts that are not valid UTF-8 are
// shown with U+FFFD in place of the bad bytes. Keys come in alphabetical order. Deep
// submenu trees are walked without recursion, and the result is built in the driver's own
// JSON type: converting between JSON types would recurse as deep as the menu nests.
nlohmann::ordered_json menuToJson(const Menu& menu);
// {"height", "source", "width"}.
nlohmann::ordered_json imageToJson(const Image& image);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(const std::string& text);

}  // namespace tarvel
