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
    case ScriptValue::Kind::Record: {
      Json object = Json::object();
      for (const auto& [key, item] : value.record()) {
        std::string name = key.isCode ? "$code:" + fourCharCodeText(key.code) : key.text;
        object[name] = jsonFromScriptValue(item);
      }
      return object;
    }
    case ScriptValue::Kind::Script:
      return Json{{"$script", true}};
  }
  return nullptr;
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
      if (json.size() == 1 && json.contains("$code") && json["$code"].is_string()) {
        std::string code = json["$code"].get<std::string>();
        if (code.size() == 4) return ScriptValue::code(fourCharCode(code));
      }
      ScriptRecord record;
      for (auto it = json.begin(); it != json.end(); ++it) {
        const std::string& key = it.key();
        if (key.rfind("$code:", 0) == 0 && key.size() == 10)
          record.set(RecordKey::ofCode(fourCharCode(key.substr(6))),
                     scriptValueFromJson(it.value()));
        else
          record.set(key, scriptValueFromJson(it.value()));
      }
      return ScriptValue(std::move(record));
    }
    default:
      return ScriptValue::null();
  }
}

}  // namespace tarvel
