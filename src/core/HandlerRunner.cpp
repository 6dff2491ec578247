#include "core/HandlerRunner.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>

#include "commands/regex/IcuRegex.h"
#include "core/EventNameSearch.h"
#include "platform/Files.h"
#include "values/Conversion.h"
#include "values/RecordHelpers.h"

namespace tarvel {

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool isPlainNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// What the check before every call compares: the modification date, and with it the
// file's identity and size, which a replaced or rewritten file changes even when its date
// stays (dates come from a coarse clock, and copies may keep them). The change time comes
// along for the monitor's sake; on its own (a chmod) it is no edit.
struct FileAttributes {
  HandlerRunner::FileStamp stamp;
  std::pair<std::int64_t, std::int64_t> changeTime;
};

std::optional<FileAttributes> fileAttributesOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileAttributes{
      {info.st_mtim.tv_sec, info.st_mtim.tv_nsec, static_cast<std::uint64_t>(info.st_dev),
       static_cast<std::uint64_t>(info.st_ino), static_cast<std::int64_t>(info.st_size)},
      {info.st_ctim.tv_sec, info.st_ctim.tv_nsec}};
}

// Longer than the coarsest file clock (two seconds on FAT file systems) and its rounding.
constexpr std::int64_t kSettledSeconds = 3;

bool isSettled(const std::pair<std::int64_t, std::int64_t>& changeTime, const timespec& now) {
  return now.tv_sec - changeTime.first > kSettledSeconds;
}

}  // namespace

HandlerRunner::HandlerRunner(Collaborators collaborators)
    : collaborators_(std::move(collaborators)) {}

HandlerRunner::~HandlerRunner() = default;

std::string HandlerRunner::sanitizedHandlerName(const std::string& name) {
  if (std::all_of(name.begin(), name.end(), isPlainNameCharacter)) return name;
  return regexReplaceAll("[^a-zA-Z_0-9]", name, "_").value_or(name);
}

ScriptList HandlerRunner::makeArgv(const ScriptList& argv) const {
  ScriptList arguments;
  arguments.reserve(argv.size() + 2);
  arguments.insert(arguments.end(), argv.begin(), argv.end());
  if (!collaborators_.contextDescriptors) return arguments;
  auto [active, host] = collaborators_.contextDescriptors();
  for (const auto& record : {active, host}) {
    std::optional<ScriptValue> value = record ? scriptValueFromDescriptor(*record) : std::nullopt;
    arguments.push_back(value ? std::move(*value) : ScriptValue::null());
  }
  return arguments;
}

CallOutcome HandlerRunner::callWithContext(CompiledScript& script, const std::string& lowerName,
                                           const ScriptList& argv) const {
  std::vector<std::shared_ptr<const Descriptor>> arguments;
  arguments.reserve(argv.size() + 2);
  for (const auto& argument : argv) {
    auto descriptor = descriptorFromScriptValue(argument);
    if (!descriptor) return script.call(lowerName, std::nullopt);  // nothing can be sent
    arguments.push_back(std::make_shared<const Descriptor>(std::move(*descriptor)));
  }
  if (collaborators_.contextDescriptors) {
    auto [active, host] = collaborators_.contextDescriptors();
    static const auto kNull = std::make_shared<const Descriptor>(Descriptor::null());
    arguments.push_back(active ? std::move(active) : kNull);
    arguments.push_back(host ? std::move(host) : kNull);
  }
  return script.callWithArguments(lowerName, arguments);
}

void HandlerRunner::doAppleScriptWithFunction(const std::string& name, const ScriptList& argv) {
  const std::string sanitized = sanitizedHandlerName(name);
  // A call from the script's own top-level code finds no loaded script: loading it again
  // would run that code again, without end.
  if (loadingMainScript_) return;
  release_mainScript_if_changed();
  if (!mainScript_ && collaborators_.engine) {
    loadingMainScript_ = true;
    mainScript_ = collaborators_.engine->load(mainScriptPath_);
    loadingMainScript_ = false;
  }

  CallOutcome outcome;
  if (auto script = mainScript_) {  // held for the whole call, even if a nested call drops it
    outcome = callWithContext(*script, lowercaseText(sanitized), argv);
  } else {
    return;  // no script: neither a result nor an error
  }
  // Stopped by a signal, or the applet ended inside the call: nothing is logged or applied.
  if (outcome.stopped) return;

  std::optional<Descriptor> result;
  if (outcome.error) {
    mapFailure(sanitized, outcome.error);
    if (outcome.error && isLogAppleScriptError != 0) logFailure(*outcome.error, sanitized);
  } else {
    result = outcome.result ? std::move(outcome.result) : Descriptor::null();
  }
  if (collaborators_.handleAppleScriptResult) collaborators_.handleAppleScriptResult(result);
}

bool HandlerRunner::isDoEvent(const std::string& event) {
  const bool wildcard = contains(eventDic_, "*");
  if (!wildcard && !contains(eventDic_, event)) return false;
  if (contains(disableEventDic_, event)) return false;
  if (!wildcard) return true;
  for (auto& [name, count] : currentEventNameDic_) {
    if (name == event) {
      ++count;
      return true;
    }
  }
  currentEventNameDic_.emplace_back(event, 1);
  return true;
}

bool HandlerRunner::isEventDisabled(const std::string& event) const {
  return contains(disableEventDic_, event);
}

void HandlerRunner::setEventList(const std::vector<std::string>& lowerCaseNames) {
  eventDic_.clear();
  for (const auto& name : lowerCaseNames)
    if (!contains(eventDic_, name)) eventDic_.push_back(name);
}

void HandlerRunner::mapFailure(const std::string& sanitizedName,
                               std::optional<ScriptError>& error) {
  // Longer event names are tried first, so that a failing "dodoubleclickmenubaritem" is
  // charged to "doubleclickmenubaritem" and not to "clickmenubaritem", which it contains.
  std::vector<std::size_t> order(currentEventNameDic_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return currentEventNameDic_[a].first.size() > currentEventNameDic_[b].first.size();
  });
  for (std::size_t index : order) {
    const std::string key = currentEventNameDic_[index].first;
    // An event name that is no valid pattern finds nothing.
    if (!eventNameFoundIn(key, sanitizedName)) continue;
    if (error->number == script_errors::kHandlerNotFound) {
      if (!contains(disableEventDic_, key)) disableEventDic_.push_back(key);
      error.reset();
    }
    int count = currentEventNameDic_[index].second - 1;
    if (count < 1)
      currentEventNameDic_.erase(currentEventNameDic_.begin() + static_cast<std::ptrdiff_t>(index));
    else
      currentEventNameDic_[index].second = count;
    return;
  }
}

void HandlerRunner::logFailure(const ScriptError& error, const std::string& sanitizedName) const {
  if (!collaborators_.log) return;
  const std::string appName = error.applicationName.empty() ? "(null)" : error.applicationName;
  const std::string message = error.message.empty() ? "(null)" : error.message;
  collaborators_.log("AppleScript Error No." + std::to_string(error.number) + " : AppName '" +
                     appName + "' : Hanlder '" + sanitizedName + "' : " + message);
}

void HandlerRunner::release_mainScript_if_changed() {
  // The file's attributes are read before every call (stat follows a symbolic link to the
  // file it names, and sees an edit through any hard link). The change monitor only adds
  // what the attributes cannot show: an edit within one tick of the file clock that keeps
  // the size and puts the date back. It is asked after the attributes are read, so that an
  // edit between the two is seen at once, and while the file's change time is recent.
  auto attributes = fileAttributesOf(mainScriptPath_);
  if (!attributes) return;
  bool monitorSawChange = false;
  if (!monitorSettled_ || mainScriptChangeTime_ != attributes->changeTime) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);  // before the monitor is asked
    monitorSawChange = mainScriptMonitor_ && mainScriptMonitor_->mayHaveChanged();
    monitorSettled_ =
        mainScriptMonitor_ && !monitorSawChange && isSettled(attributes->changeTime, now);
  }
  const bool changed =
      !mainScriptDate_ || !(*mainScriptDate_ == attributes->stamp) || monitorSawChange;
  mainScriptDate_ = attributes->stamp;
  mainScriptChangeTime_ = attributes->changeTime;
  if (!changed) return;
  mainScript_.reset();
  // A fresh monitor for the script about to be loaded: the old one's reports are of this
  // change, and it may have lost its folder or watch the old target of a link. The file is
  // read after it is in place, so no edit falls between the two.
  monitorSettled_ = false;
  if (collaborators_.fileChanges && !mainScriptPath_.empty())
    mainScriptMonitor_ = collaborators_.fileChanges->monitorFile(mainScriptPath_);
}

std::optional<Descriptor> HandlerRunner::doAppleScriptWithScriptFile(
    const std::string& path, const std::string& functionName, const ScriptList* /*argv*/) {
  if (!collaborators_.engine) return std::nullopt;
  std::shared_ptr<CompiledScript> script = collaborators_.engine->load(path);
  if (!script) return std::nullopt;
  CallOutcome outcome = script->call(lowercaseText(functionName), std::nullopt);
  saveToFile(*script, path);
  if (outcome.error) return std::nullopt;
  return outcome.result;
}

bool HandlerRunner::saveToFile(CompiledScript& script, const std::string& path) {
  std::string why;
  std::optional<std::string> bytes = script.store(&why);
  // A script whose state did not change is left alone: rewriting it would only cost two
  // flushes to disk (the quit waits for them) and break its hard links.
  if (bytes && platform::fileHolds(path, *bytes)) return true;
  if (bytes && platform::writeFileAtomically(path, *bytes, &why)) return true;
  // The file keeps what it held; the line says why the state was not saved.
  if (collaborators_.log) collaborators_.log("Cannot save " + path + ": " + why);
  return false;
}

}  // namespace tarvel
