#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/Files.h"
#include "platform/TempFolder.h"

namespace tarvel::platform {
namespace {

using testing_support::TempFolder;

mode_t permissionsOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(WriteFileAtomically, CreatesTheFileWithTheBytesAndLeavesNoTemporaryFile) {
  TempFolder folder;
  std::string path = folder.file("out.plist");
  std::string bytes("binary\0bytes\n\xff", 14);
  ASSERT_TRUE(writeFileAtomically(path, bytes));
  EXPECT_EQ(TempFolder::read(path), bytes);
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"out.plist"}));
}

TEST(WriteFileAtomically, ReplacesAnExistingFileAndKeepsItsPermissions) {
  TempFolder folder;
  std::string path = folder.file("main.scpt");
  TempFolder::write(path, "a much longer original content than the new one");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(writeFileAtomically(path, "new"));
  EXPECT_EQ(TempFolder::read(path), "new");
  EXPECT_EQ(permissionsOf(path), 0640u);
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"main.scpt"}));
}

TEST(WriteFileAtomically, NewFileGetsTheOrdinaryCreateMode) {
  TempFolder folder;
  mode_t previous = umask(027);
  bool ok = writeFileAtomically(folder.file("new"), "x");
  umask(previous);
  ASSERT_TRUE(ok);
  EXPECT_EQ(permissionsOf(folder.file("new")), 0640u);
}

TEST(WriteFileAtomically, EmptyContentIsWritten) {
  TempFolder folder;
  std::string path = folder.file("empty");
  TempFolder::write(path, "old");
  ASSERT_TRUE(writeFileAtomically(path, ""));
  EXPECT_EQ(TempFolder::read(path), "");
}

TEST(WriteFileAtomically, FailsWhenTheFolderIsMissing) {
  TempFolder folder;
  EXPECT_FALSE(writeFileAtomically(folder.file("missing/out"), "x"));
  EXPECT_TRUE(folder.entries().empty());
}

TEST(WriteFileAtomically, FailureRemovesTheTemporaryFileAndKeepsTheTarget) {
  TempFolder folder;
  // A non-empty folder in the way: the rename over it fails after the data was written.
  std::filesystem::create_directory(folder.file("taken"));
  TempFolder::write(folder.file("taken/inside"), "keep");
  EXPECT_FALSE(writeFileAtomically(folder.file("taken"), "x"));
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"taken"}));
  EXPECT_EQ(TempFolder::read(folder.file("taken/inside")), "keep");
}

TEST(WriteFileAtomically, RejectsAPathEndingInASlash) {
  TempFolder folder;
  EXPECT_FALSE(writeFileAtomically(folder.path() + "/", "x"));
  EXPECT_TRUE(folder.entries().empty());
}

}  // namespace
}  // namespace tarvel::platform
