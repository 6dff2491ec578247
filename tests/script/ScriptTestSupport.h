#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "script/LuaScriptEngine.h"
#include "values/Descriptor.h"

namespace tarvel::testing_support {

// A compact text form of a descriptor for assertions: "abc" for texts, long 5, comp 5,
// doub 2.5, true, null, 'msng' for type codes, [a, b] for lists and {'pnam' = x, a = 1} for
// records (term fields first, then user fields, in descriptor order).
std::string show(const Descriptor& d);
std::string show(const std::optional<Descriptor>& d);

// Exact structural equality: types, bytes, items and fields in order.
bool sameDescriptor(const Descriptor& a, const Descriptor& b);

struct SentCommand {
  FourCharCode eventClass = 0;
  FourCharCode eventId = 0;
  std::optional<Descriptor> parameter;
};

// A temporary folder per test, an engine whose host records commands and log lines, and a
// configurable command reply.
class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string pathOf(const std::string& name) const;
  std::string writeFile(const std::string& name, const std::string& bytes);
  std::string readFile(const std::string& path) const;
  // Writes `source` as main.scpt and loads it; fails the test when the load fails.
  std::shared_ptr<CompiledScript> loadSource(const std::string& source,
                                             const std::string& name = "main.scpt");
  ScriptHost makeHost();
  ScriptEngine& engine();

  // Calls a handler with the given arguments (none: no argument list).
  CallOutcome callWith(CompiledScript& script, const std::string& name,
                       std::vector<Descriptor> arguments);

  std::filesystem::path folder_;
  std::unique_ptr<ScriptEngine> engine_;
  std::vector<std::string> logLines_;
  std::vector<SentCommand> sent_;
  std::vector<CommandBinding> bindings_ = {
      {"NSLog", fourCharCode("Trvl"), fourCharCode("nslg"), {}},
      {"currentAppInfoDic", fourCharCode("Trvl"), fourCharCode("cinf"), {}},
      {"regex", fourCharCode("Trvl"), fourCharCode("rgex"), {}},
  };
  std::function<std::optional<Descriptor>(const SentCommand&)> reply_;
};

}  // namespace tarvel::testing_support
