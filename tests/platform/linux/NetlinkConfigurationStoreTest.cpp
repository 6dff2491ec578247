#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/TempFolder.h"
#include "platform/common/GlibRunLoop.h"
#include "platform/linux/NetlinkConfigurationStore.h"

namespace tarvel::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

constexpr const char* kIPv4 = "State:/Network/Global/IPv4";
constexpr const char* kInterfaces = "State:/Network/Interface";
constexpr const char* kDNS = "State:/Network/Global/DNS";

// The store on a stand-in kernel: its dumps answer `kernel` (or fail while `failingDumps`
// is above 0), and its change socket is a pipe the test writes to. What a read of the
// pipe finds is either handed on as messages or, with `dropMessages`, reported as the
// kernel's ENOBUFS: the messages were lost.
class NetlinkConfigurationStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC), 0);
    kernel.links = {{1, "lo", true}, {2, "v0", true}};
    resolver = temp.file("resolv.conf");
    writeFile(resolver, "nameserver 192.0.2.53\n");
  }
  void TearDown() override {
    // The stores are gone and the loop no longer runs: nothing reads the pipe any more.
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }

  std::unique_ptr<NetlinkConfigurationStore> makeStore() {
    NetlinkKernelCalls calls;
    calls.dump = [this](NetworkState& state) {
      ++dumps;
      if (failingDumps > 0) {
        --failingDumps;
        state = NetworkState{};  // what a failed dump leaves: part of the state
        state.links = {kernel.links.front()};
        return false;
      }
      state = kernel;
      return true;
    };
    calls.openMonitor = [this] { return pipe_[0]; };
    calls.receive = [this](int fd, void* buffer, std::size_t size) -> ssize_t {
      ssize_t n = ::read(fd, buffer, size);
      if (n > 0 && dropMessages) {
        errno = ENOBUFS;
        return -1;
      }
      return n;
    };
    return std::make_unique<NetlinkConfigurationStore>(loop, resolver, calls);
  }
  void watch(NetlinkConfigurationStore& store, const std::vector<std::string>& keys) {
    store.setNotificationKeys(keys,
                              [this](const std::vector<std::string>& k) { changes.push_back(k); });
  }
  // The kernel announces a change on the socket.
  void announce() { ASSERT_EQ(::write(pipe_[1], "m", 1), 1); }
  // Runs the loop until a change was reported (at most `seconds`), then a moment longer
  // for any change that should not come.
  void runUntilAChange(double seconds = 3.0, double after = 0.3) {
    std::size_t before = changes.size();
    double end = loop.now() + seconds;
    while (changes.size() == before && loop.now() < end) {
      loop.addTimer(0.02, false, [this] { loop.quit(); });
      loop.run();
    }
    loop.addTimer(after, false, [this] { loop.quit(); });
    loop.run();
  }
  static void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
  }
  static std::string router(NetlinkConfigurationStore& store) {
    auto value = store.copyValue(kIPv4);
    if (!value || !value->isRecord()) return "";
    const ScriptValue* router = value->record().find("Router");
    return router && router->isText() ? router->text() : "";
  }

  TempFolder temp;
  GlibRunLoop loop;
  NetworkState kernel;
  int failingDumps = 0;
  int dumps = 0;
  bool dropMessages = false;
  std::string resolver;
  std::vector<std::vector<std::string>> changes;
  int pipe_[2] = {-1, -1};
};

TEST_F(NetlinkConfigurationStoreTest, LostMessagesMakeTheStoreDumpAgainAndNoChangeIsLost) {
  auto store = makeStore();
  watch(*store, {kIPv4, kInterfaces});
  dropMessages = true;
  kernel.defaultRoutes = {{false, 2, "192.0.2.1", 100}};
  announce();
  runUntilAChange();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (std::vector<std::string>{kIPv4}));
  EXPECT_EQ(router(*store), "192.0.2.1");
}

TEST_F(NetlinkConfigurationStoreTest, AFailedDumpChangesNothingAndIsTriedAgain) {
  auto store = makeStore();
  watch(*store, {kIPv4, kInterfaces});
  kernel.defaultRoutes = {{false, 2, "192.0.2.1", 100}};
  failingDumps = 2;
  announce();
  runUntilAChange();
  // Not the interfaces gone and back: only the route that came.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (std::vector<std::string>{kIPv4}));
  // Every attempt fails for now: nothing changes until a later dump (a second on) works.
  failingDumps = 3;
  kernel.defaultRoutes.clear();
  announce();
  runUntilAChange(0.5, 0.0);
  EXPECT_EQ(changes.size(), 1u);
  EXPECT_EQ(failingDumps, 0);
  runUntilAChange(2.0);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1], (std::vector<std::string>{kIPv4}));
  EXPECT_EQ(router(*store), "");
}

// The resolver configuration at a private path: rewritten in place, replaced by a rename
// as resolvconf tools do, and behind a symbolic link whose target changes.
TEST_F(NetlinkConfigurationStoreTest, TheResolverConfigurationIsWatched) {
  auto store = makeStore();
  watch(*store, {kDNS});
  writeFile(resolver, "nameserver 192.0.2.54\n");
  runUntilAChange();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes.back(), (std::vector<std::string>{kDNS}));

  writeFile(resolver + ".new", "nameserver 192.0.2.55\nsearch example.org\n");
  fs::rename(resolver + ".new", resolver);
  runUntilAChange();
  ASSERT_EQ(changes.size(), 2u);
  auto value = store->copyValue(kDNS);
  ASSERT_TRUE(value && value->isRecord());
  EXPECT_EQ(value->record().find("SearchDomains")->list().at(0).text(), "example.org");

  fs::remove(resolver);
  runUntilAChange();
  ASSERT_EQ(changes.size(), 3u) << "the file gone: the key has no value";
  EXPECT_FALSE(store->copyValue(kDNS));
}

TEST_F(NetlinkConfigurationStoreTest, AResolverConfigurationBehindASymbolicLinkIsWatched) {
  fs::create_directories(temp.file("run"));
  std::string target = temp.file("run/stub-resolv.conf");
  writeFile(target, "nameserver 192.0.2.53\n");
  fs::remove(resolver);
  fs::create_symlink(target, resolver);
  auto store = makeStore();
  watch(*store, {kDNS});
  writeFile(target, "nameserver 192.0.2.56\n");
  runUntilAChange();
  ASSERT_EQ(changes.size(), 1u);
  auto value = store->copyValue(kDNS);
  ASSERT_TRUE(value && value->isRecord());
  EXPECT_EQ(value->record().find("ServerAddresses")->list().at(0).text(), "192.0.2.56");
}

}  // namespace
}  // namespace tarvel::platform
