#pragma once

#include <optional>
#include <string>

#include "commands/text/TextEncodings.h"

namespace tarvel {

// Percent escaping as for a URL component: ASCII letters, digits and - _ . ! ~ * ' ( ) stay,
// every other character becomes the bytes of its form in the encoding, each as "%" and two
// upper-case hexadecimal digits. No value when a character has no form in the encoding.
std::optional<std::string> encodeURIComponent(const std::string& text,
                                              std::uint32_t encoding = kUtf8Encoding);
// The encoding named as in encodingNameToEncodingNumber.
std::optional<std::string> encodeURIComponentWithEncodingName(const std::string& text,
                                                              const std::string& encodingName);

// "+" becomes a space, then each run of "%" + two hexadecimal digits becomes its bytes,
// decoded in the encoding; a "%" without two digits stays. No value when a run is not
// valid in the encoding.
std::optional<std::string> decodeURIComponent(const std::string& text,
                                              std::uint32_t encoding = kUtf8Encoding);
std::optional<std::string> decodeURIComponentWithEncodingName(const std::string& text,
                                                              const std::string& encodingName);

// Percent escapes alone decoded as UTF-8 ("+" stays); no value for invalid UTF-8.
std::optional<std::string> replacingPercentEscapes(const std::string& text);

}  // namespace tarvel
