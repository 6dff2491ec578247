#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tarvel {

// Reads an http or https URL synchronously, handing the body to the sink piece by piece;
// a sink that answers false stops the transfer. True when the whole body arrived with a
// success status. Redirects are followed (to http and https only), the transfer gives up
// after kUrlTimeoutSeconds or kUrlMaxBytes.
constexpr long kUrlTimeoutSeconds = 60;
constexpr std::size_t kUrlMaxBytes = 64u * 1024 * 1024;
bool readHttpUrl(const std::string& url, const std::function<bool(const char*, std::size_t)>& sink);

// The local path of a "file:" URL ("file:///a/b", "file://localhost/a/b" or "file:/a/b"),
// percent-escapes decoded; none for another host or a malformed URL.
std::optional<std::string> pathFromFileUrl(const std::string& url);

}  // namespace tarvel
