/*
 * Checks a store of user defaults kept as one property list file per identifier. Values set on an
 * instance live in memory until synchronize() writes them, and a new instance for the same
 * identifier and folder reads them back. The tests work in temporary folders and also cover how
 * the file name and the default folder are chosen. Tests of the default folder change environment
 * variables for a scope, which affects the whole process.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/PropertyListFile.h"
#include "platform/TempFolder.h"
#include "platform/common/PlistUserDefaults.h"

namespace tarvel::platform {
namespace {

using testing_support::TempFolder;

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnvironment {
 public:
  // A null value removes the variable for the scope. The old value is copied because setenv may
  // invalidate the pointer from getenv; the name is kept as a pointer and must outlive the object.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnvironment() {
    // No old value means the variable was not set before, which differs from being set to an empty
    // text, so it is removed again.
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PlistUserDefaults, ValuesPersistBetweenInstancesAfterSynchronize) {
  TempFolder folder;
  std::string store = folder.file("config/tarvel");
  ScriptValue dict = ScriptRecord{{"counter", ScriptRecord{{"n", ScriptValue::integer(3)}}},
                                  {"none", ScriptValue::missing()}};
  {
    PlistUserDefaults defaults("org.example.Demo", store);
    EXPECT_FALSE(defaults.value("Dict"));
    defaults.setValue("Dict", dict);
    defaults.setValue("NSWindow Frame main", "100 200 400 300");
    defaults.setValue("gone", ScriptValue::integer(1));
    defaults.removeValue("gone");
    defaults.removeValue("never there");
    ASSERT_EQ(defaults.value("Dict"), dict);
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(defaults.path(), store + "/org.example.Demo.plist");
  }
  // The first instance is gone by now, so what this one returns can come only from the file.
  PlistUserDefaults again("org.example.Demo", store);
  auto back = again.value("Dict");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, dict);
  // A missing value is stored as a value of its own: the key is still there, unlike the key of a
  // removed default.
  EXPECT_TRUE(back->record().find("none")->isMissing());
  EXPECT_EQ(again.value("NSWindow Frame main"), ScriptValue("100 200 400 300"));
  EXPECT_FALSE(again.value("gone"));
}

TEST(PlistUserDefaults, ChangesWithoutSynchronizeAreNotWritten) {
  TempFolder folder;
  {
    PlistUserDefaults defaults("org.example.Demo", folder.path());
    defaults.setValue("k", "v");
  }
  // Destroying the instance does not save it; without synchronize() not even a file appears.
  EXPECT_TRUE(folder.entries().empty());
  PlistUserDefaults again("org.example.Demo", folder.path());
  EXPECT_FALSE(again.value("k"));
}

TEST(PlistUserDefaults, CreatesMissingFoldersPrivately) {
  TempFolder folder;
  std::string store = folder.file("a/b/tarvel");
  PlistUserDefaults defaults("id", store);
  defaults.setValue("k", ScriptValue::boolean(true));
  ASSERT_TRUE(defaults.synchronize());
  for (const std::string& made : {folder.file("a"), folder.file("a/b"), store}) {
    struct stat info {};
    // The mask drops the file type bits and keeps the permissions. The folders in between must be
    // as private as the last one, not just the store itself.
    ASSERT_EQ(stat(made.c_str(), &info), 0) << made;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }
  EXPECT_EQ(folder.entries(store), (std::vector<std::string>{"id.plist"}));
}

TEST(PlistUserDefaults, SynchronizeFailsWhenTheFolderCannotBeMade) {
  TempFolder folder;
  // A plain file stands where a folder is needed, so creating the folder below it fails, and
  // synchronize() reports that by returning false.
  TempFolder::write(folder.file("file"), "in the way");
  PlistUserDefaults defaults("id", folder.file("file/tarvel"));
  defaults.setValue("k", "v");
  EXPECT_FALSE(defaults.synchronize());
}

TEST(PlistUserDefaults, AFileThatIsNotADictionaryStartsEmpty) {
  TempFolder folder;
  // This file is a valid property list with a list at the top; the junk file below cannot be
  // parsed at all. Both must give an empty store instead of an error.
  ASSERT_TRUE(writePropertyListFile(folder.file("id.plist"), ScriptList{"not", "a dict"}));
  PlistUserDefaults defaults("id", folder.path());
  EXPECT_FALSE(defaults.value("not"));
  TempFolder::write(folder.file("junk.plist"), "junk");
  PlistUserDefaults junk("junk", folder.path());
  EXPECT_FALSE(junk.value("junk"));
}

TEST(PlistUserDefaults, FileNamesStayInsideTheFolder) {
  struct Case {
    std::string identifier;
    std::string fileName;
  };
  // Letters, digits, dots, hyphens and underscores stay, other bytes become underscores, and so
  // does a leading dot. In "../../etc/passwd" the first dot and the three slashes are replaced,
  // which gives "_._.._etc_passwd". Replacement goes byte by byte, so two characters of three
  // UTF-8 bytes each give six underscores. An empty identifier still gets a name.
  const Case cases[] = {
      {"org.example.Demo", "org.example.Demo"},
      {"com.my-app_2", "com.my-app_2"},
      {"../../etc/passwd", "_._.._etc_passwd"},
      {"..", "_."},
      {".hidden", "_hidden"},
      {"a/b", "a_b"},
      {"/absolute", "_absolute"},
      {"sp ace\\back", "sp_ace_back"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"日本", "______"},
      {"", "_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlistUserDefaults::fileNameFor(c.identifier), c.fileName) << c.identifier;
  }
  TempFolder folder;
  std::string store = folder.file("store");
  PlistUserDefaults defaults("../escape", store);
  defaults.setValue("k", "v");
  ASSERT_TRUE(defaults.synchronize());
  // The folder holds nothing but the store, so the identifier's "../" did not place a file beside
  // it.
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"store"}));
  EXPECT_EQ(folder.entries(store), (std::vector<std::string>{"_._escape.plist"}));
}

TEST(PlistUserDefaults, DefaultFolderFollowsXdgConfigHomeThenHome) {
  {
    ScopedEnvironment config("XDG_CONFIG_HOME", "/xdg/config");
    EXPECT_EQ(PlistUserDefaults::defaultFolder(), "/xdg/config/tarvel");
  }
  // HOME stays set for both scopes below, where XDG_CONFIG_HOME is first absent and then unusable,
  // so both fall back to .config under it.
  ScopedEnvironment home("HOME", "/home/someone");
  {
    ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(PlistUserDefaults::defaultFolder(), "/home/someone/.config/tarvel");
  }
  {
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    ScopedEnvironment config("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(PlistUserDefaults::defaultFolder(), "/home/someone/.config/tarvel");
  }
}

TEST(PlistUserDefaults, DefaultPathUsesTheDefaultFolder) {
  TempFolder folder;
  ScopedEnvironment config("XDG_CONFIG_HOME", folder.path().c_str());
  PlistUserDefaults defaults("org.example.Demo");
  EXPECT_EQ(defaults.path(), folder.path() + "/tarvel/org.example.Demo.plist");
  defaults.setValue("k", "v");
  ASSERT_TRUE(defaults.synchronize());
  // Reading with the plain file function shows the layout on disk: one dictionary with the
  // defaults' names as its keys.
  EXPECT_EQ(readPropertyListFile(defaults.path()), ScriptValue(ScriptRecord{{"k", "v"}}));
}

}  // namespace
}  // namespace tarvel::platform
