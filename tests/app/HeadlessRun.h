#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/JsonValues.h"

namespace tarvel::test {

// What a run of the tarvel program printed: its exit status, its standard output lines
// (kept as text, so that a test can look at lines of any depth) and its standard error.
struct HeadlessRun {
  int status = -1;
  std::vector<std::string> lines;
  std::string errorOutput;

  Json json(std::size_t line) const { return Json::parse(lines.at(line)); }
  // The position of the first line that is exactly this JSON value, or -1.
  long find(const Json& line) const;
};

// An applet bundle Probe.app in a folder of its own, run headless by the tarvel program.
class HeadlessRunTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void writeScript(const std::string& source);
  // Runs `tarvel --headless [--virtual-time] Probe.app` with this input (ended after 60 s:
  // status 124).
  HeadlessRun run(const std::string& input, bool virtualTime = true);
  // The same with the standard output of a shell command as input (its timing included).
  HeadlessRun runPiped(const std::string& producer, bool virtualTime = true);

  std::filesystem::path root;
  std::filesystem::path bundle;
};

}  // namespace tarvel::test
