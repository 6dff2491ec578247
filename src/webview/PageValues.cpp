/*
 * Converts script values to and from JSON text by walking the value tree recursively, with one
 * function for each direction. Going out, kinds without a JSON counterpart become null. Coming in,
 * nesting is limited twice: a parser callback stops the tree from growing, then the walk counts
 * depth itself.
 */
#include "webview/PageValues.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace tarvel {

namespace {

using Json = nlohmann::ordered_json;

Json toJson(const ScriptValue& value) {
  switch (value.kind()) {
    case ScriptValue::Kind::Boolean:
      return value.booleanValue();
    case ScriptValue::Kind::Integer:
      return value.integerValue();
    case ScriptValue::Kind::Real:
      if (!std::isfinite(value.realValue())) return nullptr;
      return value.realValue();
    case ScriptValue::Kind::Text:
      return value.text();
    case ScriptValue::Kind::List: {
      Json array = Json::array();
      for (const auto& item : value.list()) array.push_back(toJson(item));
      return array;
    }
    case ScriptValue::Kind::Record: {
      Json object = Json::object();
      // A code key goes out as its text, so a code key and a text key that read the same share one
      // member, and the later value wins.
      for (const auto& [key, item] : value.record())
        object[key.isCode ? fourCharCodeText(key.code) : key.text] = toJson(item);
      return object;
    }
    default:
      return nullptr;
  }
}

std::optional<ScriptValue> fromJson(const Json& json, int depth) {
  // The outermost value has depth 0: a number inside 200 lists has depth 200 and passes, inside
  // 201 lists it is refused.
  if (depth > kMaxPageValueDepth) return std::nullopt;
  switch (json.type()) {
    case Json::value_t::boolean:
      return ScriptValue::boolean(json.get<bool>());
    case Json::value_t::number_integer:
      return ScriptValue::integer(json.get<std::int64_t>());
    // The parser reports integers without a minus sign as unsigned. Up to 9223372036854775807 they
    // stay integers; 9223372036854775808 becomes a real, which may lose low digits.
    case Json::value_t::number_unsigned: {
      auto number = json.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(INT64_MAX))
        return ScriptValue::integer(static_cast<std::int64_t>(number));
      return ScriptValue::real(static_cast<double>(number));
    }
    case Json::value_t::number_float:
      return ScriptValue::real(json.get<double>());
    case Json::value_t::string:
      return ScriptValue(json.get<std::string>());
    case Json::value_t::array: {
      ScriptList list;
      list.reserve(json.size());
      for (const auto& item : json) {
        auto converted = fromJson(item, depth + 1);
        // One refused item refuses the whole value, so a caller never gets a partly converted
        // list.
        if (!converted) return std::nullopt;
        list.push_back(std::move(*converted));
      }
      return ScriptValue(std::move(list));
    }
    case Json::value_t::object: {
      ScriptRecord record;
      record.reserve(json.size());
      for (auto it = json.begin(); it != json.end(); ++it) {
        auto converted = fromJson(it.value(), depth + 1);
        if (!converted) return std::nullopt;
        record.set(it.key(), std::move(*converted));
      }
      return ScriptValue(std::move(record));
    }
    default:
      return ScriptValue::null();
  }
}

}  // namespace

std::string pageJsonFromScriptValue(const ScriptValue& value) {
  // The replace handler also keeps dump from throwing on broken UTF-8.
  return toJson(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<ScriptValue> scriptValueFromPageJson(const std::string& text) {
  // The depth is checked while parsing, so that a hostile page cannot make the host
  // build a huge nested tree first.
  bool tooDeep = false;
  Json json = Json::parse(
      text,
      [&tooDeep](int depth, Json::parse_event_t, Json&) {
        // This limit is one level looser than the one in fromJson, which decides in the end. Once
        // the flag is set, everything that follows is dropped too.
        if (depth > kMaxPageValueDepth + 1) tooDeep = true;
        return !tooDeep;
      },
      false);
  // The flag needs its own test, because dropped values can leave a smaller tree that looks valid.
  if (tooDeep || json.is_discarded()) return std::nullopt;
  return fromJson(json, 0);
}

}  // namespace tarvel
