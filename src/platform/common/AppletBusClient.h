#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvel::platform {

// Calls on the bus object of an applet that runs in another process: what a second
// instance and `tarvel --service` send to the running one.
class AppletBusClient {
 public:
  // Uses the connection (taking a reference) to reach the owner of the bus name.
  AppletBusClient(GDBusConnection* connection, std::string busName);
  ~AppletBusClient();
  AppletBusClient(const AppletBusClient&) = delete;
  AppletBusClient& operator=(const AppletBusClient&) = delete;

  bool hasOwner();
  // Waits until someone owns the name, at most `seconds`, and no longer than `worthWaiting`
  // (asked between tries) says.
  bool waitForOwner(double seconds, const std::function<bool()>& worthWaiting = {});
  // Whether the last call failed because nobody owns the name.
  bool foundNoOwner() const { return foundNoOwner_; }

  // org.freedesktop.Application: Activate, or Open with these URIs.
  bool activate(std::string& error);
  bool open(const std::vector<std::string>& uris, std::string& error);

  // org.tarvel.Applet's service calls; the replacement text, or none when the applet
  // has none set; no value on failure (`error` says why).
  using Replacement = std::optional<std::string>;
  std::optional<Replacement> serviceText(const std::string& text, std::string& error);
  std::optional<Replacement> serviceFiles(const std::vector<std::string>& paths,
                                          std::string& error);
  std::optional<Replacement> serviceURL(const std::string& url, std::string& error);

 private:
  // Calls a method and waits for the reply (the applet's handler may take its time).
  GVariant* call(const char* interfaceName, const char* method, GVariant* arguments,
                 const GVariantType* replyType, std::string& error);
  std::optional<Replacement> replacementOf(GVariant* reply);

  GDBusConnection* connection_;
  std::string busName_;
  std::string objectPath_;
  bool foundNoOwner_ = false;
};

// Builds an "as" value from texts.
GVariant* stringArrayVariant(const std::vector<std::string>& texts);

}  // namespace tarvel::platform
