// The five regular-expression operations over the thread's cache of compiled patterns.

#include <unicode/uregex.h>

#include "commands/regex/IcuRegex.h"
#include "commands/regex/Utf16Text.h"

namespace tarvel {

namespace {

// A compiled pattern attached to a text held in a per-thread buffer. The buffer outlives
// the operation, and the next operation sets its own text before searching.
class Search {
 public:
  // The cache keeps ownership of the compiled pattern. After a rejected pattern valid() is false,
  // and neither handle() nor the searches may be used.
  Search(std::string_view pattern, std::string_view text, RegexFlags flags)
      : regex_(cachedRegex(pattern, flags)) {
    if (!regex_) return;
    // ICU keeps a pointer to this text and makes no copy, so the buffer must stay unchanged until
    // the operation ends. A second Search on the same thread would overwrite it, so use one at a
    // time.
    utf16FromUtf8(text, buffer());
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(regex_->handle(), buffer().data(), static_cast<int32_t>(buffer().size()),
                   &status);
    if (U_FAILURE(status)) regex_ = nullptr;
  }

  bool valid() const { return regex_ != nullptr; }
  URegularExpression* handle() const { return regex_->handle(); }
  const std::u16string& text() const { return buffer(); }

  // The first match; no value on an ICU failure (time limit, stack limit).
  std::optional<bool> findFirst() {
    UErrorCode status = U_ZERO_ERROR;
    // Starts at index 0, whatever an earlier operation left in the shared compiled pattern.
    bool found = uregex_find(handle(), 0, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return found;
  }

  std::optional<bool> findNext() {
    UErrorCode status = U_ZERO_ERROR;
    // Continues after the previous match, so findFirst must come before it. ICU moves on after an
    // empty match, so the loop in forEachMatch still ends.
    bool found = uregex_findNext(handle(), &status);
    if (U_FAILURE(status)) return std::nullopt;
    return found;
  }

  // Start and end of a group of the current match; start -1 when it took no part.
  std::pair<int32_t, int32_t> groupRange(int32_t group) const {
    UErrorCode status = U_ZERO_ERROR;
    int32_t start = uregex_start(handle(), group, &status);
    int32_t end = uregex_end(handle(), group, &status);
    // Start equal to end is a valid, empty group; ICU reports -1 for a group that took no part.
    if (U_FAILURE(status) || start < 0 || end < start) return {-1, -1};
    return {start, end};
  }

  int32_t groupCount() const {
    UErrorCode status = U_ZERO_ERROR;
    int32_t count = uregex_groupCount(handle(), &status);
    return U_SUCCESS(status) ? count : 0;
  }

  std::string slice(int32_t start, int32_t end) const {
    // Positions count UTF-16 units, not bytes of the original text, so pieces are cut from the
    // converted buffer.
    return utf8FromUtf16(std::u16string_view(buffer()).substr(start, end - start));
  }

 private:
  static std::u16string& buffer() {
    thread_local std::u16string text;
    return text;
  }
  IcuRegex* regex_;
};

// Every match in order, handing each one's range to the visitor; false on an ICU failure.
template <typename Visitor>
bool forEachMatch(Search& search, Visitor visit) {
  // A finished search leaves through the inner return. The loop condition fails only on an ICU
  // error, so a partial run answers false and callers discard what they gathered.
  for (auto found = search.findFirst(); found; found = search.findNext()) {
    if (!*found) return true;
    auto [start, end] = search.groupRange(0);
    visit(start, end);
  }
  return false;
}

}  // namespace

std::optional<bool> regexIsMatched(std::string_view pattern, std::string_view text,
                                   RegexFlags flags) {
  Search search(pattern, text, flags);
  if (!search.valid()) return std::nullopt;
  // A search that ICU gives up on answers no value, not false.
  return search.findFirst();
}

std::optional<std::vector<std::optional<std::string>>> regexCaptureGroups(
    std::string_view pattern, std::string_view text, const std::vector<std::int64_t>& groups,
    RegexFlags flags) {
  Search search(pattern, text, flags);
  if (!search.valid()) return std::nullopt;
  std::vector<std::optional<std::string>> result(groups.size());
  auto found = search.findFirst();
  if (!found) return std::nullopt;
  if (!*found) return result;
  const int32_t count = search.groupCount();
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // Compared in 64 bits before the narrowing: 4294967297 would otherwise turn into group 1.
    if (groups[i] < 0 || groups[i] > count) continue;
    auto [start, end] = search.groupRange(static_cast<int32_t>(groups[i]));
    if (start >= 0) result[i] = search.slice(start, end);
  }
  return result;
}

std::optional<std::string> regexCaptureGroup(std::string_view pattern, std::string_view text,
                                             int group, RegexFlags flags) {
  auto groups = regexCaptureGroups(pattern, text, {group}, flags);
  if (!groups) return std::nullopt;
  // One number in gives one place out, so front() exists. A rejected pattern and a group without a
  // text end up as the same no value.
  return std::move(groups->front());
}

std::optional<std::string> regexReplaceAll(std::string_view pattern, std::string_view text,
                                           std::string_view replacementTemplate, RegexFlags flags) {
  Search search(pattern, text, flags);
  if (!search.valid()) return std::nullopt;
  const std::u16string replacement = utf16FromUtf8(replacementTemplate);
  // A first guess at the size: a text of 10 units and a template of 3 give 29. If the result needs
  // 40, ICU reports that length, and the second attempt runs the whole replacement again with 41,
  // one more for the terminator.
  std::u16string out(search.text().size() + replacement.size() + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uregex_replaceAll(search.handle(), replacement.data(),
                                       static_cast<int32_t>(replacement.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && length > 0) {
      out.assign(static_cast<std::size_t>(length) + 1, u'\0');
      continue;
    }
    // A string that exactly fills the buffer is reported as not terminated: still good.
    if (U_FAILURE(status) || length < 0) return std::nullopt;
    // Cuts off the unused rest of the buffer, which would otherwise reach the answer as zero
    // characters.
    out.resize(static_cast<std::size_t>(length));
    return utf8FromUtf16(out);
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> regexSplit(std::string_view pattern, std::string_view text,
                                                   RegexFlags flags) {
  Search search(pattern, text, flags);
  if (!search.valid()) return std::nullopt;
  std::vector<std::string> pieces;
  int32_t pieceStart = 0;
  // Each match closes the piece before it: ",a,,b," split at "," gives "", "a", "" and "b" here
  // and leaves pieceStart at 6.
  bool ok = forEachMatch(search, [&](int32_t start, int32_t end) {
    pieces.push_back(search.slice(pieceStart, start));
    pieceStart = end;
  });
  if (!ok) return std::nullopt;
  // The rest after the last match, or the whole text when nothing matched. In the example above it
  // is empty and gets dropped; an empty text therefore gives an empty list.
  pieces.push_back(search.slice(pieceStart, static_cast<int32_t>(search.text().size())));
  while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  return pieces;
}

std::optional<std::vector<std::string>> regexAllMatches(std::string_view pattern,
                                                        std::string_view text, RegexFlags flags) {
  Search search(pattern, text, flags);
  if (!search.valid()) return std::nullopt;
  std::vector<std::string> matches;
  bool ok = forEachMatch(
      search, [&](int32_t start, int32_t end) { matches.push_back(search.slice(start, end)); });
  // A search stopped halfway gives no list, so a partial one is not taken for the whole.
  if (!ok) return std::nullopt;
  return matches;
}

}  // namespace tarvel
