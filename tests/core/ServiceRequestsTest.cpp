/*
 * Checks how files, texts and URLs from outside reach the script's handlers. A request enters
 * through doService, the open calls or a sent command, its paths are corrected, and one handler
 * gets the result and logs it. What a service handler returns can set a replacement text, which
 * doService hands back and which outlasts the call. The script's global answer is set by one call
 * and returned by later ones, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "events/ServiceRequests.h"
#include "support/AppletFixture.h"

namespace tarvel::testing {
namespace {

namespace fs = std::filesystem;

// Logs what each service handler received, and answers what the record in `answer` says.
const char* kServiceScript = R"(
  local function joined(v)
    if type(v) == "table" then return "{" .. table.concat(v, "|") .. "}" end
    return tostring(v)
  end
  answer = nil
  function dofileservice(paths) tarvel.NSLog("file " .. joined(paths)) return answer end
  function dotextservice(text) tarvel.NSLog("text " .. joined(text)) return answer end
  function doopenurl(url) tarvel.NSLog("url " .. joined(url)) return answer end
  function doopenfile(paths) tarvel.NSLog("open " .. joined(paths)) return answer end
  function doanswer(key, value) answer = {[key] = value} end
  function doboth() answer = {replaceString = "first", replaceText = "second"} end
  function dorestrict() return {eventList = {"nothing"}} end
)";

// A temporary folder that lives as long as the object; its destructor removes it with everything
// made inside.
class Folder {
 public:
  Folder() {
    std::string pattern = ::testing::TempDir() + "tarvel-services-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs the writable buffer of the
    // string. On failure the path is left empty.
    path_ = ::mkdtemp(pattern.data()) ? pattern : "";
  }
  ~Folder() {
    // The overload with an error code reports failures without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // The path comes back without a closing slash even for a folder, so the tests can see whether
  // the correction adds one.
  std::string make(const std::string& name, bool folder) const {
    std::string path = path_ + "/" + name;
    if (folder)
      fs::create_directories(path);
    else
      std::ofstream(path) << "x";
    return path;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(PathCorrection, FoldersGetASlashPackagesAndFilesStayMissingOnesGo) {
  Folder folder;
  std::string plain = folder.make("plain", true);
  std::string file = folder.make("notes.txt", false);
  std::string package = folder.make("Tool.app", true);
  std::string fakePackage = folder.make("file.app", false);
  fs::create_symlink(plain, folder.path() + "/link");
  // Eight paths go in and six come out in the same order: the missing one and the empty one are
  // dropped. The link to a folder gets a slash but is not replaced by its target, and a path that
  // already ends in a slash gets no second one.
  std::vector<std::string> corrected =
      correctPath({plain, file, package, folder.path() + "/gone", fakePackage,
                   folder.path() + "/link", "", plain + "/"});
  EXPECT_EQ(corrected, (std::vector<std::string>{plain + "/", file, package, fakePackage,
                                                 folder.path() + "/link/", plain + "/"}));
  EXPECT_TRUE(isPackage(package));
  EXPECT_TRUE(isPackage(package + "/"));
  EXPECT_FALSE(isPackage(fakePackage)) << "a file named *.app is no package";
  EXPECT_FALSE(isPackage(plain));
}

TEST(ServiceRequests, FilesWinOverTextAndTextOverUrl) {
  Folder folder;
  std::string file = folder.make("a.txt", false);
  AppletFixture applet(kServiceScript);
  applet.launch();
  // One pasteboard starts with all three kinds and loses the strongest after each request, so each
  // call shows which kind comes next.
  ServicePasteboard all;
  all.fileNames = std::vector<std::string>{file, folder.path()};
  all.text = "text";
  all.url = "tarvel:go";
  applet.delegate().doService(all);
  all.fileNames.reset();
  applet.delegate().doService(all);
  all.text.reset();
  applet.delegate().doService(all);
  all.url.reset();
  applet.delegate().doService(all);  // nothing known: no handler
  EXPECT_EQ(applet.logLines(),
            (std::vector<std::string>{"file {" + file + "|" + folder.path() + "/}", "text text",
                                      "url tarvel:go"}));
  // Still 1 after four requests, so it acts as a flag and does not count them.
  EXPECT_EQ(applet.delegate().lifecycle().runServiceCount, 1);
}

TEST(ServiceRequests, TheReplacementStaysUntilAnotherAndReplaceTextWins) {
  AppletFixture applet(kServiceScript);
  applet.launch();
  ServicePasteboard text;
  text.text = "in";
  EXPECT_EQ(applet.delegate().doService(text), std::nullopt) << "none set: the selection stays";
  // Sets the answer that the text handler returns from now on; the replacement itself changes with
  // the next doService call.
  applet.delegate().doAppleScriptWithFunction("doanswer",
                                              {ScriptValue("replaceString"), ScriptValue("out")});
  EXPECT_EQ(applet.delegate().doService(text), "out");
  applet.delegate().doAppleScriptWithFunction("doanswer", {ScriptValue("other"), ScriptValue(1)});
  EXPECT_EQ(applet.delegate().doService(text), "out") << "a result without the key keeps it";
  // The answer now has both keys, and replaceText gives "second" over the "first" of
  // replaceString.
  applet.delegate().doAppleScriptWithFunction("doboth", {});
  EXPECT_EQ(applet.delegate().doService(text), "second");
  applet.delegate().doAppleScriptWithFunction("doanswer",
                                              {ScriptValue("replacetext"), ScriptValue(5)});
  EXPECT_EQ(applet.delegate().doService(text), "second") << "a number is no replacement text";
}

TEST(OpenedFilesAndUrls, RunTheirHandlersUngatedAndKeepTheInitScriptFromRunning) {
  Folder folder;
  std::string file = folder.make("a.txt", false);
  // The second script is the init script, which a result with init = 1 would run on quitting. The
  // files and URLs opened before that must prevent it.
  AppletFixture applet(
      std::string(kServiceScript) + "function doquitinit() return {init = 1} end\n",
      "function doinit() tarvel.NSLog('init ran') end\n");
  applet.launch();
  // Limits the events to a name that matches none of the handlers below, yet they still run.
  applet.delegate().doAppleScriptWithFunction("dorestrict", {});
  applet.delegate().application_openFiles({file, folder.path() + "/deleted"});
  // With every path gone the handler still runs and gets an empty list, logged as "open {}".
  applet.delegate().application_openFiles({folder.path() + "/deleted"});
  // The escape %20 must arrive as written, not turned into a space. The call after it has no URL
  // and runs no handler.
  applet.delegate().handleAppleEvent_getURL(std::string("tarvel:go?x=1&y=%20"));
  applet.delegate().handleAppleEvent_getURL(std::optional<std::string>());
  EXPECT_EQ(applet.logLines(), (std::vector<std::string>{"open {" + file + "}", "open {}",
                                                         "url tarvel:go?x=1&y=%20"}));
  applet.delegate().doAppleScriptWithFunction("doquitinit", {});
  EXPECT_TRUE(applet.terminated());
  EXPECT_FALSE(applet.logged("init ran"));
}

TEST(OpenedFilesAndUrls, TheUrlEventCommandTakesItsTextAndSetsTheFlagEvenWithout) {
  AppletFixture applet(kServiceScript);
  applet.launch();
  EXPECT_EQ(applet.send("GURL", "GURL", ScriptValue(7)), std::nullopt);
  EXPECT_TRUE(applet.logLines().empty()) << "a number is no URL text";
  // The flag is set although the number 7 started no handler.
  EXPECT_EQ(applet.delegate().lifecycle().runServiceCount, 1);
  applet.send("GURL", "GURL", ScriptValue("mailto:a@b"));
  EXPECT_EQ(applet.logLines(), std::vector<std::string>{"url mailto:a@b"});
}

}  // namespace
}  // namespace tarvel::testing
