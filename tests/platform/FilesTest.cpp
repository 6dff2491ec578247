/*
 * Checks replacing a file by way of a temporary one beside it, clearing up what interrupted writes
 * left, and comparing a file with given bytes. Each test works in a TempFolder of its own. Many
 * compare the folder's listing as well as the content, because a stray temporary file shows only
 * there.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // Drops the file type and keeps the permission bits, so the result compares directly with a mode
  // such as 0640.
  return info.st_mode & 07777;
}

TEST(WriteFileAtomically, CreatesTheFileWithTheBytesAndLeavesNoTemporaryFile) {
  TempFolder folder;
  std::string path = folder.file("out.plist");
  // The length counts 6 + 1 + 5 + 1 + 1 bytes; without it the string would end at the zero byte.
  std::string bytes("binary\0bytes\n\xff", 14);
  ASSERT_TRUE(writeFileAtomically(path, bytes));
  EXPECT_EQ(TempFolder::read(path), bytes);
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"out.plist"}));
}

TEST(WriteFileAtomically, ReplacesAnExistingFileAndKeepsItsPermissions) {
  TempFolder folder;
  std::string path = folder.file("main.scpt");
  // Longer than the new content, so writing over it in place without truncating would leave a
  // visible tail.
  TempFolder::write(path, "a much longer original content than the new one");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(writeFileAtomically(path, "new"));
  EXPECT_EQ(TempFolder::read(path), "new");
  EXPECT_EQ(permissionsOf(path), 0640u);
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"main.scpt"}));
}

TEST(WriteFileAtomically, NewFileGetsTheOrdinaryCreateMode) {
  TempFolder folder;
  // The mask belongs to the whole process, so it is put back before an assertion can leave the
  // test. An ordinary create mode of 0666 without the bits of 027 gives 0640.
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
  // Nothing follows the last slash, so there is no file name to write to.
  EXPECT_FALSE(writeFileAtomically(folder.path() + "/", "x"));
  EXPECT_TRUE(folder.entries().empty());
}

TEST(WriteFileAtomically, WritesThroughASymbolicLinkAndKeepsTheLink) {
  TempFolder folder;
  namespace fs = std::filesystem;
  fs::create_directory(folder.file("scripts"));
  fs::create_directory(folder.file("sources"));
  TempFolder::write(folder.file("sources/real.lua"), "old");
  ASSERT_EQ(chmod(folder.file("sources/real.lua").c_str(), 0640), 0);
  struct Case {
    const char* link;
    const char* target;  // as the link names it
  } cases[] = {{"scripts/absolute", nullptr}, {"scripts/relative", "../sources/real.lua"}};
  for (const Case& c : cases) {
    // A null target stands for the absolute path, known only once the folder exists. The relative
    // one starts from scripts, where the link lies, not from the working directory.
    const std::string target = c.target ? c.target : folder.file("sources/real.lua");
    fs::create_symlink(target, folder.file(c.link));
    // The content is the link's own name, so the second round cannot pass on what the first one
    // wrote.
    ASSERT_TRUE(writeFileAtomically(folder.file(c.link), c.link)) << c.link;
    EXPECT_TRUE(fs::is_symlink(folder.file(c.link))) << c.link;
    EXPECT_EQ(fs::read_symlink(folder.file(c.link)).string(), target);
    EXPECT_EQ(TempFolder::read(folder.file("sources/real.lua")), c.link);
    EXPECT_EQ(permissionsOf(folder.file("sources/real.lua")), 0640u);
  }
  // Neither folder may keep a temporary file, whether beside the links or beside their target.
  EXPECT_EQ(folder.entries(folder.file("scripts")),
            (std::vector<std::string>{"absolute", "relative"}));
  EXPECT_EQ(folder.entries(folder.file("sources")), (std::vector<std::string>{"real.lua"}));

  // A link whose file does not exist yet: the file is created where it points.
  fs::create_symlink("../sources/new.lua", folder.file("scripts/dangling"));
  ASSERT_TRUE(writeFileAtomically(folder.file("scripts/dangling"), "made"));
  EXPECT_TRUE(fs::is_symlink(folder.file("scripts/dangling")));
  EXPECT_EQ(TempFolder::read(folder.file("sources/new.lua")), "made");
}

TEST(WriteFileAtomically, AFailureSaysWhy) {
  TempFolder folder;
  std::string why;
  EXPECT_FALSE(writeFileAtomically(folder.file("missing/out"), "x", &why));
  EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
  // errno has to survive the return as well, so whatever runs after the failed step must leave it
  // as it was.
  EXPECT_EQ(errno, ENOENT);
}

TEST(RemoveLeftoverTemporaryFiles, RemovesWhatDeadWritesLeftAndNothingElse) {
  TempFolder folder;
  const std::string path = folder.file("main.scpt");
  TempFolder::write(path, "script");
  // A leftover is named with a dot, the file's name, a dot and six characters. a1B2c3 and zzzzzz
  // fit, toolong has seven, and LOCKED fits too, so only its lock can spare it.
  TempFolder::write(folder.file(".main.scpt.a1B2c3"), "half written");
  TempFolder::write(folder.file(".main.scpt.zzzzzz"), "half written");
  TempFolder::write(folder.file(".main.scpt.toolong"), "not ours");
  TempFolder::write(folder.file(".other.scpt.a1B2c3"), "another file's");
  TempFolder::write(folder.file(".main.scpt.LOCKED"), "being written");
  // A write in progress (in this or another process) holds the lock on its file.
  int held = ::open(folder.file(".main.scpt.LOCKED").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  // flock() ties the lock to this one opening of the file, so an attempt through another opening
  // conflicts with it even inside the same process. That lets the test play the other writer.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  removeLeftoverTemporaryFiles(path);
  ::close(held);
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{".main.scpt.LOCKED", ".main.scpt.toolong",
                                                        ".other.scpt.a1B2c3", "main.scpt"}));
}

TEST(RemoveLeftoverTemporaryFiles, LooksBesideTheTargetOfALink) {
  TempFolder folder;
  namespace fs = std::filesystem;
  fs::create_directory(folder.file("sources"));
  TempFolder::write(folder.file("sources/real.lua"), "script");
  // The leftover carries the target's name and lies in the target's folder. A search for names
  // made from main.scpt beside the link would not find it.
  TempFolder::write(folder.file("sources/.real.lua.Ab12Cd"), "half written");
  fs::create_symlink("sources/real.lua", folder.file("main.scpt"));
  removeLeftoverTemporaryFiles(folder.file("main.scpt"));
  EXPECT_EQ(folder.entries(folder.file("sources")), (std::vector<std::string>{"real.lua"}));
}

TEST(FileHolds, TellsWhetherTheFileHoldsExactlyTheBytes) {
  TempFolder folder;
  // The 24 bytes take in the literal's own closing zero: 5 + 1 + 16 + 1 + 1. "shorter" below
  // therefore lacks just that last zero byte.
  const std::string bytes("state\0with a zero byte\n", 24);
  TempFolder::write(folder.file("same"), bytes);
  TempFolder::write(folder.file("longer"), bytes + "x");
  TempFolder::write(folder.file("shorter"), bytes.substr(0, 23));
  // Same length as the original, so only a comparison of the contents can tell them apart.
  TempFolder::write(folder.file("changed"), "STATE" + bytes.substr(5));
  TempFolder::write(folder.file("empty"), "");
  const std::string big(200000, 'b');  // more than one read
  TempFolder::write(folder.file("big"), big);
  ASSERT_EQ(symlink(folder.file("same").c_str(), folder.file("link").c_str()), 0);
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0);
  // A missing file and a FIFO do not hold even the empty string, unlike an empty regular file. The
  // altered big content keeps its length and differs only in the last byte, which a check that
  // stopped after its first read would miss.
  struct Case {
    const char* name;
    std::string bytes;
    bool holds;
  } cases[] = {
      {"same", bytes, true},     {"link", bytes, true},     {"longer", bytes, false},
      {"shorter", bytes, false}, {"changed", bytes, false}, {"empty", "", true},
      {"empty", bytes, false},   {"big", big, true},        {"big", big.substr(1) + "c", false},
      {"missing", "", false},    {"fifo", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fileHolds(folder.file(c.name), c.bytes), c.holds) << c.name;
  EXPECT_FALSE(fileHolds(folder.path(), "")) << "a folder holds no bytes";
}

}  // namespace
}  // namespace tarvel::platform
