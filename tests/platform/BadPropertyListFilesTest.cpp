#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "platform/PropertyListFile.h"
#include "platform/TempFolder.h"
#include "platform/common/PlistUserDefaults.h"

namespace tarvel::platform {
namespace {

using testing_support::TempFolder;

std::string nestedArrays(std::size_t depth) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
  for (std::size_t i = 0; i < depth; ++i) text += "<array>";
  text += "<integer>1</integer>";
  for (std::size_t i = 0; i < depth; ++i) text += "</array>";
  return text + "</plist>\n";
}

std::string nestedDictionaries(std::size_t depth) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
  for (std::size_t i = 0; i < depth; ++i) text += "<dict><key>k</key>";
  text += "<string>v</string>";
  for (std::size_t i = 0; i < depth; ++i) text += "</dict>";
  return text + "</plist>\n";
}

// The top container is level 0; one more than 200 levels below it is refused, and so is a
// file nested 20,000 deep: the file counts as unreadable.
TEST(BadPropertyListFiles, FilesNestedDeeperThan200LevelsAreUnreadable) {
  TempFolder folder;
  const std::string path = folder.file("deep.plist");
  TempFolder::write(path, nestedArrays(201));
  auto deepest = readPropertyListFile(path);
  ASSERT_TRUE(deepest);
  const ScriptValue* inner = &*deepest;
  for (int level = 0; level < 201; ++level) {
    ASSERT_TRUE(inner->isList()) << level;
    inner = &inner->list().at(0);
  }
  EXPECT_EQ(*inner, ScriptValue::integer(1));
  for (const std::string& text :
       {nestedArrays(202), nestedArrays(20000), nestedDictionaries(20000)}) {
    TempFolder::write(path, text);
    EXPECT_FALSE(readPropertyListFile(path)) << text.size();
  }
}

// A FIFO, a folder or a device is no property list, and reading one never waits.
TEST(BadPropertyListFiles, SpecialFilesAreUnreadableWithoutWaiting) {
  TempFolder folder;
  const std::string fifo = folder.file("Info.plist");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, folder.path(), std::string("/dev/null")}) {
    auto read = std::async(std::launch::async, [path] { return readPropertyListFile(path); });
    if (read.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
      // Let the stuck reader go before failing.
      int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      FAIL() << path << ": reading waited";
    }
    EXPECT_FALSE(read.get()) << path;
  }
}

// Defaults that cannot be read are not written over: the file is kept aside as NAME.plist.bad
// when new defaults are written. A readable file is simply replaced.
TEST(BadPropertyListFiles, UnreadableDefaultsAreKeptAsideBeforeNewOnesAreWritten) {
  const std::pair<const char*, std::string> cases[] = {
      {"deep", nestedDictionaries(20000)},
      {"garbage", "not a property list"},
      {"empty", ""},
      {"list", "<plist version=\"1.0\"><array><integer>1</integer></array></plist>"},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    TempFolder folder;
    const std::string path = folder.file(std::string(name) + ".plist");
    TempFolder::write(path, content);
    PlistUserDefaults defaults(name, folder.path());
    EXPECT_FALSE(defaults.value("k"));
    EXPECT_EQ(TempFolder::read(path), content) << "nothing written before synchronize";
    defaults.setValue("k", ScriptValue::integer(7));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(TempFolder::read(path + ".bad"), content);
    EXPECT_EQ(PlistUserDefaults(name, folder.path()).value("k"), ScriptValue::integer(7));
  }
  TempFolder folder;
  PlistUserDefaults first("good", folder.path());
  first.setValue("k", ScriptValue::integer(1));
  ASSERT_TRUE(first.synchronize());
  PlistUserDefaults second("good", folder.path());
  second.setValue("k", ScriptValue::integer(2));
  ASSERT_TRUE(second.synchronize());
  EXPECT_FALSE(std::filesystem::exists(folder.file("good.plist.bad")));
}

}  // namespace
}  // namespace tarvel::platform
