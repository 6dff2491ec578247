#include "app/ProtocolOutput.h"

namespace tarvel {

void ProtocolOutput::writeLine(const Json& line) {
  // Invalid UTF-8 in a text is replaced rather than refused, so a line is always written.
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), stream_);
  std::fputc('\n', stream_);
  std::fflush(stream_);
}

}  // namespace tarvel
