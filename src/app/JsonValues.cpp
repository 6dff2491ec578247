/*
 * Converts script values to JSON and back, calling itself for the items of lists and records.
 * Codes and code keys are marked with "$code" so that they can be told from plain text on the way
 * back. The round trip is not exact: non-finite reals turn into null, and a script is reduced to a
 * marker.
 */
#include "app/JsonValues.h"

#include <cmath>

namespace tarvel {

Json jsonFromScriptValue(const ScriptValue& value) {
  switch (value.kind()) {
    case ScriptValue::Kind::Null:
      return nullptr;
    case ScriptValue::Kind::Boolean:
      return value.booleanValue();
    case ScriptValue::Kind::Integer:
      // Keeps the JSON number unsigned, a type that callers can test for.
      if (value.storage() == ScriptValue::Storage::UInt32)
        return static_cast<std::uint64_t>(value.integerValue());
      return value.integerValue();
    case ScriptValue::Kind::Real:
      if (!std::isfinite(value.realValue())) return nullptr;
      return value.realValue();
    case ScriptValue::Kind::Text:
      return value.text();
    case ScriptValue::Kind::Code:
      return Json{{"$code", fourCharCodeText(value.codeValue())}};
    case ScriptValue::Kind::List: {
      Json array = Json::array();
      for (const auto& item : value.list()) array.push_back(jsonFromScriptValue(item));
      return array;
    }
    case ScriptValue::Kind::Record:
      return jsonFromScriptRecord(value.record());
    case ScriptValue::Kind::Script:
      // Only the presence of a script is shown; read back, this becomes an ordinary record with a
      // "$script" key.
      return Json{{"$script", true}};
  }
  return nullptr;
}

Json jsonFromScriptRecord(const ScriptRecord& record) {
  Json object = Json::object();
  // Works on the object's underlying vector of pairs. Reserving the full size first keeps it from
  // growing, which would copy the members already added.
  auto& members = object.get_ref<Json::object_t&>();
  members.reserve(record.size());
  if (record.hasOnlyTextKeys()) {
    // Text keys are unique in a record: appended at once, without the lookup by name that
    // made big records quadratic.
    for (const auto& [key, item] : record)
      members.emplace_back(key.text, jsonFromScriptValue(item));
    return object;
  }
  // A code key's name could equal a text key ("$code:abcd"); the later one wins its place.
  for (const auto& [key, item] : record) {
    std::string name = key.isCode ? "$code:" + fourCharCodeText(key.code) : key.text;
    object[name] = jsonFromScriptValue(item);
  }
  return object;
}

ScriptValue scriptValueFromJson(const Json& json) {
  switch (json.type()) {
    case Json::value_t::null:
      return ScriptValue::null();
    case Json::value_t::boolean:
      return ScriptValue::boolean(json.get<bool>());
    case Json::value_t::number_integer:
      return ScriptValue::integer(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      auto number = json.get<std::uint64_t>();
      // Larger numbers do not fit a signed integer and become reals, which may round them:
      // 9223372036854775809 turns into 9223372036854775808.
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
      for (const auto& item : json) list.push_back(scriptValueFromJson(item));
      return ScriptValue(std::move(list));
    }
    case Json::value_t::object: {
      // Only an object with this single key and a four-byte text is a code; anything else falls
      // through and becomes a record.
      if (json.size() == 1 && json.contains("$code") && json["$code"].is_string()) {
        std::string code = json["$code"].get<std::string>();
        if (code.size() == 4) return ScriptValue::code(fourCharCode(code));
      }
      ScriptRecord record;
      for (auto it = json.begin(); it != json.end(); ++it) {
        const std::string& key = it.key();
        // The prefix has 6 characters and the code 4, hence 10: "$code:abcd" becomes the code key
        // "abcd", while "$code:abc" stays a text key.
        if (key.rfind("$code:", 0) == 0 && key.size() == 10)
          record.set(RecordKey::ofCode(fourCharCode(key.substr(6))),
                     scriptValueFromJson(it.value()));
        else
          record.set(key, scriptValueFromJson(it.value()));
      }
      return ScriptValue(std::move(record));
    }
    // Reached for the library's binary and discarded values, which have no script counterpart
    // here.
    default:
      return ScriptValue::null();
  }
}

}  // namespace tarvel
