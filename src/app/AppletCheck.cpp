/*
 * Checks an applet bundle on disk and reports what is wrong with its property list and its two
 * stored scripts. checkApplet first makes sure the path is a folder, then takes the script paths
 * from the facts loaded for it. The checks share one ProblemReport, which writes each problem to
 * the stream at once and counts it. The count alone decides the exit status, so a problem in one
 * check does not stop the next.
 */
#include "app/AppletCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/Bundle.h"
#include "platform/PropertyListFile.h"
#include "script/ScriptCheck.h"

namespace tarvel {

namespace {

class ProblemReport {
 public:
  explicit ProblemReport(std::ostream& out) : out_(out) {}
  void add(const std::string& file, int line, const std::string& message) {
    out_ << file << ':' << line << ": " << message << '\n';
    ++count_;
  }
  int count() const { return count_; }

 private:
  std::ostream& out_;
  int count_ = 0;
};

std::string errorText(int error) {
  return std::strerror(error);
}

// The bytes of a regular file; otherwise no value and `why` says what is wrong.
std::optional<std::string> readScriptFile(const std::string& path, std::string& why) {
  // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer; the fstat
  // below then turns it away with the other non-regular files.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    why = "cannot be read: " + errorText(errno);
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    why = "is not a regular file";
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The text is made before close, which may overwrite errno.
      why = "cannot be read: " + errorText(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

void checkInfoDictionary(const std::string& path, ProblemReport& report) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // Only ENOENT counts as absent: a missing Contents folder passes silently, while a path
    // component that is a plain file (ENOTDIR) is reported.
    if (errno != ENOENT) report.add(path, 1, "cannot be read: " + errorText(errno));
    return;  // the information dictionary is optional
  }
  if (::access(path.c_str(), R_OK) != 0) {
    report.add(path, 1, "cannot be read: " + errorText(errno));
    return;
  }
  auto value = platform::readPropertyListFile(path);
  if (!value)
    report.add(path, 1, "is not a property list (XML or binary)");
  else if (!value->isRecord())
    report.add(path, 1, "holds no dictionary at its top level");
}

void checkScript(const std::string& path, bool required, ProblemReport& report) {
  // Only an optional script may be missing; for a required one the failed open in readScriptFile
  // becomes the problem.
  if (!required && !exists(path)) return;
  std::string why;
  auto bytes = readScriptFile(path, why);
  if (!bytes) {
    report.add(path, 1, why);
    return;
  }
  for (const ScriptProblem& problem : checkStoredScript(*bytes))
    report.add(path, problem.line, problem.message);
}

}  // namespace

int checkApplet(const std::string& bundlePath, std::ostream& out) {
  ProblemReport report(out);
  struct stat info {};
  if (::stat(bundlePath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    report.add(bundlePath, 1, "is no applet bundle (not a folder)");
    return 1;
  }
  const BundleFacts facts = loadBundleFacts(bundlePath);
  checkInfoDictionary(facts.bundlePath + "/Contents/Info.plist", report);
  checkScript(facts.mainScriptPath, true, report);
  checkScript(facts.resourcePath + "/Scripts/init.scpt", false, report);
  return report.count() == 0 ? 0 : 1;
}

}  // namespace tarvel
