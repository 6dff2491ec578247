/*
 * Lays out an applet bundle in a temporary folder and runs the application delegate on it with
 * simulated platform services and the real Lua engine. The constructor only writes the scripts,
 * which a test may still change before awake() or launch() creates the delegate. Calls that go
 * through the delegate, such as send() and applyControlRecord(), need one of those two first.
 */
#include "support/AppletFixture.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "script/LuaScriptEngine.h"
#include "values/Conversion.h"

namespace tarvel::testing {

namespace {
std::filesystem::path makeTemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvel-test-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  return made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
}

// Creates missing parent folders, since opening a stream does not. The stream is a temporary, so
// the file is closed when the statement ends.
void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}
}  // namespace

AppletFixture::AppletFixture(const std::string& mainScript, const std::string& initScript)
    : root_(makeTemporaryFolder()), bundle_(root_ / "Sample.app") {
  // "doInit" is not gated, so a script without it logs error -1708 at every launch. Test
  // applets that do not care about it get an empty one, keeping their log to themselves.
  std::string lower = mainScript;
  // Only this copy is lowered, for the search; the script is written as given. Taking unsigned
  // char matters because tolower is undefined for negative values, which bytes from 0x80 up can be
  // in a plain char.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  // This is a plain text search. A handler written as "doInit = function" is not found, and the
  // empty one appended below would replace it. A script containing "-- no doInit" is left without
  // one.
  const bool hasInit = lower.find("function doinit") != std::string::npos;
  writeMainScript(hasInit || lower.find("-- no doinit") != std::string::npos
                      ? mainScript
                      : mainScript + "\nfunction doInit() end\n");
  if (!initScript.empty()) writeFile(initScriptPath(), initScript);
}

AppletFixture::~AppletFixture() {
  // Members are destroyed only after this body, so without the reset the delegate would still
  // exist while its bundle is deleted.
  delegate_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path AppletFixture::mainScriptPath() const {
  return bundle_ / "Contents/Resources/Scripts/main.scpt";
}

std::filesystem::path AppletFixture::initScriptPath() const {
  return bundle_ / "Contents/Resources/Scripts/init.scpt";
}

std::string AppletFixture::readMainScript() const {
  std::ifstream in(mainScriptPath(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void AppletFixture::writeMainScript(const std::string& source) {
  writeFile(mainScriptPath(), source);
}

void AppletFixture::awake() {
  PlatformServices services = simulated_.services(loop_, log_, defaults_);
  // Termination is only counted, so the test process goes on. A second awake() builds a new
  // delegate on the same loop, log, defaults and count.
  services.terminateApplication = [this] { ++terminateCount_; };
  delegate_ = std::make_unique<KestraneAppDelegate>(
      services, bundle_.string(),
      [](ScriptHost host) { return makeLuaScriptEngine(std::move(host)); });
  delegate_->awakeFromNib();
}

void AppletFixture::launch() {
  awake();
  delegate_->applicationDidFinishLaunching();
}

bool AppletFixture::logged(const std::string& line) const {
  // Matches whole lines, not parts of them.
  return std::find(log_.lines.begin(), log_.lines.end(), line) != log_.lines.end();
}

void AppletFixture::applyControlRecord(const ScriptValue& result) {
  std::optional<Descriptor> descriptor = descriptorFromScriptValue(result);
  // Throwing makes the test fail here; otherwise the delegate would be handed an empty result.
  if (!descriptor) throw std::invalid_argument("the result has no descriptor form");
  delegate_->handleAppleScriptResult(descriptor);
}

std::optional<ScriptValue> AppletFixture::send(const char* eventClass, const char* eventId,
                                               const std::optional<ScriptValue>& parameter) {
  std::optional<Descriptor> direct;
  // Unlike in applyControlRecord(), a value without a descriptor form does not throw: the command
  // goes out with no parameter.
  if (parameter) direct = descriptorFromScriptValue(*parameter);
  auto reply = delegate_->sendCommand(fourCharCode(eventClass), fourCharCode(eventId), direct);
  if (!reply) return std::nullopt;
  return scriptValueFromDescriptor(*reply);
}

}  // namespace tarvel::testing
