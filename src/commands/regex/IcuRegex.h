#pragma once

// Regular expressions over UTF-8 texts, evaluated by ICU on UTF-16 text.
//
// The five operations every part of the host uses (match test, one capture of the first
// match, replace all, split, all matches) plus a small RAII wrapper and a bounded cache of
// compiled patterns. Results never depend on the cache. Invalid UTF-8 in a pattern, text or
// template is read with U+FFFD in place of the bad bytes; nothing here throws.
//
// Every function answers no value (std::nullopt) when ICU rejects the pattern, and the
// replace operation also when ICU rejects the template.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct URegularExpression;

namespace tarvel {

// ICU pattern flags (UREGEX_CASE_INSENSITIVE, ...); 0 is ICU's default: case-sensitive, "^"
// anchors at the start of the text, "." does not match line ends. Inline flags such as
// "(?i)" work with any flags.
using RegexFlags = std::uint32_t;

// True when the pattern matches anywhere in the text.
std::optional<bool> regexIsMatched(std::string_view pattern, std::string_view text,
                                   RegexFlags flags = 0);

// The text of capture group `group` of the first match (0 is the whole match). No value
// when the pattern is rejected, does not match, the group took no part in the match or
// the number is not one of the pattern's groups.
std::optional<std::string> regexCaptureGroup(std::string_view pattern, std::string_view text,
                                             int group, RegexFlags flags = 0);

// The texts of several capture groups of the first match, one place per requested number,
// in the order asked. A place is empty when the pattern does not match, the group took no
// part or the number is not a group. No value only when the pattern is rejected.
std::optional<std::vector<std::optional<std::string>>> regexCaptureGroups(
    std::string_view pattern, std::string_view text, const std::vector<std::int64_t>& groups,
    RegexFlags flags = 0);

// Every match replaced by the template; in it "$n" stands for capture group n and a
// backslash makes the next character literal.
std::optional<std::string> regexReplaceAll(std::string_view pattern, std::string_view text,
                                           std::string_view replacementTemplate,
                                           RegexFlags flags = 0);

// The pieces of the text between matches, in order. Empty pieces at the start and between
// touching matches stay, empty pieces at the end are dropped.
std::optional<std::vector<std::string>> regexSplit(std::string_view pattern, std::string_view text,
                                                   RegexFlags flags = 0);

// The texts of all matches, left to right, without overlap.
std::optional<std::vector<std::string>> regexAllMatches(std::string_view pattern,
                                                        std::string_view text,
                                                        RegexFlags flags = 0);

// One compiled ICU pattern (owns its URegularExpression). A compiled pattern keeps the
// text it was last given; the cache hands out one instance per pattern, so use it for one
// operation at a time.
class IcuRegex {
 public:
  // No value when ICU rejects the pattern.
  static std::unique_ptr<IcuRegex> compile(std::string_view pattern, RegexFlags flags = 0);
  ~IcuRegex();
  IcuRegex(const IcuRegex&) = delete;
  IcuRegex& operator=(const IcuRegex&) = delete;

  URegularExpression* handle() const { return handle_; }

 private:
  explicit IcuRegex(URegularExpression* handle) : handle_(handle) {}
  URegularExpression* handle_;
};

// The compiled-pattern cache of the calling thread: least recently used entries go first
// once it holds kRegexCacheCapacity patterns. Rejected patterns are remembered too.
inline constexpr std::size_t kRegexCacheCapacity = 64;
// The compiled form of a pattern, or null when ICU rejects it. The pointer stays valid
// until the next call on this thread that compiles a pattern not in the cache.
IcuRegex* cachedRegex(std::string_view pattern, RegexFlags flags = 0);
std::size_t regexCacheSize();
void clearRegexCache();

}  // namespace tarvel
