#include "platform/PropertyListFile.h"

#include <errno.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <memory>
#include <string>

#include "platform/Files.h"
#include "platform/common/PropertyListEncoding.h"
#include "platform/common/PropertyListLibrary.h"
#include "platform/common/XmlPropertyList.h"

namespace tarvel::platform {

namespace {

// Seconds from the Unix epoch to 2001-01-01, the epoch of property-list dates.
constexpr std::int64_t kPropertyListEpoch = 978307200;

// Containers deeper than this below the top one make a file unreadable: values nest no
// deeper anywhere else, and reading them recurses.
constexpr int kDeepestLevel = 200;

// The content of a regular file small enough for the parser (its lengths are 32-bit);
// no value for anything else, folders and pipes included. The type is looked at before
// the file is opened (opening a FIFO waits for a writer), and again on what was opened.
std::optional<std::string> readRegularFile(const std::string& path) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uint64_t>(info.st_size) < std::numeric_limits<std::uint32_t>::max()) {
    bytes.emplace();
    bytes->reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16384];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        bytes.reset();
        break;
      }
      if (n == 0) break;
      bytes->append(buffer, static_cast<std::size_t>(n));
      if (bytes->size() >= std::numeric_limits<std::uint32_t>::max()) {
        bytes.reset();
        break;
      }
    }
  }
  ::close(fd);
  return bytes;
}

// A regular file's bytes in pages of their own, which are given back to the system as the
// reader passes them: a store of a million entries would otherwise keep its whole text in
// memory beside the values made of it.
class PassedBytes {
 public:
  PassedBytes() = default;
  PassedBytes(const PassedBytes&) = delete;
  PassedBytes& operator=(const PassedBytes&) = delete;
  ~PassedBytes() {
    if (base_) ::munmap(base_, capacity_);
  }

  // False for anything but a readable regular file of a size the parser takes.
  bool read(const std::string& path) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool complete = readFrom(fd);
    ::close(fd);
    return complete;
  }

  std::string_view view() const { return {static_cast<const char*>(base_), size_}; }
  bool anyReleased() const { return released_ > 0; }

  // The whole pages before `offset` are not read again.
  void releaseBefore(std::size_t offset) {
    const std::size_t end = offset / pageSize() * pageSize();
    if (end <= released_) return;
    ::madvise(static_cast<char*>(base_) + released_, end - released_, MADV_DONTNEED);
    released_ = end;
  }

 private:
  static std::size_t pageSize() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
  }

  bool readFrom(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // One byte more than the size, so that a file that grew since is noticed at once.
    if (!reserve(static_cast<std::size_t>(info.st_size) + 1)) return false;
    for (;;) {
      if (size_ == capacity_ && !reserve(capacity_ * 2)) return false;
      ssize_t n = ::read(fd, static_cast<char*>(base_) + size_, capacity_ - size_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      size_ += static_cast<std::size_t>(n);
      if (size_ >= std::numeric_limits<std::uint32_t>::max()) return false;
    }
  }

  bool reserve(std::size_t capacity) {
    capacity = (capacity + pageSize() - 1) / pageSize() * pageSize();
    void* moved = base_ ? ::mremap(base_, capacity_, capacity, MREMAP_MAYMOVE)
                        : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (moved == MAP_FAILED) return false;
    base_ = moved;
    capacity_ = capacity;
    return true;
  }

  void* base_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::size_t released_ = 0;
};

struct PlistDeleter {
  void operator()(void* node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistDeleter>;

std::string dateText(plist_t node) {
  std::int32_t seconds = 0;
  std::int32_t micros = 0;
  plist_get_date_val(node, &seconds, &micros);
  std::time_t unixTime = static_cast<std::time_t>(kPropertyListEpoch + seconds);
  std::tm utc{};
  gmtime_r(&unixTime, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string stringOf(plist_t node) {
  std::uint64_t length = 0;
  const char* data = plist_get_string_ptr(node, &length);
  return data ? std::string(data, length) : std::string();
}

// Reading a tree: `tooDeep` is set when a container lies deeper than kDeepestLevel.
struct PlistReading {
  bool tooDeep = false;
};

std::optional<ScriptValue> fromPlist(plist_t node, PlistReading& reading, int level);

std::optional<ScriptValue> arrayFromPlist(plist_t node, PlistReading& reading, int level) {
  ScriptList list;
  std::uint32_t size = plist_array_get_size(node);
  list.reserve(size);
  for (std::uint32_t i = 0; i < size && !reading.tooDeep; ++i) {
    if (auto item = fromPlist(plist_array_get_item(node, i), reading, level + 1))
      list.push_back(std::move(*item));
  }
  return ScriptValue(std::move(list));
}

std::optional<ScriptValue> dictFromPlist(plist_t node, PlistReading& reading, int level) {
  ScriptRecord record;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(node, &iter);
  while (!reading.tooDeep) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(node, iter, &key, &value);
    if (!value) {
      free(key);
      break;
    }
    auto item = fromPlist(value, reading, level + 1);
    if (item && key) record.set(std::string(key), std::move(*item));
    free(key);
  }
  free(iter);
  if (auto special = propertylist::decodeReserved(record)) return special;
  return ScriptValue(std::move(record));
}

std::optional<ScriptValue> fromPlist(plist_t node, PlistReading& reading, int level) {
  const plist_type type = plist_get_node_type(node);
  if ((type == PLIST_ARRAY || type == PLIST_DICT) && level > kDeepestLevel) {
    reading.tooDeep = true;
    return std::nullopt;
  }
  switch (type) {
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return ScriptValue::boolean(value != 0);
    }
    case PLIST_UINT: {
      // Negative integers come back as their two's-complement bit pattern.
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return ScriptValue::integer(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return ScriptValue::real(value);
    }
    case PLIST_STRING:
      return ScriptValue(stringOf(node));
    case PLIST_DATE:
      return ScriptValue(dateText(node));
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* data = plist_get_data_ptr(node, &length);
      if (!data && length > 0) return std::nullopt;
      if (!xmlplist::validUtf8Bytes(data, length)) return std::nullopt;
      return ScriptValue(std::string(data ? data : "", length));
    }
    case PLIST_ARRAY:
      return arrayFromPlist(node, reading, level);
    case PLIST_DICT:
      return dictFromPlist(node, reading, level);
    default:
      return std::nullopt;
  }
}

plist_t toPlist(const ScriptValue& value);

plist_t textToPlist(const std::string& text) {
  if (xmlplist::needsDataForm(text)) return plist_new_data(text.data(), text.size());
  return plist_new_string(text.c_str());
}

plist_t recordToPlist(const ScriptRecord& record) {
  plist_t dict = plist_new_dict();
  for (const auto& [key, item] : record) plist_dict_set_item(dict, key.text.c_str(), toPlist(item));
  return dict;
}

plist_t toPlist(const ScriptValue& value) {
  switch (value.kind()) {
    case ScriptValue::Kind::Boolean:
      return plist_new_bool(value.booleanValue() ? 1 : 0);
    case ScriptValue::Kind::Integer:
      return plist_new_uint(static_cast<std::uint64_t>(value.integerValue()));
    case ScriptValue::Kind::Real:
      return plist_new_real(value.realValue());
    case ScriptValue::Kind::Text:
      return textToPlist(value.text());
    case ScriptValue::Kind::List: {
      plist_t array = plist_new_array();
      for (const auto& item : value.list()) plist_array_append_item(array, toPlist(item));
      return array;
    }
    case ScriptValue::Kind::Record: {
      const ScriptRecord& record = value.record();
      bool plain = true;
      for (const auto& [key, item] : record) {
        if (key.isCode || xmlplist::needsDataForm(key.text)) plain = false;
      }
      if (plain && !propertylist::looksReserved(record)) return recordToPlist(record);
      return recordToPlist(propertylist::encodeRecord(record));
    }
    case ScriptValue::Kind::Null:
    case ScriptValue::Kind::Code:
    case ScriptValue::Kind::Script:
      break;
  }
  return recordToPlist(propertylist::encodeScalar(value));
}

}  // namespace

namespace propertylist {

std::optional<ScriptValue> readWithLibrary(const std::string& bytes) {
  if (bytes.empty() || bytes.size() >= std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  if (!root) return std::nullopt;
  PlistHandle owner(root);
  PlistReading reading;
  auto value = fromPlist(root, reading, 0);
  if (reading.tooDeep) return std::nullopt;
  return value;
}

std::string xmlWithLibrary(const ScriptValue& value) {
  PlistHandle root(toPlist(value));
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(root.get(), &xml, &length);
  if (!xml) return {};
  std::string bytes(xml, length);
  plist_to_xml_free(xml);
  return bytes;
}

}  // namespace propertylist

std::optional<ScriptValue> readPropertyListFile(const std::string& path) {
  std::optional<std::string> libraryBytes;
  {
    PassedBytes bytes;
    if (!bytes.read(path) || bytes.view().empty()) return std::nullopt;
    ScriptValue value;
    switch (xmlplist::read(bytes.view(), kDeepestLevel, value,
                           [&bytes](std::size_t passed) { bytes.releaseBefore(passed); })) {
      case xmlplist::ReadOutcome::Read:
        return value;
      case xmlplist::ReadOutcome::TooDeep:
        return std::nullopt;
      case xmlplist::ReadOutcome::NotHandled:
        break;
    }
    // Binary property lists, dates and other XML forms go to the library, which needs the
    // whole text: the file is read again when the reader gave part of it back.
    if (!bytes.anyReleased()) libraryBytes.emplace(bytes.view());
  }
  if (!libraryBytes) libraryBytes = readRegularFile(path);
  if (!libraryBytes || libraryBytes->empty()) return std::nullopt;
  return propertylist::readWithLibrary(*libraryBytes);
}

bool writePropertyListFile(const std::string& path, const ScriptValue& value) {
  return writeFileAtomically(path, xmlplist::write(value));
}

}  // namespace tarvel::platform
