#pragma once

#include <string>

namespace tarvel {

// The text a reader sees in an HTML fragment: tags removed (and the content of head,
// script and style), character references decoded, white space collapsed as HTML does,
// <br> and the ends of block elements as line breaks.
std::string plainTextFromHtml(const std::string& html);

}  // namespace tarvel
