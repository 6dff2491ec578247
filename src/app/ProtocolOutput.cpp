#include "app/ProtocolOutput.h"

#include "app/DeepJson.h"

namespace tarvel {

void ProtocolOutput::writeLine(const Json& line) {
  // Invalid UTF-8 in a text is replaced rather than refused, so a line is always written.
  // Written without recursion: an event may carry a menu nested thousands of levels deep.
  std::string text = jsonText(line);
  std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), stream_);
  std::fputc('\n', stream_);
  std::fflush(stream_);
}

}  // namespace tarvel
