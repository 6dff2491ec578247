/*
 * Runs the tarvel program on a throwaway applet bundle through a shell pipeline and gathers its
 * exit status and output. A test writes its script first, then calls run, which stores the input
 * in a file and hands runPiped a cat of it. Input, output, errors and configuration all lie under
 * root, so TearDown removes them together.
 */
#include "app/HeadlessRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tarvel::test {

namespace fs = std::filesystem;

// Lines that are not JSON are passed over, as parse would throw on them.
long HeadlessRun::find(const Json& line) const {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (Json::accept(lines[i]) && Json::parse(lines[i]) == line) return static_cast<long>(i);
  return -1;
}

void HeadlessRunTest::SetUp() {
  char pattern[] = "/tmp/tarvel-run-XXXXXX";
  root = mkdtemp(pattern);
  bundle = root / "Probe.app";
  fs::create_directories(bundle / "Contents/Resources/Scripts");
}

void HeadlessRunTest::TearDown() {
  fs::remove_all(root);
}

void HeadlessRunTest::writeScript(const std::string& source) {
  std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt") << source;
}

HeadlessRun HeadlessRunTest::run(const std::string& input, bool virtualTime) {
  std::ofstream(root / "input") << input;
  return runPiped("cat '" + (root / "input").string() + "'", virtualTime);
}

HeadlessRun HeadlessRunTest::runPiped(const std::string& producer, bool virtualTime) {
  // The parentheses send the output of every command in the producer into the pipe, not just the
  // last one's.
  std::string command = "( " + producer + " ) | XDG_CONFIG_HOME='" + (root / "config").string() +
                        "' timeout 60 '" TARVEL_BINARY_DIR "/bin/tarvel' --headless " +
                        (virtualTime ? "--virtual-time '" : "'") + bundle.string() + "' > '" +
                        (root / "output").string() + "' 2> '" + (root / "errors").string() + "'";
  HeadlessRun result;
  int raw = std::system(command.c_str());
  // The shell reports the last command of the pipe, so timeout's 124 comes through and a failing
  // producer does not show.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream output(root / "output");
  for (std::string line; std::getline(output, line);) result.lines.push_back(line);
  std::stringstream errors;
  errors << std::ifstream(root / "errors").rdbuf();
  result.errorOutput = errors.str();
  return result;
}

}  // namespace tarvel::test
