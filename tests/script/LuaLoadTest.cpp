/*
 * Loads script files through the fixture's engine and checks two results: the returned script,
 * which is null after a failure, and the lines collected in logLines_. A failure is logged once
 * per version of a file, so the tests load the same path repeatedly and count lines before they
 * compare text. The last tests cover what a loaded script has: globals of its own, a life beyond
 * its engine, and the standard libraries.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <lua.hpp>
#include <thread>

#include "script/ScriptTestSupport.h"

namespace tarvel::testing_support {
namespace {

using LoadTest = ScriptTest;

// Gives the file a modification time different from the one it had.
void touchLater(const std::string& path) {
  // The step is added to the file's own time, not to the clock, so the stamp changes even when the
  // file was written a moment ago.
  auto time = std::filesystem::last_write_time(path);
  std::filesystem::last_write_time(path, time + std::chrono::seconds(2));
}

TEST_F(LoadTest, MissingFileLoadsNothingAndLogsNothing) {
  EXPECT_EQ(engine().load(pathOf("absent.scpt")), nullptr);
  EXPECT_EQ(engine().load(pathOf("absent/main.scpt")), nullptr);
  EXPECT_TRUE(logLines_.empty());
}

TEST_F(LoadTest, AScriptThatCannotBeReadIsLoggedOnceWithTheReason) {
  // A folder, or a FIFO (which would block a plain read), in the script's place.
  std::filesystem::create_directory(pathOf("folder.scpt"));
  ASSERT_EQ(::mkfifo(pathOf("fifo.scpt").c_str(), 0600), 0);
  for (const char* name : {"folder.scpt", "fifo.scpt"}) {
    // Cleared for each name, so the count of 1 below means that the second load of this same path
    // added nothing.
    logLines_.clear();
    EXPECT_EQ(engine().load(pathOf(name)), nullptr);
    EXPECT_EQ(engine().load(pathOf(name)), nullptr);
    ASSERT_EQ(logLines_.size(), 1u) << name;
    EXPECT_EQ(logLines_[0], "Cannot read " + pathOf(name) + ": not a regular file");
  }
}

TEST_F(LoadTest, CompileErrorIsLoggedOncePerFileVersion) {
  const std::string path = writeFile("main.scpt", "x = 1\nfunction broken(\n  x y\nend\n");
  EXPECT_EQ(engine().load(path), nullptr);
  ASSERT_EQ(logLines_.size(), 1u);
  EXPECT_EQ(logLines_[0].rfind("Script compile error: " + path + ":3: ", 0), 0u) << logLines_[0];

  // The runner retries at every call; the same file version is not logged again.
  EXPECT_EQ(engine().load(path), nullptr);
  EXPECT_EQ(engine().load(path), nullptr);
  EXPECT_EQ(logLines_.size(), 1u);

  // Same size, new modification time: a new version.
  touchLater(path);
  EXPECT_EQ(engine().load(path), nullptr);
  EXPECT_EQ(logLines_.size(), 2u);

  // Fixed, then broken again differently.
  writeFile("main.scpt", "function ok() return 1 end\n");
  EXPECT_NE(engine().load(path), nullptr);
  writeFile("main.scpt", "function ok() return 1\n");
  EXPECT_EQ(engine().load(path), nullptr);
  ASSERT_EQ(logLines_.size(), 3u);
  EXPECT_NE(logLines_[2].find(path + ":2:"), std::string::npos) << logLines_[2];
  EXPECT_NE(logLines_[2].find("'end' expected"), std::string::npos) << logLines_[2];
}

TEST_F(LoadTest, FailingChunkFailsTheLoadAndIsLoggedOnce) {
  const std::string path = writeFile("main.scpt", "x = 1\nerror('boom')\n");
  EXPECT_EQ(engine().load(path), nullptr);
  EXPECT_EQ(engine().load(path), nullptr);
  ASSERT_EQ(logLines_.size(), 1u);
  EXPECT_EQ(logLines_[0], "Script load error: " + path + ":2: boom");

  // A table as error value carries no position, so the expected line has the path and the table's
  // message but no line number.
  const std::string numbered = writeFile("other.scpt", "error{number = 5, message = 'bad'}\n");
  EXPECT_EQ(engine().load(numbered), nullptr);
  ASSERT_EQ(logLines_.size(), 2u);
  EXPECT_EQ(logLines_[1], "Script load error: " + numbered + ": bad");
}

TEST_F(LoadTest, PrecompiledChunksAreRefused) {
  lua_State* L = luaL_newstate();
  ASSERT_EQ(luaL_loadstring(L, "function f() return 1 end"), LUA_OK);
  std::string bytecode;
  lua_dump(
      L,
      [](lua_State*, const void* p, size_t size, void* out) {
        // lua_dump may hand over the chunk in several pieces, so each is appended; returning 0
        // tells it to go on.
        static_cast<std::string*>(out)->append(static_cast<const char*>(p), size);
        return 0;
      },
      &bytecode, 0);
  lua_close(L);
  const std::string path = writeFile("main.scpt", bytecode);
  EXPECT_EQ(engine().load(path), nullptr);
  ASSERT_EQ(logLines_.size(), 1u);
  EXPECT_NE(logLines_[0].find("binary chunk"), std::string::npos) << logLines_[0];
}

TEST_F(LoadTest, EachLoadIsAFreshState) {
  const std::string path =
      writeFile("main.scpt", "n = 0\nfunction bump() n = n + 1 return n end\n");
  auto first = engine().load(path);
  auto second = engine().load(path);
  ASSERT_TRUE(first && second);
  first->call("bump", std::nullopt);
  // The first script has counted to 2 while the second still starts from 0, although both came
  // from the same unchanged file.
  EXPECT_EQ(show(first->call("bump", std::nullopt).result), "long 2");
  EXPECT_EQ(show(second->call("bump", std::nullopt).result), "long 1");
}

TEST_F(LoadTest, ScriptOutlivesItsEngine) {
  auto script = loadSource("function f() return tarvel.NSLog('still here') end\n");
  ASSERT_TRUE(script);
  engine_.reset();
  EXPECT_FALSE(script->call("f", std::nullopt).error);
  ASSERT_EQ(sent_.size(), 1u);
}

TEST_F(LoadTest, StandardLibrariesAreOpen) {
  auto script = loadSource(
      "function f() return string.upper('a') .. table.concat({1, 2}) .. math.floor(2.5) .. "
      "utf8.char(233) .. type(os.time()) .. type(io.write) .. type(coroutine.wrap) end\n");
  ASSERT_TRUE(script);
  // math.floor(2.5) gives the integer 2, so the parts "A", "12" and "2" join to "A122" with no
  // ".0" in it.
  EXPECT_EQ(show(script->call("f", std::nullopt).result), "\"A122\u00e9numberfunctionfunction\"");
}

}  // namespace
}  // namespace tarvel::testing_support
