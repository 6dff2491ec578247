#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/desktop/DesktopAppletFixture.h"

namespace tarvel::test {
namespace {

const char kGerman[] = "de_DE.UTF-8";

// Sets LC_ALL for the programs a test starts, and puts it back afterwards.
class LocaleForPrograms {
 public:
  explicit LocaleForPrograms(const char* locale) {
    if (const char* old = std::getenv("LC_ALL")) saved_ = old;
    ::setenv("LC_ALL", locale, 1);
  }
  ~LocaleForPrograms() {
    if (saved_)
      ::setenv("LC_ALL", saved_->c_str(), 1);
    else
      ::unsetenv("LC_ALL");
  }

 private:
  std::optional<std::string> saved_;
};

bool localeInstalled(const char* name) {
  locale_t locale = ::newlocale(LC_ALL_MASK, name, nullptr);
  if (!locale) return false;
  ::freelocale(locale);
  return true;
}

// Numbers on the desktop, where GTK sets the process locale from the environment: in a
// locale that writes "3,14", every number the applet reads or writes still has a decimal
// point, while texts keep the user's locale.
class NumberLocale : public DesktopApplet {
 protected:
  void SetUp() override {
    DesktopApplet::SetUp();
    if (IsSkipped()) return;
    if (!localeInstalled(kGerman))
      GTEST_SKIP() << kGerman << " is not installed (.ci/run generates it)";
  }

  // Starts the applet in the locale and waits until it has quit by itself.
  void runToQuit(const char* locale, const std::string& script) {
    LocaleForPrograms chosen(locale);
    startApplet(script);
    ASSERT_TRUE(eventually([this] { return !applet_->running(); }, 10)) << log();
  }
};

TEST_F(NumberLocale, PrintfLogsAndLuaUseADecimalPoint) {
  STEP(runToQuit(kGerman, R"(
    function doinit()
      tarvel.NSLog("printf " .. tarvel.textUtil{"printffloat", "%.2f", "3.14159"})
      tarvel.NSLog("printf e " .. tarvel.textUtil{"printfdouble", "%.3e", 1234.5})
      tarvel.NSLog(2.5)
      tarvel.NSLog({1.5, {x = 0.25}})
      tarvel.NSLog("lua " .. tostring(0.5) .. " " .. tostring(tonumber("1.25")))
      tarvel.NSLog("sum " .. tarvel.DictHandleNumber{"n", "v", "+", "0.1"})
      tarvel.NSLog("collation " .. tostring(os.setlocale(nil, "collate")))
      return {doaftersec = {handler = "Bye", sec = 0.2}}
    end
    function doaftersecbye() return {quit = 1} end
  )"));
  std::string lines = log();
  EXPECT_EQ(logCount("printf 3.14"), 1) << lines;
  EXPECT_EQ(logCount("printf e 1.234e+03"), 1) << lines;
  EXPECT_EQ(logCount("2.5"), 1) << lines;
  // A list is logged over several lines.
  const std::string output = fileText(logFile_);
  EXPECT_NE(output.find("1.5"), std::string::npos) << output;
  EXPECT_NE(output.find("0.25"), std::string::npos) << output;
  EXPECT_EQ(logCount("lua 0.5 1.25"), 1) << lines;
  EXPECT_EQ(logCount("sum 0.1"), 1) << lines;
  // Only numbers leave the user's locale.
  EXPECT_EQ(logCount(std::string("collation ") + kGerman), 1) << lines;
}

// A polling command's interval is read with a decimal point: "0.2" is a fifth of a second
// (read as 0 it would fall back to one second, and both lines would come in one piece).
TEST_F(NumberLocale, PollingIntervalIsReadWithADecimalPoint) {
  STEP(runToQuit(kGerman, R"(
    function doinit()
      tarvel.doCommand{commandpath = "/bin/sh", argvlist = {"-c", "echo a; sleep 0.8; echo b"},
                       handler = "Poll", interval = "0.2"}
    end
    function docommandresultpoll(out, err, status)
      tarvel.NSLog("poll [" .. (out:gsub("\n", "|")) .. "]")
      if status ~= tarvel.missing then return {quit = 1} end
    end
  )"));
  EXPECT_EQ(logCount("poll [a|]"), 1) << log();
}

// The store written in one locale reads back the same in the other, both ways.
TEST_F(NumberLocale, StoreSavedInOneLocaleReadsBackInTheOther) {
  const std::string writer = R"(
    function doinit()
      tarvel.DictsetValue{"d", "real", 0.1}
      tarvel.DictsetValue{"d", "list", {2.5, -1e-7}}
      return {savedict = 1, doaftersec = {handler = "Bye", sec = 0.2}}
    end
    function doaftersecbye() return {quit = 1} end
  )";
  const std::string reader = R"(
    function doinit()
      local list = tarvel.DictgetValue{"d", "list"}
      tarvel.NSLog(string.format("read %.17g %.17g %.17g", tarvel.DictgetValue{"d", "real"},
                                 list[1], list[2]))
      return {doaftersec = {handler = "Bye", sec = 0.2}}
    end
    function doaftersecbye() return {quit = 1} end
  )";
  const std::pair<const char*, const char*> orders[] = {{kGerman, "C.UTF-8"}, {"C.UTF-8", kGerman}};
  for (const auto& [first, second] : orders) {
    SCOPED_TRACE(std::string("saved in ") + first + ", read in " + second);
    std::filesystem::remove_all(root_ / "config");
    std::filesystem::remove(logFile_);
    STEP(runToQuit(first, writer));
    STEP(runToQuit(second, reader));
    EXPECT_EQ(logCount("read 0.10000000000000001 2.5 -9.9999999999999995e-08"), 1) << log();
  }
}

}  // namespace
}  // namespace tarvel::test
