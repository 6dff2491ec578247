#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "script/ScriptEngine.h"

// The script engine on Lua 5.4.
//
// Scripts. A script file is UTF-8 Lua source. load() compiles it as text (precompiled chunks
// are refused), runs the chunk in a fresh state with the standard libraries, then writes the
// saved properties into the global table `properties`. Handlers are global functions, found by
// name without regard to ASCII letter case (an exact lower-case name wins; among other
// spellings the bytewise smallest). Plain globals keep their values between calls.
//
// Errors of a call:
//   no such handler                    -1708, "The script has no handler named "name"."
//   error("text"), runtime faults      -2700, Lua's message ("main.scpt:12: text")
//   error{number = n, message = m}     n and m; without a message "error number n"; a number
//                                      that is not a 32-bit integer leaves -2700
//   any other error object             -2700, tostring of the object
//   arguments/result not convertible   -2700, saying why (nesting or a table holding itself)
// The application name is always "tarvel". Messages name the file by its base name.
//
// Values from Lua to the host:
//   string -> 'utf8' text (bytes as they are)      boolean -> 'bool'
//   integer -> 'long' when it fits 32 bits, else 'comp'      float -> 'doub'
//   tarvel.missing -> 'type' 'msng'    tarvel.null -> 'null'    tarvel.code("abcd") -> 'type'
//   table with keys exactly 1..n, or empty -> 'list'
//   any other table -> 'reco': text keys become user fields, code keys term labels; integer,
//     float and boolean keys become user fields named by their text ("1", "2.5", "true");
//     keys of other kinds (tables, functions, null) are left out. Fields come in a fixed
//     order (term labels by code, user fields by label bytes), not in Lua's table order.
//     Metatables are ignored: tables are read raw.
//   nil (inside a value) -> 'null'; a nil or absent handler result -> no value
//   a value the host handed in without a Lua form -> that descriptor again
//   functions, threads and other userdata -> 'scpt' whose object holds a registry reference
//     to the value; it converts back to the same Lua value in the same script only
//   values nesting deeper than 200 levels and tables that contain themselves are refused.
//
// Values from the host to Lua:
//   texts ('utf8', 'utxt', 'ut16', 'TEXT', 'cstr', 'pstr', 'itxt') -> string
//   'bool', 'true', 'fals' -> boolean     'shor', 'long', 'magn', 'comp' -> integer
//   'sing', 'doub' -> float               'evnt' -> its class and ID as an 8-byte string
//   'type', 'enum', 'keyw', 'sign' -> the interned code object (so 'msng' is tarvel.missing
//     itself and equal codes are the same object; tostring gives the four characters)
//   'null' -> tarvel.null                 'list' -> sequence table
//   'reco' -> table: user fields under their label strings, term labels under code objects
//     (`t[tarvel.code("pnam")]`); a trailing user label without a value and labels that are
//     not text are left out
//   'scpt' made by this script -> the original Lua value
//   other types -> their text when they coerce to text, else an opaque value that converts
//     back to the same descriptor
//
// The `tarvel` table: `missing`, `null`, `code(text)` (exactly four bytes), `send(class, id,
// param)` and one function per command binding (`tarvel.NSLog(v)`). A command function with no
// argument (or nil) sends no direct parameter; it returns the converted reply, or nothing when
// the command gave none. A call with a parameter that cannot be converted raises a Lua error.
//
// Stored scripts: store() gives the source byte for byte and, when `properties` holds
// anything serialisable, a trailing block that load() strips and reads back (see
// SavedProperties.h). Saved entries overwrite the values the chunk gave them; entries the
// chunk adds later keep their chunk values.
namespace tarvel {

class LuaScriptEngine final : public ScriptEngine {
 public:
  explicit LuaScriptEngine(ScriptHost host);

  // No object when the file is missing or unreadable, or when it does not compile or its
  // chunk fails; all but a missing file are logged once per file version (path,
  // modification time, size and identity), an unreadable one with the reason.
  std::shared_ptr<CompiledScript> load(const std::string& path) override;

 private:
  void reportOnce(const std::string& path, const std::string& version, const std::string& line);

  std::shared_ptr<const ScriptHost> host_;
  // Per path, the version of the file whose failure was last logged.
  std::unordered_map<std::string, std::string> reportedVersions_;
};

std::unique_ptr<ScriptEngine> makeLuaScriptEngine(ScriptHost host);

}  // namespace tarvel
