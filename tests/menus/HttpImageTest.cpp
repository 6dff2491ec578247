/*
 * Loads images over HTTP from a small server running in a thread of the test process, so no
 * outside network is needed. Each test starts the server with a table of paths, builds addresses
 * with url, and checks whether an image or none comes back. Both threads use the listening socket
 * and the stop flag, through which the destructor ends the server thread.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "menus/Images.h"
#include "menus/MenuBuilder.h"
#include "menus/MenuTestSupport.h"

namespace tarvel {
namespace {

// Answers HTTP requests on 127.0.0.1 from a fixed table of path -> (status, body) until
// it is destroyed; one request per connection.
class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(std::map<std::string, std::pair<int, std::string>> routes)
      : routes_(std::move(routes)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at zero, so the system picks a free one; getsockname then reads it back for
    // url.
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 8);
    // Started last, once the socket listens and the members are set. A client connecting before
    // serve reaches accept waits in the backlog.
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackHttpServer() {
    stopping_ = true;
    // Wakes the thread if it is blocked in accept, which then fails and makes serve return. The
    // join must come after this, or it could wait forever.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  // A proxy from the environment must not stand between the test and the loopback server.
  testing_support::ScopedEnv noProxy{"no_proxy", "127.0.0.1"};
  testing_support::ScopedEnv noProxyUpper{"NO_PROXY", "127.0.0.1"};

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void serve() {
    while (!stopping_) {
      int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      // A request may arrive in pieces, so reading goes on until the blank line that ends the
      // headers.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      // Skips the four characters of the method and its space: in GET /icon.png HTTP/1.1 the next
      // space is at 13, so nine characters from 4 give /icon.png.
      std::string path = request.substr(4, request.find(' ', 4) - 4);
      auto route = routes_.find(path);
      int status = route == routes_.end() ? 404 : route->second.first;
      std::string body = route == routes_.end() ? "missing" : route->second.second;
      std::string response = "HTTP/1.1 " + std::to_string(status) +
                             " X\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body;
      std::size_t sent = 0;
      // write may take just part of the data, so sent tracks where to continue.
      while (sent < response.size()) {
        ssize_t n = write(client, response.data() + sent, response.size() - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      close(client);
    }
  }

  std::map<std::string, std::pair<int, std::string>> routes_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

TEST(HttpImages, LoadsOverHttpAndRejectsFailures) {
  // broken.png carries a valid image with status 500, so it is the status that must reject it;
  // page.html has status 200 but no image.
  LoopbackHttpServer server({
      {"/icon.png", {200, testing_support::encodedImage(24, 12, "png")}},
      {"/icon.svg", {200, testing_support::svgImage(10, 30)}},
      {"/page.html", {200, "<html>not an image</html>"}},
      {"/broken.png", {500, testing_support::encodedImage(24, 12, "png")}},
  });
  auto png = imageWithPathOrURL(server.url("/icon.png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 24);
  EXPECT_EQ(png->height, 12);
  EXPECT_EQ(png->source, server.url("/icon.png"));
  auto svg = imageWithURL(server.url("/icon.svg"));
  ASSERT_TRUE(svg);
  EXPECT_EQ(svg->height, 30);

  EXPECT_FALSE(imageWithPathOrURL(server.url("/page.html")));
  EXPECT_FALSE(imageWithPathOrURL(server.url("/broken.png")));
  EXPECT_FALSE(imageWithPathOrURL(server.url("/nothing-here.png")));
  EXPECT_FALSE(imageWithPathOrURL("http://"));
  EXPECT_FALSE(imageWithPathOrURL("http:not a url at all"));
}

TEST(HttpImages, MenuImageLinesLoadHttpUrls) {
  LoopbackHttpServer server({{"/icon.png", {200, testing_support::encodedImage(24, 12, "png")}}});
  MenuSettings settings;
  MenuBuilder builder(settings, MenuEvents{});
  auto menu = builder.menuFromMenuRawTextArray(
      std::vector<std::string>{"---imageMaxWidth 12", "A", "---image " + server.url("/icon.png"),
                               "B", "---image " + server.url("/missing.png")},
      "Menu");
  ASSERT_TRUE(menu->items()[0].image);
  EXPECT_EQ(menu->items()[0].image->width, 12);
  EXPECT_EQ(menu->items()[0].image->height, 6);
  EXPECT_EQ(menu->items()[0].image->source, server.url("/icon.png"));
  EXPECT_FALSE(menu->items()[1].image);
}

TEST(HttpImages, ClosedPortGivesNone) {
  int port;
  {
    // The inner block ends the server, so its port is closed before the load below.
    LoopbackHttpServer server({});
    port = std::stoi(server.url("").substr(std::string("http://127.0.0.1:").size()));
  }
  EXPECT_FALSE(imageWithPathOrURL("http://127.0.0.1:" + std::to_string(port) + "/x.png"));
}

}  // namespace
}  // namespace tarvel
