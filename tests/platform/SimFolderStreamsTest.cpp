/*
 * Checks how changed paths are gathered into timed deliveries of folders, and how a configuration
 * store reports changed keys. The stream tests share a fixture in which a manually advanced run
 * loop stands for time, so no test really waits. A stream is created over some folders, changes
 * are fed in, and deliveries appear once the loop has advanced past the one-second window. The
 * remaining tests cover the path helpers and the store, which need no loop.
 */
#include <gtest/gtest.h>

#include "platform/common/FolderChangeWindow.h"
#include "platform/sim/ManualRunLoop.h"
#include "platform/sim/SimConfigurationStore.h"
#include "platform/sim/SimFolderStreams.h"

namespace tarvel::platform {
namespace {

class SimFolderStreamsTest : public ::testing::Test {
 protected:
  // The run loop is set before any stream is created. It is also declared before the streams
  // object, so it is destroyed after it and the pointer stays valid.
  void SetUp() override { streams.setRunLoop(&loop); }
  std::unique_ptr<FolderStream> watch(const std::vector<std::string>& folders) {
    return streams.createStream(folders, 1.0, [this](const std::vector<std::string>& paths) {
      deliveries.push_back(paths);
    });
  }
  ManualRunLoop loop;
  SimFolderStreams streams;
  std::vector<std::vector<std::string>> deliveries;
};

TEST_F(SimFolderStreamsTest, OneDeliveryPerWindowWithEachFolderOnceInFirstChangeOrder) {
  auto stream = watch({"/w"});
  streams.itemsChanged({"/w/b/x", "/w/a", "/w/b/y"});
  loop.advance(0.5);
  // These changes come halfway through the window opened at time 0. "/w/" is already noted and
  // keeps its place; "/w/c/" is added at the end.
  streams.itemsChanged({"/w/c/z", "/w/a"});
  EXPECT_TRUE(deliveries.empty());
  loop.advance(0.5);
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0], (std::vector<std::string>{"/w/b/", "/w/", "/w/c/"}));
  // The window was not extended by the later change; the next change opens a new one.
  streams.itemsChanged({"/w/a"});
  loop.advance(0.99);
  EXPECT_EQ(deliveries.size(), 1u);
  loop.advance(0.01);
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries[1], (std::vector<std::string>{"/w/"}));
}

TEST_F(SimFolderStreamsTest, OnlyFoldersInWatchedOnesByWholeComponents) {
  auto stream = watch({"/data/w/", "/other"});
  // A path counts by the folder that holds it. "/data/wx/a" shares leading characters with
  // "/data/w/" but not the whole component, and "/data/w" without a slash is an item in "/data/",
  // which is not watched.
  streams.itemsChanged(
      {"/data/wx/a", "/data/w", "/data/a", "relative", "/other/deep/er/f", "/data/w/"});
  loop.advance(1);
  ASSERT_EQ(deliveries.size(), 1u);
  // "/data/w/" names the watched folder itself (its last "/" ends the folder).
  EXPECT_EQ(deliveries[0], (std::vector<std::string>{"/other/deep/er/", "/data/w/"}));
}

TEST_F(SimFolderStreamsTest, DestroyingTheStreamDropsWhatItHadNotDelivered) {
  auto stream = watch({"/w"});
  streams.itemsChanged({"/w/a"});
  // The timer must go with the stream, otherwise it would fire later for a stream that no longer
  // exists.
  stream.reset();
  loop.advance(2);
  EXPECT_TRUE(deliveries.empty());
  EXPECT_EQ(loop.timerCount(), 0u);
}

TEST(FolderPaths, WithOneSlashAtTheEnd) {
  EXPECT_EQ(folderWithSlash("/a/b"), "/a/b/");
  EXPECT_EQ(folderWithSlash("/a/b///"), "/a/b/");
  EXPECT_EQ(folderWithSlash("/"), "/");
  EXPECT_EQ(folderWithSlash("rel"), "rel/");
  std::vector<std::string> watched{"/a/b/", "/"};
  EXPECT_EQ(*watchedFolderContaining(watched, "/a/b/c/"), "/a/b/");
  EXPECT_EQ(*watchedFolderContaining(watched, "/x/"), "/");
  // The closing slash makes the prefix test respect components: "/a/bc/" does not begin with
  // "/a/b/".
  EXPECT_EQ(watchedFolderContaining({"/a/b/"}, "/a/bc/"), nullptr);
}

TEST(SimConfigurationStore, ReportsWatchedKeysWhoseValuesChangedAsOneChange) {
  SimConfigurationStore store;
  std::vector<std::vector<std::string>> changes;
  store.setNotificationKeys({"A", "B", "C"},
                            [&](const std::vector<std::string>& keys) { changes.push_back(keys); });
  // X is not watched, so it is stored but not reported. The keys come in the order of this call, B
  // before A, not in the order they were registered.
  store.setValues({{"B", ScriptValue(1)}, {"X", ScriptValue(2)}, {"A", ScriptValue("v")}});
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (std::vector<std::string>{"B", "A"}));
  store.setValues({{"B", ScriptValue(1)}});  // the same value: no change
  EXPECT_EQ(changes.size(), 1u);
  store.setValues({{"A", std::nullopt}, {"C", std::nullopt}});  // C had no value either
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1], (std::vector<std::string>{"A"}));
  EXPECT_FALSE(store.copyValue("A"));
  EXPECT_EQ(*store.copyValue("X"), ScriptValue(2));
}

}  // namespace
}  // namespace tarvel::platform
