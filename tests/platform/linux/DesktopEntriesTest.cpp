/*
 * Checks how a process is tied to a desktop entry: matchDesktopEntry picks an entry from a fixed
 * list by the facts of a process, and processFactsOf reads such facts for a process id.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/linux/DesktopEntries.h"

namespace tarvel::platform {
namespace {

// The fields are id, name, file, StartupWMClass and program. Two entries share no class with
// anyone: an empty StartupWMClass must not match a process whose class is empty.
const std::vector<DesktopEntry> kEntries = {
    {"org.example.Viewer", "Viewer", "/apps/org.example.Viewer.desktop", "", "/usr/bin/viewer"},
    {"org.example.Editor", "Editor", "/apps/org.example.Editor.desktop", "EditorWindow", "editor"},
    {"terminal", "Terminal", "/apps/terminal.desktop", "", "term-launcher"},
    {"shell-tool", "Tool", "/apps/shell-tool.desktop", "", "sh"},
};

TEST(DesktopEntries, TheFirstMatchingRuleNamesTheEntry) {
  struct Case {
    const char* why;
    // In order: executable path, first argument, window instance, window class, application id.
    ProcessFacts process;
    const char* expectedId;  // null: none
  } cases[] = {
      {"application id",
       {"/usr/bin/other", "other", "x", "X", "org.example.Editor"},
       "org.example.Editor"},
      {"StartupWMClass against the class",
       {"/opt/e/bin", "bin", "ed", "EditorWindow", ""},
       "org.example.Editor"},
      {"StartupWMClass against the instance",
       {"", "", "EditorWindow", "Other", ""},
       "org.example.Editor"},
      {"id against the class, any case", {"", "", "term", "Terminal", ""}, "terminal"},
      {"program against the executable",
       {"/usr/lib/viewer/viewer", "v", "", "", ""},
       "org.example.Viewer"},
      {"program against the first argument",
       {"/usr/bin/python3", "/usr/bin/editor", "", "", ""},
       "org.example.Editor"},
      {"application id that is no entry falls through",
       {"/bin/sh", "sh", "", "", "org.unknown"},
       "shell-tool"},
      {"nothing matches", {"/usr/bin/unknown", "unknown", "u", "U", ""}, nullptr},
      {"empty facts match nothing", {}, nullptr},
  };
  for (const Case& c : cases) {
    // Programs match by file name: "/usr/lib/viewer/viewer" finds the entry that runs
    // "/usr/bin/viewer".
    std::optional<DesktopEntry> entry = matchDesktopEntry(kEntries, c.process);
    if (!c.expectedId) {
      EXPECT_FALSE(entry) << c.why;
    } else {
      ASSERT_TRUE(entry) << c.why;
      EXPECT_EQ(entry->id, c.expectedId) << c.why;
    }
  }
}

TEST(DesktopEntries, ProcessFactsOfThisProcess) {
  ProcessFacts facts = processFactsOf(static_cast<int>(::getpid()));
  // Holds only while the test binary's name contains this text.
  EXPECT_NE(facts.executablePath.find("test_platform_linux"), std::string::npos)
      << facts.executablePath;
  EXPECT_NE(facts.argv0.find("test_platform_linux"), std::string::npos) << facts.argv0;
  // No process has a negative id; the facts come back empty.
  ProcessFacts none = processFactsOf(-5);
  EXPECT_TRUE(none.executablePath.empty());
  EXPECT_TRUE(none.argv0.empty());
}

}  // namespace
}  // namespace tarvel::platform
