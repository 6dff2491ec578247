#pragma once

// The line protocol between the desktop's accessibility service and its helper process:
// one JSON object per line each way. Values travel as in the headless driver's element
// trees ({"point": [x, y]}, {"element": [pid, id]}, ...).
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/Accessibility.h"

namespace tarvel::platform::wire {

using Json = nlohmann::json;

inline Json fromValue(const AccessibilityValue& value) {
  using Kind = AccessibilityValue::Kind;
  switch (value.kind) {
    case Kind::Text:
      return value.text;
    case Kind::Integer:
      return value.integer;
    case Kind::Real:
      return value.real;
    case Kind::Element:
      return Json{{"element", {value.element.pid, value.element.id}}};
    case Kind::List: {
      Json items = Json::array();
      for (const auto& item : value.items) items.push_back(fromValue(item));
      return items;
    }
    case Kind::Point:
      return Json{{"point", {value.x, value.y}}};
    case Kind::Size:
      return Json{{"size", {value.width, value.height}}};
    case Kind::Rect:
      return Json{{"rect", {value.x, value.y, value.width, value.height}}};
    case Kind::Range:
      return Json{{"range", {value.location, value.length}}};
    case Kind::Other:
      return Json{{"other", value.text}};
  }
  return nullptr;
}

inline double number(const Json& array, std::size_t index) {
  return array.is_array() && array.size() > index && array[index].is_number()
             ? array[index].get<double>()
             : 0.0;
}

inline std::optional<AccessibilityValue> toValue(const Json& json, int depth = 0) {
  if (depth > 64 || json.is_null()) return std::nullopt;
  if (json.is_string()) return AccessibilityValue::ofText(json.get<std::string>());
  if (json.is_boolean()) return AccessibilityValue::ofInteger(json.get<bool>() ? 1 : 0);
  if (json.is_number_integer()) return AccessibilityValue::ofInteger(json.get<std::int64_t>());
  if (json.is_number()) return AccessibilityValue::ofReal(json.get<double>());
  if (json.is_array()) {
    std::vector<AccessibilityValue> items;
    for (const auto& item : json)
      if (auto value = toValue(item, depth + 1)) items.push_back(*value);
    return AccessibilityValue::ofList(std::move(items));
  }
  if (!json.is_object() || json.empty()) return std::nullopt;
  const std::string kind = json.begin().key();
  const Json& body = json.begin().value();
  if (kind == "point") return AccessibilityValue::ofPoint(number(body, 0), number(body, 1));
  if (kind == "size") return AccessibilityValue::ofSize(number(body, 0), number(body, 1));
  if (kind == "rect")
    return AccessibilityValue::ofRect(number(body, 0), number(body, 1), number(body, 2),
                                      number(body, 3));
  if (kind == "range")
    return AccessibilityValue::ofRange(static_cast<std::int64_t>(number(body, 0)),
                                       static_cast<std::int64_t>(number(body, 1)));
  if (kind == "element" && body.is_array() && body.size() == 2 && body[0].is_number_integer() &&
      body[1].is_string())
    return AccessibilityValue::ofElement({body[0].get<std::int32_t>(), body[1].get<std::string>()});
  if (kind == "other" && body.is_string())
    return AccessibilityValue::ofOther(body.get<std::string>());
  return std::nullopt;
}

// Toolkits send some events twice in a row (GTK: every focus change). A state or window
// event repeated at once carries no news and is dropped; a repeated change of text, value,
// children or a property is a change again (the same character typed at the same place).
inline bool repeatCarriesNews(std::string_view type) {
  return !type.starts_with("object:state-changed") && !type.starts_with("window:");
}

}  // namespace tarvel::platform::wire
