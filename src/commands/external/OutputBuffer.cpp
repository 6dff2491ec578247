/*
 * Collects bytes for a reader that writes straight into storage the buffer hands out, so nothing
 * passes through an intermediate copy. Each read is a pair of calls: space() lengthens the last
 * block and returns a pointer to the new tail, then commit() cuts that tail back to what was
 * really written. take() empties the buffer into one string, and putBack() returns bytes to the
 * front.
 */
#include "commands/external/OutputBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace tarvel {

namespace {

constexpr std::size_t kFirstBlockBytes = 64 * 1024;
constexpr std::size_t kLargestBlockBytes = 8 * 1024 * 1024;
constexpr std::size_t kHugePageAdviceFrom = 2 * 1024 * 1024;

// Asks for huge pages on the untouched capacity of a large string. Only advice: where the
// system has none, nothing changes.
void adviseHugePages(std::string& block) {
  if (block.capacity() < kHugePageAdviceFrom) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(block.data());
  // The start is rounded up and the end down, since madvise wants a page-aligned address and the
  // range must stay inside the string. With 4096-byte pages, a start of 0x1010 becomes 0x2000.
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = (begin + block.capacity()) & ~(page - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

char* OutputBuffer::space(std::size_t wanted, std::size_t& granted) {
  if (blocks_.empty() || blocks_.back().capacity() == blocks_.back().size()) {
    const std::size_t previous = blocks_.empty() ? 0 : blocks_.back().capacity();
    std::string block;
    // Capacities requested double from 64 KiB up to 8 MiB; with no block yet, 0 is clamped up to
    // 64 KiB.
    block.reserve(std::clamp(previous * 2, kFirstBlockBytes, kLargestBlockBytes));
    adviseHugePages(block);
    blocks_.push_back(std::move(block));
  }
  std::string& block = blocks_.back();
  const std::size_t used = block.size();
  // The grant can be smaller than wanted, as it never exceeds the free capacity; that keeps
  // resize() from reallocating the block.
  granted = std::min(wanted, block.capacity() - used);
  block.resize(used + granted);
  pending_ = granted;
  return block.data() + used;
}

void OutputBuffer::commit(std::size_t written) {
  std::string& block = blocks_.back();
  block.resize(block.size() - pending_ + std::min(written, pending_));
  size_ += std::min(written, pending_);
  pending_ = 0;
  // A read that wrote nothing into a fresh block drops that block again, so no empty block stays
  // behind.
  if (block.empty()) blocks_.pop_back();
}

std::string OutputBuffer::take() {
  std::string bytes;
  if (blocks_.size() == 1) {
    bytes = std::move(blocks_.front());
  } else if (!blocks_.empty()) {
    bytes.reserve(size_);
    adviseHugePages(bytes);
    for (const std::string& block : blocks_) bytes.append(block);
  }
  blocks_.clear();
  size_ = 0;
  return bytes;
}

void OutputBuffer::putBack(std::string bytes) {
  if (bytes.empty()) return;
  size_ += bytes.size();
  blocks_.insert(blocks_.begin(), std::move(bytes));
}

}  // namespace tarvel
