/*
 * Fetches http and https bodies through a libcurl opened at run time, and turns "file:" URLs into
 * local paths. readHttpUrl takes the function table from curl(), then runs one blocking transfer
 * whose pieces pass through onBody to the caller's sink. The table is the state that calls share;
 * a transfer has its own handle and byte count. pathFromFileUrl is plain string work and needs no
 * library.
 */
#include "menus/UrlReader.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <mutex>

#include "values/HexDigits.h"

namespace tarvel {

namespace {

struct Transfer {
  const std::function<bool(const char*, std::size_t)>* sink;
  std::size_t received = 0;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  std::size_t bytes = size * count;
  transfer->received += bytes;
  // A return value other than the offered size makes libcurl abort the transfer. The piece that
  // crosses the limit is counted first and so does not reach the sink, while a body of exactly
  // 67108864 bytes still passes.
  if (transfer->received > kUrlMaxBytes) return 0;
  return (*transfer->sink)(data, bytes) ? bytes : 0;
}

// libcurl is loaded when the first http(s) image is asked for, not at start: it brings a
// TLS stack and a dozen other libraries that most applets, and every idle one, never use.
struct Curl {
  CURLcode (*globalInit)(long) = nullptr;
  CURL* (*easyInit)() = nullptr;
  CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easyPerform)(CURL*) = nullptr;
  void (*easyCleanup)(CURL*) = nullptr;
};

// The function type comes from the field, so a field in Curl must have the very signature libcurl
// gives that symbol.
template <typename Function>
bool bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

// The loaded and initialised library, or null when it cannot be had.
const Curl* curl() {
  // The static runs this once, even with several threads calling; a failure is kept too, so a
  // missing library is not looked for again.
  static const Curl* loaded = []() -> const Curl* {
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static Curl functions;
    if (!bind(library, "curl_global_init", functions.globalInit) ||
        !bind(library, "curl_easy_init", functions.easyInit) ||
        !bind(library, "curl_easy_setopt", functions.easySetopt) ||
        !bind(library, "curl_easy_perform", functions.easyPerform) ||
        !bind(library, "curl_easy_cleanup", functions.easyCleanup) ||
        functions.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      return nullptr;
    return &functions;  // the library stays loaded for the rest of the run
  }();
  return loaded;
}

}  // namespace

bool readHttpUrl(const std::string& url,
                 const std::function<bool(const char*, std::size_t)>& sink) {
  const Curl* library = curl();
  if (!library) return false;
  CURL* handle = library->easyInit();
  if (!handle) return false;
  Transfer transfer{&sink};
  auto set = library->easySetopt;
  set(handle, CURLOPT_URL, url.c_str());
  set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(handle, CURLOPT_FOLLOWLOCATION, 1L);
  set(handle, CURLOPT_MAXREDIRS, 10L);
  set(handle, CURLOPT_FAILONERROR, 1L);
  set(handle, CURLOPT_NOSIGNAL, 1L);
  set(handle, CURLOPT_CONNECTTIMEOUT, 30L);
  set(handle, CURLOPT_TIMEOUT, kUrlTimeoutSeconds);
  set(handle, CURLOPT_WRITEFUNCTION, onBody);
  set(handle, CURLOPT_WRITEDATA, &transfer);
  CURLcode result = library->easyPerform(handle);
  library->easyCleanup(handle);
  // The sink may already hold part of the body when this is false.
  return result == CURLE_OK;
}

std::optional<std::string> pathFromFileUrl(const std::string& url) {
  if (url.compare(0, 5, "file:") != 0) return std::nullopt;
  std::string rest = url.substr(5);
  // Cut before decoding, so that an escaped "%23" in a file name survives as "#".
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.compare(0, 2, "//") == 0) {
    // For "//localhost/a/b" the slash is at 11, the host "localhost" and the rest "/a/b".
    std::size_t slash = rest.find('/', 2);
    if (slash == std::string::npos) return std::nullopt;
    std::string host = rest.substr(2, slash - 2);
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest = rest.substr(slash);
  }
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Both digits must be there: "/a%4" has size 4 and its "%" at 2, so 4 >= 4 gives none.
    if (i + 2 >= rest.size()) return std::nullopt;
    int high = hexDigitValue(rest[i + 1]);
    int low = hexDigitValue(rest[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    char decoded = static_cast<char>(high * 16 + low);
    // A zero byte would end the path early in C file calls.
    if (decoded == '\0') return std::nullopt;
    path += decoded;
    i += 2;
  }
  return path;
}

}  // namespace tarvel
