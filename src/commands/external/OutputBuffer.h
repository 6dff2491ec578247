#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarvel {

// The bytes read from one pipe, kept in blocks so that a large output is never copied
// while it grows: a block that fills is kept as it is and a larger one is started. Only
// take() joins them, once. Large blocks ask the system for huge pages, which makes the
// first touch of many megabytes far cheaper.
class OutputBuffer {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

  // Room for at most `wanted` bytes at the end; commit() says how many were written.
  char* space(std::size_t wanted, std::size_t& granted);
  void commit(std::size_t written);

  // All bytes, in order; the buffer is empty afterwards.
  std::string take();
  // Puts bytes back at the front (they were taken, but are not to be delivered yet).
  void putBack(std::string bytes);

 private:
  std::vector<std::string> blocks_;
  std::size_t size_ = 0;
  std::size_t pending_ = 0;  // bytes of the last block handed out by space()
};

}  // namespace tarvel
