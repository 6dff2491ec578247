/*
 * Checks plainTextFromHtml against a table of inputs: tags, comments, head and script content
 * vanish, breaks and paragraphs become newlines, blanks collapse, and unknown or unfinished
 * references stay as text.
 */
#include <gtest/gtest.h>

#include "menus/HtmlText.h"

namespace tarvel {
namespace {

TEST(HtmlText, PlainRendering) {
  // The bytes EF BF BD are U+FFFD, which replaces character 0 and numbers above 10FFFF. The
  // expected text with two no-break spaces is split in two because the b would otherwise be read
  // as part of the hex escape before it.
  const std::pair<const char*, const char*> cases[] = {
      {"<b>Bold</b> text", "Bold text"},
      {"a &amp; b &lt;c&gt; &quot;d&quot; &#65;&#x42;", "a & b <c> \"d\" AB"},
      {"one<br>two<br/>three", "one\ntwo\nthree"},
      {"<p>para 1</p><p>para 2</p>", "para 1\npara 2"},
      {"  lots \n\t of   space  ", "lots of space"},
      {"<head><title>T</title><style>b{}</style></head>body<script>x()</script>!", "body!"},
      {"a&nbsp;&nbsp;b",
       "a\xC2\xA0\xC2\xA0"
       "b"},
      {"&unknown; &amp", "&unknown; &amp"},
      {"&#0; &#x110000; &#99999999999;", "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
      {"<span style=\"color:red\">red</span><!-- note -->", "red"},
      {"unclosed <b", "unclosed"},
      {"", ""},
      // A reference reaches 33 characters from '&' to ';', and no further.
      {"&#000000000000000000000000000065;", "A"},
      {"&#0000000000000000000000000000065;", "&#0000000000000000000000000000065;"},
      {"&&&;&amp;&&", "&&&;&&&"},
  };
  for (const auto& [html, expected] : cases) EXPECT_EQ(plainTextFromHtml(html), expected) << html;
}

}  // namespace
}  // namespace tarvel
