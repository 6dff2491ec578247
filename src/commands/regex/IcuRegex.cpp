#include "commands/regex/IcuRegex.h"

#include <unicode/uregex.h>

#include <list>
#include <unordered_map>

#include "commands/regex/Utf16Text.h"

namespace tarvel {

namespace {
// Work ICU may spend on one search before giving up, in its units of ten thousand matcher
// steps: about a second here. A pattern that backtracks without end on a long text
// then answers no value instead of stalling the host.
constexpr int32_t kMatchTimeLimit = 5000;
}  // namespace

std::unique_ptr<IcuRegex> IcuRegex::compile(std::string_view pattern, RegexFlags flags) {
  std::u16string unicode = utf16FromUtf8(pattern);
  UErrorCode status = U_ZERO_ERROR;
  URegularExpression* handle =
      uregex_open(unicode.data(), static_cast<int32_t>(unicode.size()), flags, nullptr, &status);
  if (U_FAILURE(status)) {
    if (handle) uregex_close(handle);
    return nullptr;
  }
  uregex_setTimeLimit(handle, kMatchTimeLimit, &status);
  return std::unique_ptr<IcuRegex>(new IcuRegex(handle));
}

IcuRegex::~IcuRegex() {
  uregex_close(handle_);
}

namespace {

struct CacheKey {
  std::string pattern;
  RegexFlags flags;
  bool operator==(const CacheKey& other) const {
    return flags == other.flags && pattern == other.pattern;
  }
};

struct CacheKeyHash {
  std::size_t operator()(const CacheKey& key) const {
    return std::hash<std::string>()(key.pattern) ^ (static_cast<std::size_t>(key.flags) << 1);
  }
};

// Least recently used first out; the most recent entry sits at the front of the list.
class RegexCache {
 public:
  IcuRegex* find(std::string_view pattern, RegexFlags flags) {
    // Scripts tend to use one pattern many times in a row: check the newest entry first.
    if (!entries_.empty()) {
      const Entry& newest = entries_.front();
      if (newest.key.flags == flags && newest.key.pattern == pattern) return newest.regex.get();
    }
    lookup_.pattern.assign(pattern);
    lookup_.flags = flags;
    auto found = index_.find(lookup_);
    if (found != index_.end()) {
      entries_.splice(entries_.begin(), entries_, found->second);
      return found->second->regex.get();
    }
    if (entries_.size() >= kRegexCacheCapacity) {
      index_.erase(entries_.back().key);
      entries_.pop_back();
    }
    entries_.push_front(Entry{lookup_, IcuRegex::compile(pattern, flags)});
    index_.emplace(lookup_, entries_.begin());
    return entries_.front().regex.get();
  }

  std::size_t size() const { return entries_.size(); }
  void clear() {
    index_.clear();
    entries_.clear();
  }

 private:
  struct Entry {
    CacheKey key;
    std::unique_ptr<IcuRegex> regex;  // null: ICU rejected the pattern
  };
  std::list<Entry> entries_;
  std::unordered_map<CacheKey, std::list<Entry>::iterator, CacheKeyHash> index_;
  CacheKey lookup_;
};

RegexCache& threadCache() {
  thread_local RegexCache cache;
  return cache;
}

}  // namespace

IcuRegex* cachedRegex(std::string_view pattern, RegexFlags flags) {
  return threadCache().find(pattern, flags);
}

std::size_t regexCacheSize() {
  return threadCache().size();
}

void clearRegexCache() {
  threadCache().clear();
}

}  // namespace tarvel
