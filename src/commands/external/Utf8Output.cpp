#include "commands/external/Utf8Output.h"

#include <cstdint>
#include <cstring>

namespace tarvel {

namespace {

// The number of bytes of the sequence that starts with `lead`, or 0 for a byte that
// cannot start one.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The allowed range of the second byte, which rules out overlong forms, surrogates and
// values above U+10FFFF.
bool secondByteAllowed(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xE0:
      return second >= 0xA0 && second <= 0xBF;
    case 0xED:
      return second >= 0x80 && second <= 0x9F;
    case 0xF0:
      return second >= 0x90 && second <= 0xBF;
    case 0xF4:
      return second >= 0x80 && second <= 0x8F;
    default:
      return isContinuation(second);
  }
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    // Program output is mostly ASCII: skip it eight bytes at a time.
    while (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, data + i, sizeof word);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= size) break;
    const unsigned char lead = data[i];
    const std::size_t length = sequenceLength(lead);
    if (length == 0 || i + length > size) return false;
    if (length > 1) {
      if (!secondByteAllowed(lead, data[i + 1])) return false;
      for (std::size_t k = 2; k < length; ++k)
        if (!isContinuation(data[i + k])) return false;
    }
    i += length;
  }
  return true;
}

std::size_t completeUtf8Length(std::string_view bytes) {
  const std::size_t size = bytes.size();
  // Look back over at most three continuation bytes for the lead byte of the last
  // sequence; if that sequence needs more bytes than are there, cut before it.
  std::size_t back = 0;
  while (back < 3 && back < size &&
         isContinuation(static_cast<unsigned char>(bytes[size - 1 - back])))
    ++back;
  if (back == size) return size;
  const std::size_t leadIndex = size - 1 - back;
  const std::size_t length = sequenceLength(static_cast<unsigned char>(bytes[leadIndex]));
  if (length > 1 && back + 1 < length) return leadIndex;
  return size;
}

std::string textFromProgramOutput(std::string bytes) {
  if (!isValidUtf8(bytes)) return {};
  return bytes;
}

}  // namespace tarvel
