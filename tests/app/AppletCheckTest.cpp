/*
 * Tests checkApplet(), which examines a bundle folder, writes one FILE:LINE: message line per
 * problem and returns 1 if there was one, else 0. A table of bundles drives the parameterised
 * test: it writes the files a case names into a fresh folder, runs the check, compares the number,
 * order and beginnings of the lines, and then shows that the folder is as it was. Cases that need
 * folders, links or permissions have tests of their own, and the last test runs the program
 * itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/AppletCheck.h"

namespace tarvel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kValidPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
    "<key>CFBundleIdentifier</key><string>org.example.probe</string></dict></plist>\n";

// The name becomes part of the test's name, so it must be unique and hold letters, digits or
// underscores only. The texts are borrowed pointers, which is why the longer ones lead into
// constants of this file. An empty expected list means a clean bundle and status 0.
struct BrokenBundle {
  const char* name;
  const char* mainScript;  // null: no main.scpt
  const char* initScript;  // null: no init.scpt
  const char* infoPlist;   // null: no Info.plist
  // Expected lines, each "RELATIVE-FILE:LINE: message start".
  std::vector<std::string> expected;
};

// What every file of a folder holds and when it was last changed, to show that a check
// writes nothing.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& root) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string bytes;
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Folders are entered with empty bytes but with their time, which changes when an entry is
    // added or removed. A temporary file that is gone again can thus still show.
    files[entry.path().string()] = {bytes, fs::last_write_time(entry.path())};
  }
  return files;
}

class AppletCheck : public ::testing::TestWithParam<BrokenBundle> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarvel-check-XXXXXX";
    root = mkdtemp(pattern);
    bundle = root / "Probe.app";
    // Creates every folder the cases need, since write() opens files but makes no folders.
    fs::create_directories(bundle / "Contents/Resources/Scripts");
  }
  void TearDown() override { fs::remove_all(root); }

  void write(const std::string& relative, const std::string& bytes) {
    std::ofstream(bundle / relative, std::ios::binary) << bytes;
  }

  fs::path root;
  fs::path bundle;
};

const std::string kMain = "Contents/Resources/Scripts/main.scpt";
const std::string kInit = "Contents/Resources/Scripts/init.scpt";

TEST_P(AppletCheck, ReportsEachProblemAtItsLineAndChangesNothing) {
  const BrokenBundle& c = GetParam();
  // A null text leaves the file out altogether, which differs from an empty file.
  if (c.mainScript) write(kMain, c.mainScript);
  if (c.initScript) write(kInit, c.initScript);
  if (c.infoPlist) write("Contents/Info.plist", c.infoPlist);
  // Has to follow the writes, so that what differs afterwards comes from the check.
  const auto before = snapshot(root);

  std::ostringstream out;
  const int status = checkApplet(bundle.string(), out);

  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Stops the test on a different count, as the loop below uses one index for both lists.
  ASSERT_EQ(lines.size(), c.expected.size()) << out.str();
  // Joining the bundle path with "Contents/Info.plist:1: " gives the start of a full report line.
  // rfind() with position 0 looks at the beginning alone, so the rest of the message may vary.
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].rfind((bundle / c.expected[i]).string(), 0), 0u)
        << lines[i] << "\nexpected to start with " << c.expected[i];
  EXPECT_EQ(status, c.expected.empty() ? 0 : 1);
  EXPECT_EQ(snapshot(root), before);
}

// Garbage as a binary file would be: NUL bytes and high bytes over a few lines.
const std::string kGarbage =
    std::string("\x7f\x45\x4c\x46\x02\x01\x01\x00\n\n\xff\xfe\x00\x13", 14);
// A precompiled chunk is refused: scripts are always source.
const std::string kBytecode = std::string("\x1bLua\x54\x00\x19\x93\r\n\x1a\n", 12);

// To Lua the block is a long comment, so a script with saved properties remains valid source.
const std::string kSavedOk = "properties = {}\n\n--[==[tarvel-properties\n{\n  n = 3,\n}\n]==]\n";
const std::string kSavedDamaged =
    "properties = {}\nx = 1\n\n--[==[tarvel-properties\n{\n  n = = 3,\n}\n]==]\n";
// A block whose end was cut off is no block: the source holds an unfinished comment.
const std::string kSavedCut = "properties = {}\n\n--[==[tarvel-properties\n{\n  n = 3,\n";

INSTANTIATE_TEST_SUITE_P(
    Bundles, AppletCheck,
    ::testing::Values(
        BrokenBundle{"Clean",
                     "function doinit() return {} end\n",
                     "function doinit() end\n",
                     kValidPlist,
                     {}},
        BrokenBundle{"CleanWithSavedProperties", kSavedOk.c_str(), nullptr, nullptr, {}},
        BrokenBundle{"SyntaxErrorAtKnownLine",
                     "x = 1\n\nfunction broken(\n  x y\nend\n",
                     nullptr,
                     nullptr,
                     {kMain + ":4: "}},
        BrokenBundle{"SyntaxErrorInInitScript",
                     "x = 1\n",
                     "function doinit()\n  return\n",
                     nullptr,
                     {kInit + ":3: 'end' expected"}},
        BrokenBundle{"BinaryGarbage", kGarbage.c_str(), nullptr, nullptr, {kMain + ":1: "}},
        BrokenBundle{"PrecompiledChunk",
                     kBytecode.c_str(),
                     nullptr,
                     nullptr,
                     {kMain + ":1: attempt to load a binary chunk"}},
        BrokenBundle{"DamagedPropertiesBlock",
                     kSavedDamaged.c_str(),
                     nullptr,
                     nullptr,
                     {kMain + ":4: the saved properties block cannot be restored"}},
        BrokenBundle{"CutPropertiesBlock",
                     kSavedCut.c_str(),
                     nullptr,
                     nullptr,
                     {kMain + ":6: unfinished long comment (starting at line 3)"}},
        BrokenBundle{"MissingMainScript",
                     nullptr,
                     "function doinit() end\n",
                     nullptr,
                     {kMain + ":1: cannot be read: No such file or directory"}},
        BrokenBundle{"CorruptInfoPlist",
                     "x = 1\n",
                     nullptr,
                     "<?xml version=\"1.0\"?>\n<plist><dict><key>a",
                     {"Contents/Info.plist:1: is not a property list"}},
        BrokenBundle{"InfoPlistWithoutDictionary",
                     "x = 1\n",
                     nullptr,
                     "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><array/></plist>\n",
                     {"Contents/Info.plist:1: holds no dictionary"}},
        BrokenBundle{"EverythingAtOnce",
                     "x = = 1\n",
                     "y = = 2\n",
                     "garbage",
                     {"Contents/Info.plist:1: ", kMain + ":1: ", kInit + ":1: "}}),
    [](const ::testing::TestParamInfo<BrokenBundle>& info) {
      return std::string(info.param.name);
    });

// A suite of its own for tests without a parameter. They share the folder set-up and write(), but
// must not call GetParam().
class AppletCheckFiles : public AppletCheck {};

TEST_F(AppletCheckFiles, MainScriptThatIsAFolder) {
  // Puts a folder where the script file belongs.
  fs::create_directories(bundle / kMain);
  std::ostringstream out;
  EXPECT_EQ(checkApplet(bundle.string(), out), 1);
  EXPECT_EQ(out.str(), (bundle / kMain).string() + ":1: is not a regular file\n");
}

TEST_F(AppletCheckFiles, UnreadableMainScript) {
  // Permission bits do not stop root from reading, so the expected message could not appear.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  write(kMain, "x = 1\n");
  ::chmod((bundle / kMain).c_str(), 0);
  std::ostringstream out;
  EXPECT_EQ(checkApplet(bundle.string(), out), 1);
  EXPECT_EQ(out.str(), (bundle / kMain).string() + ":1: cannot be read: Permission denied\n");
}

TEST_F(AppletCheckFiles, ScriptBehindASymbolicLinkIsChecked) {
  std::ofstream(root / "real.scpt") << "a = 1\nb = (\n";
  fs::create_symlink(root / "real.scpt", bundle / kMain);
  std::ostringstream out;
  EXPECT_EQ(checkApplet(bundle.string(), out), 1);
  EXPECT_EQ(out.str().rfind((bundle / kMain).string() + ":3: ", 0), 0u) << out.str();
}

TEST_F(AppletCheckFiles, NoBundleFolder) {
  std::ostringstream out;
  EXPECT_EQ(checkApplet((root / "Absent.app").string(), out), 1);
  // With no folder there is no file to name, so the bundle path itself stands before the line
  // number, and this is the one line printed.
  EXPECT_EQ(out.str(), (root / "Absent.app").string() + ":1: is no applet bundle (not a folder)\n");
}

// The program itself: problems on standard output, the exit status, and a clean example.
TEST_F(AppletCheckFiles, ProgramPrintsProblemsAndExitsWithTheirStatus) {
  write(kMain, "function doinit()\n");
  const std::string program = TARVEL_BINARY_DIR "/bin/tarvel";
  const std::string output = (root / "out").string();
  // The single quotes keep each path one word for the shell; standard error is not redirected, so
  // the text compared below comes from standard output.
  int raw = std::system(
      ("'" + program + "' --check '" + bundle.string() + "' > '" + output + "'").c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  std::stringstream printed;
  printed << std::ifstream(output).rdbuf();
  EXPECT_EQ(printed.str().rfind((bundle / kMain).string() + ":2: 'end' expected", 0), 0u)
      << printed.str();

  // For the shipped examples the exit status alone is compared, and it is 0 only when no problem
  // was found.
  for (const char* example : {"Counter.app", "TrayClock.app"}) {
    raw = std::system(("'" + program + "' --check '" TARVEL_SOURCE_DIR "/examples/" + example +
                       "' > '" + output + "'")
                          .c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << example;
  }
}

}  // namespace
}  // namespace tarvel
