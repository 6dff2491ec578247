/*
 * Renders and compares descriptors for assertions, and runs Lua scripts from a temporary folder
 * against a host that records what they do. loadSource writes the script, gets the engine, which
 * is built on first use, and loads the file; callWith then runs a handler in it. Commands the
 * script sends land in sent_ and are answered by reply_, and log lines land in logLines_.
 * bindings_ is read when the engine is built, so a test has to change it before its first load.
 */
#include "script/ScriptTestSupport.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tarvel::testing_support {

namespace {

// Copies the bytes in the machine's own byte order. A wrong size would give zero, so show() sorts
// out such descriptors before it calls this.
template <typename T>
T scalar(const Descriptor& d) {
  T value{};
  if (d.bytes.size() == sizeof(T)) std::memcpy(&value, d.bytes.data(), sizeof(T));
  return value;
}

// Nothing is escaped: a quote or line break inside the text appears as it is.
std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

}  // namespace

std::string show(const Descriptor& d) {
  const std::string type = fourCharCodeText(d.type);
  std::ostringstream out;
  // Scalars of the wrong size are shown by type and length, so a "long" of two bytes gives <long 2
  // bytes> and not a made-up number.
  const auto wrongSize = [&d](std::size_t size) { return d.bytes.size() != size; };
  if ((type == "long" && wrongSize(4)) || (type == "comp" && wrongSize(8)) ||
      (type == "doub" && wrongSize(8)) || (type == "bool" && wrongSize(1)) ||
      ((type == "type" || type == "enum") && wrongSize(4)))
    return "<" + type + " " + std::to_string(d.bytes.size()) + " bytes>";
  if (type == "utf8") return quoted(d.bytes);
  if (type == "long") return "long " + std::to_string(scalar<std::int32_t>(d));
  if (type == "comp") return "comp " + std::to_string(scalar<std::int64_t>(d));
  if (type == "doub") {
    // 17 significant digits tell any two different finite doubles apart. Expected strings must
    // allow for that: 2.5 stays 2.5, but 0.1 shows as 0.10000000000000001.
    out.precision(17);
    out << "doub " << scalar<double>(d);
    return out.str();
  }
  if (type == "bool") return scalar<std::uint8_t>(d) ? "true" : "false";
  if (type == "null") return "null";
  if (type == "type") return "'" + fourCharCodeText(scalar<FourCharCode>(d)) + "'";
  if (type == "enum") return "enum '" + fourCharCodeText(scalar<FourCharCode>(d)) + "'";
  if (type == "list") {
    out << "[";
    for (std::size_t i = 0; i < d.items.size(); ++i) out << (i ? ", " : "") << show(d.items[i]);
    out << "]";
    return out.str();
  }
  if (type == "reco") {
    out << "{";
    bool first = true;
    const Descriptor* user = nullptr;
    for (const auto& [key, value] : d.fields) {
      // User fields are held back until the term fields are out, wherever they stand in the
      // record. A value under this key that is not a list is shown like a term field.
      if (key == codes::kUserFields && value.isList()) {
        user = &value;
        continue;
      }
      out << (first ? "" : ", ") << "'" << fourCharCodeText(key) << "' = " << show(value);
      first = false;
    }
    if (user) {
      // Keys and values alternate in the list: items a, 1, b, 2 show as a = 1 and b = 2, each
      // value in its own form. The bound keeps i + 1 inside the list, so a last key without a
      // value is not shown.
      for (std::size_t i = 0; i + 1 < user->items.size(); i += 2) {
        out << (first ? "" : ", ") << user->items[i].bytes << " = " << show(user->items[i + 1]);
        first = false;
      }
    }
    out << "}";
    return out.str();
  }
  return "<" + type + " " + std::to_string(d.bytes.size()) + " bytes>";
}

// Numbers are compared as bytes: 0.0 and -0.0 differ, while a NaN equals one with the same bits.
bool sameDescriptor(const Descriptor& a, const Descriptor& b) {
  // Equal sizes are settled first, because the loops below index b with a's bounds.
  if (a.type != b.type || a.bytes != b.bytes || a.items.size() != b.items.size() ||
      a.fields.size() != b.fields.size())
    return false;
  for (std::size_t i = 0; i < a.items.size(); ++i)
    if (!sameDescriptor(a.items[i], b.items[i])) return false;
  for (std::size_t i = 0; i < a.fields.size(); ++i)
    if (a.fields[i].first != b.fields[i].first ||
        !sameDescriptor(a.fields[i].second, b.fields[i].second))
      return false;
  return true;
}

std::string show(const std::optional<Descriptor>& d) {
  return d ? show(*d) : "<no value>";
}

void ScriptTest::SetUp() {
  // mkdtemp replaces the X characters in place, so the string must be writable and afterwards
  // holds the real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvel-script-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  folder_ = pattern;
}

void ScriptTest::TearDown() {
  // The engine goes before the folder its scripts were loaded from, and while the members its host
  // callbacks use still exist.
  engine_.reset();
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

std::string ScriptTest::pathOf(const std::string& name) const {
  return (folder_ / name).string();
}

std::string ScriptTest::writeFile(const std::string& name, const std::string& bytes) {
  const std::string path = pathOf(name);
  // An existing file is replaced. The stream closes on return, so the content is complete before a
  // caller opens the path.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string ScriptTest::readFile(const std::string& path) const {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ScriptHost ScriptTest::makeHost() {
  ScriptHost host;
  host.commands = bindings_;
  // The callbacks capture this, so the host must not outlive the test object.
  host.log = [this](const std::string& line) { logLines_.push_back(line); };
  host.sendCommand = [this](FourCharCode eventClass, FourCharCode eventId,
                            const std::optional<Descriptor>& parameter) {
    // Recorded before it is answered, so reply_ finds its own command last in sent_. The reference
    // it gets holds only until another command is recorded. reply_ is looked up at each call and
    // may be changed between calls; unset, it means no reply.
    sent_.push_back({eventClass, eventId, parameter});
    return reply_ ? reply_(sent_.back()) : std::nullopt;
  };
  return host;
}

ScriptEngine& ScriptTest::engine() {
  if (!engine_) engine_ = makeLuaScriptEngine(makeHost());
  return *engine_;
}

std::shared_ptr<CompiledScript> ScriptTest::loadSource(const std::string& source,
                                                       const std::string& name) {
  auto script = engine().load(writeFile(name, source));
  // A failed load is reported with the last log line but does not stop the test; the caller gets
  // the null pointer.
  EXPECT_NE(script, nullptr) << (logLines_.empty() ? "" : logLines_.back());
  return script;
}

CallOutcome ScriptTest::callWith(CompiledScript& script, const std::string& name,
                                 std::vector<Descriptor> arguments) {
  // The arguments travel as the items of a single list descriptor.
  return script.call(name, Descriptor::list(std::move(arguments)));
}

}  // namespace tarvel::testing_support
