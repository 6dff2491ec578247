#pragma once

#include <string>

namespace tarvel {

// Unicode case mappings of ICU's root locale (full mappings: "ß" upper-cases to "SS").
// Invalid UTF-8 reads as U+FFFD.
std::string lowercaseString(const std::string& text);
std::string uppercaseString(const std::string& text);
// The first letter of every word (as ICU's word breaks find words) in title case, every
// other letter in lower case: "hELLO wORLD" gives "Hello World", "don't" gives "Don't".
std::string capitalizedString(const std::string& text);

}  // namespace tarvel
