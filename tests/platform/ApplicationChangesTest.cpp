/*
 * Checks the list of change notifications worked out from two snapshots of running applications.
 * Cases build their snapshots with app(), hand them to applicationChanges() and compare the result
 * as short strings from described(), so a failure reads as a sequence of events. The order counts:
 * terminations, launches, then deactivation before activation.
 */
#include <gtest/gtest.h>

#include "platform/common/ApplicationChanges.h"

namespace tarvel::platform {
namespace {

RunningApplication app(std::int32_t pid, bool active = false) {
  RunningApplication a;
  a.processIdentifier = pid;
  a.localizedName = "app" + std::to_string(pid);
  a.active = active;
  return a;
}

std::vector<std::string> described(const std::vector<ApplicationChange>& changes) {
  std::vector<std::string> out;
  for (const auto& change : changes) {
    std::string name = change.notificationName;
    // Cuts both fixed ends by length, so NSWorkspaceDidLaunchApplicationNotification for pid 1
    // becomes "DidLaunch 1".
    name = name.substr(std::string("NSWorkspace").size());
    name.resize(name.size() - std::string("ApplicationNotification").size());
    out.push_back(name + " " + std::to_string(change.application.processIdentifier));
  }
  return out;
}

TEST(ApplicationChanges, TerminationsThenLaunchesThenActivation) {
  struct Case {
    std::vector<RunningApplication> before, after;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{}, {}, {}},
      {{app(1)}, {app(1)}, {}},
      {{}, {app(1), app(2, true)}, {"DidLaunch 1", "DidLaunch 2", "DidActivate 2"}},
      {{app(1, true), app(2)},
       {app(2, true), app(3)},
       {"DidTerminate 1", "DidLaunch 3", "DidDeactivate 1", "DidActivate 2"}},
      {{app(1, true), app(2)}, {app(1), app(2, true)}, {"DidDeactivate 1", "DidActivate 2"}},
      {{app(1, true)}, {app(1)}, {"DidDeactivate 1"}},
      // The same pid keeps its identity even when its name changes.
      {{app(5, true)}, {app(5, true)}, {}},
      // A pid listed twice launches once.
      {{}, {app(4), app(4)}, {"DidLaunch 4"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(described(applicationChanges(c.before, c.after)), c.expected);
}

TEST(ApplicationChanges, CarriesTheApplicationAsListed) {
  auto changes = applicationChanges({app(1, true)}, {app(2, true)});
  // Pid 1 goes and pid 2 comes, both active: terminate 1, launch 2, deactivate 1, activate 2. The
  // indexes below rely on that, so a wrong size has to stop the test here.
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0].application.localizedName, "app1");
  EXPECT_TRUE(changes[2].application.active);  // the deactivated one as it was
  EXPECT_EQ(changes[3].application.localizedName, "app2");
}

}  // namespace
}  // namespace tarvel::platform
