#include "app/AppletCommandCalls.h"

#include <algorithm>

#include "app/JsonValues.h"
#include "core/KestraneAppDelegate.h"
#include "values/Conversion.h"
#include "values/RecordHelpers.h"

namespace tarvel {

namespace {

constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* kHandlerFailed = "org.tarvel.Applet.Error.HandlerFailed";
// Deeper values could not reach a script anyway (it refuses more than 200 levels), and
// the conversions below recurse once per level.
constexpr int kDeepestJson = 256;
// A record that mixes "$code:" keys with text keys has no script form.
constexpr const char* kUnconvertible =
    "the value cannot be handed to the applet (a record mixes code and text keys)";

FourCharCode codeOf(const std::string& text, const char* what) {
  if (text.size() != 4)
    throw AppletCallError(
        kInvalidArgs,
        std::string(what) + " must be four bytes (four ASCII characters), not '" + text + "'");
  return fourCharCode(text);
}

// How deep arrays and objects nest in JSON text (strings skipped), counted without
// parsing so that a hostile depth is refused before anything recurses over it.
int nestingDepth(const std::string& text) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

Json parseJson(const std::string& text, const char* what) {
  if (nestingDepth(text) > kDeepestJson)
    throw AppletCallError(kInvalidArgs, std::string(what) + " nests deeper than " +
                                            std::to_string(kDeepestJson) + " levels");
  Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded())
    throw AppletCallError(kInvalidArgs, std::string(what) + " is not JSON: " +
                                            (text.size() > 40 ? text.substr(0, 40) + "..." : text));
  return json;
}

// Texts that are not UTF-8 cannot go on the bus as they are: such bytes become U+FFFD.
std::string jsonText(const ScriptValue& value) {
  return jsonFromScriptValue(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

SendOutcome sendCommandFromJson(KestraneAppDelegate& delegate, const std::string& eventClass,
                                const std::string& eventId, const std::string& parameterJson) {
  const FourCharCode classCode = codeOf(eventClass, "the event class");
  const FourCharCode idCode = codeOf(eventId, "the event ID");
  std::optional<Descriptor> parameter;
  if (!parameterJson.empty()) {
    parameter = descriptorFromScriptValue(scriptValueFromJson(parseJson(parameterJson, "param")));
    if (!parameter) throw AppletCallError(kInvalidArgs, kUnconvertible);
  }
  std::optional<Descriptor> reply = delegate.sendCommand(classCode, idCode, parameter);
  SendOutcome outcome;
  if (!reply) return outcome;
  std::optional<ScriptValue> value = scriptValueFromDescriptor(*reply);
  if (!value) return outcome;
  outcome.replied = true;
  outcome.replyJson = jsonText(*value);
  return outcome;
}

std::string runHandlerFromJson(KestraneAppDelegate& delegate, const std::string& name,
                               const std::string& argumentsJson) {
  if (name.empty()) throw AppletCallError(kInvalidArgs, "the handler name is empty");
  ScriptRecord record;
  record.set("handler", ScriptValue(name));
  if (!argumentsJson.empty()) {
    Json arguments = parseJson(argumentsJson, "arguments");
    if (!arguments.is_null() && !arguments.is_object())
      throw AppletCallError(kInvalidArgs, "arguments must be a JSON object");
    if (arguments.is_object()) {
      ScriptValue given = scriptValueFromJson(arguments);
      // The name given wins over a "handler" entry in any letter case.
      for (const auto& [key, value] : given.record())
        if (key.isCode || lowercaseText(key.text) != "handler") record.set(key, value);
    }
  }
  auto parameter = descriptorFromScriptValue(ScriptValue(std::move(record)));
  if (!parameter) throw AppletCallError(kInvalidArgs, kUnconvertible);
  const std::uint64_t before = delegate.controlRecordCount();
  delegate.sendCommand(fourCharCode("TrVl"), fourCharCode("RunH"), parameter);
  if (delegate.controlRecordCount() == before)
    throw AppletCallError(kHandlerFailed, "doHandler" + name +
                                              " gave no result: it failed or the script has "
                                              "no such handler (the applet's log says which)");
  const std::optional<ScriptValue>& result = delegate.handlerResult();
  return result ? jsonText(*result) : "null";
}

}  // namespace tarvel
