#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

struct DBusConnection;

namespace tarvel::platform {

// Reads an element's name or description straight from its application. Every other
// request goes through the helper process; for these two reads, the most frequent ones,
// the helper would add two process wake-ups to the application's own answer. Toolkits
// serve their accessibility objects on a socket of their own too (the application's
// GetApplicationBusAddress), as libatspi uses it: asked there, an answer wakes no bus
// daemon either. Where an application has none, the call goes through the accessibility
// bus. No libatspi here (it would share GTK's accessibility connection): plain libdbus
// calls on private connections, made and answered on the calling thread, each waiting at
// most as long as the helper's own calls.
class AccessibilityBusReader {
 public:
  enum class Outcome {
    Read,      // `text` holds the application's answer
    TimedOut,  // the application did not answer in time
    NotRead,   // nothing asked or no usable answer: the helper is asked instead
  };
  struct Reading {
    Outcome outcome = Outcome::NotRead;
    std::string text;
  };

  // `address` finds the accessibility bus (by default as libatspi does: the
  // AT_SPI_BUS_ADDRESS variable, else the session bus's accessibility service).
  explicit AccessibilityBusReader(std::function<std::optional<std::string>()> address = {});
  ~AccessibilityBusReader();
  AccessibilityBusReader(const AccessibilityBusReader&) = delete;
  AccessibilityBusReader& operator=(const AccessibilityBusReader&) = delete;

  // Reads the Accessible `property` ("Name" or "Description") of the element `id` as the
  // helper hands ids out (the application's unique bus name, then the object path). Only
  // when that bus name belongs to `pid` and `pid` is not this process.
  Reading readText(std::int32_t pid, const std::string& id, const char* property);

  // The bus name and object path of a helper's element id; none for other forms.
  static std::optional<std::pair<std::string, std::string>> splitId(const std::string& id);

 private:
  bool connect();
  void disconnect();
  bool belongsTo(const std::string& busName, std::int32_t pid);
  // The connection to ask the application on: its own socket if it serves one (opened
  // once, checked to be `pid`'s), else the bus.
  DBusConnection* connectionTo(const std::string& busName, std::int32_t pid, bool& timedOut);

  std::function<std::optional<std::string>()> address_;
  DBusConnection* bus_ = nullptr;
  std::chrono::steady_clock::time_point nextAttempt_{};
  std::map<std::string, std::int32_t> pidOfBusName_;
  // By bus name; null where the application serves no socket of its own.
  std::map<std::string, DBusConnection*> peers_;
};

}  // namespace tarvel::platform
