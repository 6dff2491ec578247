#pragma once

#include <string>

namespace tarvel {

// "&", '"', "'", "<" and ">" replaced by "&amp;", "&quot;", "&#039;", "&lt;" and "&gt;".
std::string htmlSpecialchars(const std::string& text);

}  // namespace tarvel
