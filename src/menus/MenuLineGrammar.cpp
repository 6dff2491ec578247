#include "menus/MenuLineGrammar.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <array>

namespace tarvel {

namespace {

struct Rule {
  MenuLineKind kind;
  const char* pattern;
  const char* literalPrefix;  // every line the pattern matches begins with this
};

const Rule kRules[MenuLineGrammar::kRuleCount] = {
    {MenuLineKind::ContextMenuPositionX, "^---contextMenuPositionX (.+)",
     "---contextMenuPositionX "},
    {MenuLineKind::ContextMenuPositionY, "^---contextMenuPositionY (.+)",
     "---contextMenuPositionY "},
    {MenuLineKind::ImageMaxWidth, "^---imageMaxWidth (.+)", "---imageMaxWidth "},
    {MenuLineKind::ImageMaxHeight, "^---imageMaxHeight (.+)", "---imageMaxHeight "},
    {MenuLineKind::FontSize, "^---fontSize (.+)", "---fontSize "},
    {MenuLineKind::BaseURL, "^---baseURL (.+)", "---baseURL "},
    {MenuLineKind::Submenu, "^---submenu", "---submenu"},
    {MenuLineKind::EndSubmenu, "^---end submenu", "---end submenu"},
    {MenuLineKind::Disable, "^---disable", "---disable"},
    {MenuLineKind::State, "^---state (.+)", "---state "},
    {MenuLineKind::Image, "^---(image|icon) (.+)", "---i"},
    {MenuLineKind::Tag, "^---tag (.+)", "---tag "},
    {MenuLineKind::SeparatorItem, "^---separatorItem", "---separatorItem"},
    {MenuLineKind::Html, "^---html ((?:.|\\n|\\r)+)", "---html "},
    {MenuLineKind::Title, "^---title ((?:.|\\n|\\r)+)", "---title "},
};

// The compiled patterns are shared; each grammar has its own matchers.
const std::array<std::unique_ptr<icu::RegexPattern>, MenuLineGrammar::kRuleCount>& patterns() {
  static const auto compiled = [] {
    std::array<std::unique_ptr<icu::RegexPattern>, MenuLineGrammar::kRuleCount> out;
    for (std::size_t i = 0; i < MenuLineGrammar::kRuleCount; ++i) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError parseError;
      out[i].reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(kRules[i].pattern), 0,
                                              parseError, status));
      if (U_FAILURE(status)) out[i].reset();
    }
    return out;
  }();
  return compiled;
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

std::string capture(icu::RegexMatcher& matcher, const std::string& line, int group) {
  UErrorCode status = U_ZERO_ERROR;
  int64_t start = matcher.start64(group, status);
  int64_t end = matcher.end64(group, status);
  if (U_FAILURE(status) || start < 0 || end < start || static_cast<std::size_t>(end) > line.size())
    return {};
  return line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

const icu::UnicodeString& emptyText() {
  static const icu::UnicodeString empty;
  return empty;
}

}  // namespace

struct MenuLineGrammar::Matchers {
  std::array<std::unique_ptr<icu::RegexMatcher>, kRuleCount> rules;
};

MenuLineGrammar::MenuLineGrammar() : matchers_(std::make_unique<Matchers>()) {
  const auto& compiled = patterns();
  for (std::size_t i = 0; i < kRuleCount; ++i) {
    if (!compiled[i]) continue;
    UErrorCode status = U_ZERO_ERROR;
    matchers_->rules[i].reset(compiled[i]->matcher(status));
    if (U_FAILURE(status)) matchers_->rules[i].reset();
  }
}

MenuLineGrammar::~MenuLineGrammar() = default;

MenuLine MenuLineGrammar::parse(const std::string& line) {
  MenuLine result;
  if (!startsWith(line, "---")) return result;
  UErrorCode status = U_ZERO_ERROR;
  // The matcher reads the UTF-8 bytes in place; native indexes are byte offsets.
  UText text = UTEXT_INITIALIZER;
  utext_openUTF8(&text, line.data(), static_cast<int64_t>(line.size()), &status);
  if (U_FAILURE(status)) return result;
  for (std::size_t i = 0; i < kRuleCount; ++i) {
    if (!matchers_->rules[i] || !startsWith(line, kRules[i].literalPrefix)) continue;
    icu::RegexMatcher& matcher = *matchers_->rules[i];
    status = U_ZERO_ERROR;
    matcher.reset(&text);
    bool matched = matcher.find(status) && U_SUCCESS(status);
    if (matched) {
      result.kind = kRules[i].kind;
      int groups = matcher.groupCount();
      if (groups >= 1) result.capture1 = capture(matcher, line, 1);
      if (groups >= 2) result.capture2 = capture(matcher, line, 2);
    }
    // Leave no matcher pointing at the text that is about to go away.
    matcher.reset(emptyText());
    if (matched) break;
  }
  utext_close(&text);
  return result;
}

}  // namespace tarvel
