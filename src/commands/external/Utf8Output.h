#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvel {

// True when the bytes are well-formed UTF-8: no stray continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF, no sequence cut short.
bool isValidUtf8(std::string_view bytes);

// The length of the longest prefix that does not end inside a multi-byte sequence. The
// rest (at most three bytes) is the start of a character whose other bytes the program
// has not written yet.
std::size_t completeUtf8Length(std::string_view bytes);

// Program output as a script text: the bytes themselves when they are valid UTF-8, else "".
std::string textFromProgramOutput(std::string bytes);

}  // namespace tarvel
