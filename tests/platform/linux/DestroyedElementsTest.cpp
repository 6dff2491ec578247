/*
 * Checks that DestroyedElements reports an element's end as the first one only while it does not
 * remember it, telling elements apart by process and id.
 */
#include <gtest/gtest.h>

#include "platform/linux/DestroyedElements.h"

namespace tarvel::platform {
namespace {

TEST(DestroyedElements, AnEndIsToldOnceAndOnlyTheLatestAreKept) {
  DestroyedElements ends(2);
  AccessibilityElement window{42, ":1.5/org/a11y/atspi/accessible/7"};
  AccessibilityElement label{42, ":1.5/org/a11y/atspi/accessible/8"};
  AccessibilityElement otherProcess{43, ":1.5/org/a11y/atspi/accessible/7"};
  AccessibilityElement application{42, ""};
  EXPECT_TRUE(ends.firstEnd(window));
  EXPECT_FALSE(ends.firstEnd(window));
  EXPECT_TRUE(ends.firstEnd(otherProcess)) << "the same id in another process is another element";
  EXPECT_FALSE(ends.firstEnd(otherProcess));
  // Two kept: the window is forgotten once two later ends came.
  EXPECT_TRUE(ends.firstEnd(label));
  // The label pushed the window out of the two places, so its end counts as new again.
  EXPECT_TRUE(ends.firstEnd(window));
  EXPECT_TRUE(ends.firstEnd(application));
  EXPECT_FALSE(ends.firstEnd(application));
}

}  // namespace
}  // namespace tarvel::platform
