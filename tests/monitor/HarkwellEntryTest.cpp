/*
 * Checks how a bus notification is written out, as readable text and as one JSON object per line,
 * and how the delegate drops repeats when told to. The formatting functions are static and tested
 * directly; the repeat test writes to a temporary file and counts its lines.
 */
#include <gtest/gtest.h>

#include "monitor/HarkwellAppDelegate.h"

namespace tarvel::monitor {
namespace {

platform::BusNotification notification(const char* name, std::optional<std::string> object,
                                       const char* userInfo) {
  platform::BusNotification n;
  n.name = name;
  n.object = std::move(object);
  // userInfo is GVariant text, which g_variant_new_parsed requires to be valid; a null pointer
  // leaves the field unset.
  if (userInfo) n.userInfo = platform::VariantRef(g_variant_new_parsed(userInfo));
  return n;
}

TEST(HarkwellEntry, TextOfAnEntryWithNullForWhatIsAbsent) {
  EXPECT_EQ(HarkwellAppDelegate::entryText(notification("com.example.bare", std::nullopt, nullptr)),
            "name: com.example.bare\nobject: (null)\nuserInfo: (null)\n\n--\n\n");
  EXPECT_EQ(HarkwellAppDelegate::entryText(
                notification("n", "obj", "{'PersistentID': <int64 1234>, 'k': <'v'>}")),
            "name: n\nobject: obj\nuserInfo: {'PersistentID': <int64 1234>, 'k': <'v'>}\n\n--\n\n");
}

TEST(HarkwellEntry, JsonLines) {
  EXPECT_EQ(HarkwellAppDelegate::jsonLine(notification("n", std::nullopt, nullptr)),
            "{\"name\":\"n\",\"object\":null,\"userInfo\":null}\n");
  // The variant wrappers disappear in JSON: <[1, 2]> becomes a plain array.
  EXPECT_EQ(HarkwellAppDelegate::jsonLine(notification("n", "o", "{'a': <[1, 2]>, 'b': <true>}")),
            "{\"name\":\"n\",\"object\":\"o\",\"userInfo\":{\"a\":[1,2],\"b\":true}}\n");
}

TEST(HarkwellEntry, RepeatsAreShownOnceUnlessTheDefaultSaysOtherwise) {
  for (bool dontPrint : {true, false}) {
    std::FILE* out = std::tmpfile();
    {
      HarkwellAppDelegate delegate(dontPrint, out);
      delegate.allDistributedNotifications(notification("n", "o", nullptr));
      delegate.allDistributedNotifications(notification("n", "o", nullptr));
      delegate.allDistributedNotifications(notification("n", "p", nullptr));
      // Name "no" without an object must not be mistaken for name "n" with object "o", as joining
      // the two would do.
      delegate.allDistributedNotifications(notification("no", std::nullopt, nullptr));
      delegate.flush();
    }
    std::rewind(out);
    int lines = 0;
    // Each notification takes one line here: four are sent, and one is a repeat.
    for (int c; (c = std::fgetc(out)) != EOF;) lines += c == '\n';
    std::fclose(out);
    EXPECT_EQ(lines, dontPrint ? 3 : 4);
  }
}

}  // namespace
}  // namespace tarvel::monitor
