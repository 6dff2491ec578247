#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "commands/external/RunnerFixture.h"

namespace tarvel::testing_external {
namespace {

// Gives this process a pipe holding `text` as standard input while it lives.
class StandardInputFromText {
 public:
  explicit StandardInputFromText(const std::string& text) : saved_(::dup(STDIN_FILENO)) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    if (::write(ends[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) return;
    ::close(ends[1]);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
  }
  ~StandardInputFromText() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

using StandardInputTest = RunnerTest;

// A program reads the host's standard input unless the host says it is its own.
TEST_F(StandardInputTest, ProgramsShareTheHostsInputOrReadNothing) {
  const ScriptRecord cat{{"commandpath", "/bin/cat"}, {"handler", "Cat"}};
  for (bool null : {false, true}) {
    SCOPED_TRACE(null ? "null standard input" : "the host's standard input");
    calls.clear();
    StandardInputFromText input("a driver command\n");
    runner.setNullStandardInput(null);
    runner.doCommand(cat);
    ASSERT_TRUE(waitForAllRuns());
    ASSERT_TRUE(pumpUntil([this] { return !calls.empty(); }));
    EXPECT_EQ(calls[0].out(), null ? "" : "a driver command\n");
    EXPECT_EQ(calls[0].status(), ScriptValue::integer(0));
  }
}

}  // namespace
}  // namespace tarvel::testing_external
