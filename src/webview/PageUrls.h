#pragma once

#include <optional>
#include <string>

namespace tarvel {

// URL texts of window records.

// Whether the text parses as a URL: not empty, printable ASCII without blanks and the
// characters "<>\"\\^`{|}", and every "%" followed by two hexadecimal digits.
bool isWellFormedURL(const std::string& text);

// The "file://" URL of an absolute path, its bytes escaped where URLs need it.
std::string fileURLForPath(const std::string& path);

// The URL a window record's "url" names: "~/" at the start is the home directory, an
// absolute path becomes a file URL, anything else must parse as a URL; none otherwise.
std::optional<std::string> urlForRecordText(const std::string& text, const std::string& home);

}  // namespace tarvel
