#pragma once

#include <string>
#include <string_view>

namespace tarvel {

// UTF-8 <-> UTF-16 for handing texts to ICU. Invalid input never fails: bad UTF-8 bytes
// (and unpaired surrogates on the way back) become U+FFFD.
std::u16string utf16FromUtf8(std::string_view text);
// Same, into a buffer that the caller reuses to avoid an allocation per call.
void utf16FromUtf8(std::string_view text, std::u16string& out);
std::string utf8FromUtf16(std::u16string_view text);

}  // namespace tarvel
