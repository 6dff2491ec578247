/*
 * Checks how an export request is read from a script list and turned into a page region and a file
 * format. exportRequestFromList reads items by position, exportRect applies the limit and ratio to
 * the page, and the text readers for rectangles and formats are tested directly.
 */
#include <gtest/gtest.h>

#include "webview/PageExport.h"

namespace tarvel {
namespace {

TEST(ExportRequest, ItemsTakeTheirDefaults) {
  ExportRequest none = exportRequestFromList({});
  EXPECT_EQ(none.path, "~/Desktop/Vespine.pdf");
  EXPECT_EQ(none.media, "screen");
  EXPECT_TRUE(none.printBackgrounds);
  EXPECT_EQ(none.windowName, "");

  // An empty third item turns backgrounds off, while a missing one leaves them on.
  ExportRequest all =
      exportRequestFromList({ScriptValue("/t/a.pdf"), ScriptValue("print"), ScriptValue(""),
                             ScriptValue("main"), ScriptValue(400), ScriptValue(0.5)});
  EXPECT_EQ(all.media, "print");
  EXPECT_FALSE(all.printBackgrounds);
  EXPECT_EQ(all.windowName, "main");
  EXPECT_EQ(all.widthLimit, 400);
  EXPECT_FLOAT_EQ(all.heightRatio, 0.5f);
  EXPECT_TRUE(
      exportRequestFromList({ScriptValue("p"), ScriptValue(""), ScriptValue("PrintBackgrounds")})
          .printBackgrounds);
  EXPECT_EQ(exportRequestFromList({ScriptValue(ScriptList{})}).path, "")
      << "an item of the wrong kind is the empty text";
}

TEST(ExportRequest, RegionsOfAPage) {
  const platform::Rect page{0, 0, 1000, 3000};
  // Pads the first four items so that limit and ratio land in the fifth and sixth places.
  auto region = [&](ScriptValue limit, ScriptValue ratio) {
    return exportRect(page,
                      exportRequestFromList({ScriptValue("p"), ScriptValue(""), ScriptValue(""),
                                             ScriptValue(""), limit, ratio}));
  };
  // Numbers may come as text: 400 wide, and 400 * 0.5 = 200 high.
  platform::Rect r = region(ScriptValue("400"), ScriptValue("0.5"));
  EXPECT_EQ(r.width, 400);
  EXPECT_EQ(r.height, 200);
  EXPECT_EQ(region(ScriptValue("2000"), ScriptValue("")).width, 1000);
  // 500 * 100 = 50000 is cut to the page height of 3000.
  EXPECT_EQ(region(ScriptValue("500"), ScriptValue("100")).height, 3000);
  // A rectangle replaces the width limit and the ratio is ignored, otherwise the height would be
  // 150.
  r = region(ScriptValue("{{0, 100}, {300, 300}}"), ScriptValue("0.5"));
  EXPECT_EQ(r.y, 100);
  EXPECT_EQ(r.width, 300);
  EXPECT_EQ(r.height, 300);
}

TEST(ExportRequest, RectanglesAndFormats) {
  platform::Rect r = rectFromString("{{-1.5, 2e1}, {30, 40}}");
  EXPECT_EQ(r.x, -1.5);
  EXPECT_EQ(r.y, 20);
  EXPECT_EQ(r.width, 30);
  EXPECT_EQ(r.height, 40);
  platform::Rect broken = rectFromString("{{a, b}");
  EXPECT_EQ(broken.width, 0);
  EXPECT_EQ(rectFromString("{{1,2},{3").width, 3);

  using F = platform::ExportFormat;
  // Extensions without a format of their own fall back to PDF; a dot in a folder name does not
  // count.
  const std::pair<const char*, F> cases[] = {
      {"a.png", F::Png}, {"a.JPG", F::Jpeg}, {"a.jpeg", F::Pdf}, {"a.tiff", F::Tiff},
      {"a.tif", F::Pdf}, {"a.pdf", F::Pdf},  {"a", F::Pdf},      {"a.png/x", F::Pdf}};
  for (const auto& [path, format] : cases) EXPECT_EQ(exportFormatForPath(path), format) << path;
}

}  // namespace
}  // namespace tarvel
