#include "app/ProtocolOutput.h"

#include "app/DeepJson.h"

namespace tarvel {

void ProtocolOutput::writeLine(const Json& line) {
  if (closed_.load()) return;
  // Invalid UTF-8 in a text is replaced rather than refused, so a line is always written.
  // Written without recursion: an event may carry a menu nested thousands of levels deep.
  std::string text = jsonText(line);
  bool failed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_.load()) return;
    text += '\n';
    failed = std::fwrite(text.data(), 1, text.size(), stream_) != text.size() ||
             std::fflush(stream_) != 0;
    if (failed) closed_.store(true);
  }
  if (failed && closedListener_) closedListener_();
}

}  // namespace tarvel
