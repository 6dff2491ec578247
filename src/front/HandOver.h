#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace tarvel {

// A second run of an applet hands its files and URLs to the instance that owns the
// applet's bus name (Open with the URIs, or Activate when there are none) and ends.
enum class HandOver {
  Taken,       // the instance took them
  NoInstance,  // nobody owns the name
  Refused,     // the owner answered with an error, or not at all
};

HandOver handOverToInstance(GDBusConnection* connection, const std::string& busName,
                            const std::vector<std::string>& uris, std::string& error);

// The exit status of the second run once the instance was asked: 0 when it took the
// request, else 2 after a message on standard error.
int exitStatusOfHandOver(HandOver outcome, const std::string& busName, const std::string& error);

}  // namespace tarvel
