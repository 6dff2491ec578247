#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "events/KeyNames.h"
#include "platform/HotKeyService.h"
#include "values/ScriptValue.h"

namespace tarvel {

// System-wide hot keys declared by control records ("hotkeylist", withdrawn by
// "removehotkeynamelist"); a press runs the handler "doHotKey" + the hot key's name.
class HotKeys {
 public:
  struct Collaborators {
    platform::HotKeyService* service = nullptr;  // none: nothing registers
    const platform::KeyboardLayout* layout = nullptr;
    std::function<void(const std::string& name, const ScriptList& argv)> runHandler;
    std::function<void(const std::string& line)> log;
  };

  // A hot key held with the service, in the service's order (the order of registering).
  struct RegisteredHotKey {
    std::string identifier;
    std::string displayName;
    platform::KeyCombination combination;
    platform::HotKeyService::Grab grab = platform::HotKeyService::kNoGrab;
  };

  explicit HotKeys(Collaborators parts);
  ~HotKeys();
  HotKeys(const HotKeys&) = delete;
  HotKeys& operator=(const HotKeys&) = delete;

  // Registers the entries in order; an entry with "enable" 0 withdraws its name instead.
  void registerHotKey(const ScriptList& entries);
  // Withdraws, for each name, the first registration with that identifier.
  void removeHotKey(const ScriptList& names);
  // Ends a control record's changes: registrations whose combination another program
  // holds are dropped, each with one log line.
  void confirmRegistrations();

  // A press of a registered hot key: runs its handler (and applies its result) before it
  // returns.
  void hitHotKey(const RegisteredHotKey& hotKey);
  void doHotKeyWithName(const std::string& name);

  // The first registration with this identifier, or none.
  const RegisteredHotKey* hotKeyWithIdentifier(const std::string& identifier) const;
  const std::vector<RegisteredHotKey>& registeredHotKeys() const { return registered_; }
  KeyNames& keyNames() { return keyNames_; }

 private:
  void registerEntry(const ScriptRecord& entry);
  void withdraw(const std::string& name);
  void pressed(platform::HotKeyService::Grab grab);

  Collaborators parts_;
  KeyNames keyNames_;
  std::vector<RegisteredHotKey> registered_;
  bool unconfirmed_ = false;
};

}  // namespace tarvel
