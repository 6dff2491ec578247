/*
 * Checks image loading from bytes, files and file URLs, then the scaling that fits an image within
 * width and height limits. Test images are generated in memory, so the expected sizes are known,
 * and are written to a temporary folder where a path is needed. Loading gives an image with a
 * display size, decoded pixels and the source text it was asked for, or nothing when the input is
 * unusable. The display size can exceed the pixel size, and the fitting tests set it without any
 * pixels.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "menus/ImageDecoder.h"
#include "menus/Images.h"
#include "menus/MenuTestSupport.h"
#include "menus/UrlReader.h"

namespace tarvel {
namespace {

using testing_support::encodedImage;
using testing_support::gifImage;
using testing_support::ScopedEnv;
using testing_support::svgImage;
using testing_support::TempDir;
using testing_support::writeFile;

struct FormatCase {
  const char* name;
  std::string bytes;
  double width;
  double height;
};

TEST(ImageDecoding, EachFormatDecodesAtItsOwnSize) {
  const FormatCase cases[] = {
      {"png", encodedImage(40, 20, "png"), 40, 20},
      {"jpeg", encodedImage(30, 12, "jpeg"), 30, 12},
      {"ico", encodedImage(16, 8, "ico"), 16, 8},
      {"svg", svgImage(40, 20), 40, 20},
      {"gif", gifImage(), 2, 1},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir / (std::string("image.") + c.name);
    writeFile(path, c.bytes);
    auto image = imageWithContentsOfFile(path);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    ASSERT_TRUE(image->pixels);
    EXPECT_EQ(image->pixels->width, static_cast<int>(c.width));
    // Four bytes per pixel: the 40 by 20 png needs 3200.
    EXPECT_EQ(image->pixels->rgba.size(), static_cast<std::size_t>(c.width * c.height * 4));
    EXPECT_EQ(image->source, path);
  }
}

TEST(ImageDecoding, PixelsAreStraightRgba) {
  auto image = decodeImage(encodedImage(2, 2, "png"), "x");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->pixels->rgba.size(), 16u);
  EXPECT_EQ(image->pixels->rgba[0], 0x33);
  EXPECT_EQ(image->pixels->rgba[1], 0x66);
  EXPECT_EQ(image->pixels->rgba[2], 0xcc);
  EXPECT_EQ(image->pixels->rgba[3], 0xff);
}

TEST(ImageDecoding, AbsurdDeclaredSizeKeepsDisplaySizeButBoundsThePixels) {
  // The size an SVG declares stays as the display size, while decoding stays within
  // kMaxDecodedSide; at full size this picture would take 20 billion bytes.
  auto image = decodeImage(svgImage(100000, 50000), "huge.svg");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 100000);
  EXPECT_EQ(image->height, 50000);
  EXPECT_LE(image->pixels->width, ImageDecoder::kMaxDecodedSide);
  EXPECT_LE(image->pixels->height, ImageDecoder::kMaxDecodedSide);

  TempDir dir;
  writeFile(dir / "huge.svg", svgImage(50000, 100000));
  auto fromFile = imageWithContentsOfFile(dir / "huge.svg");
  ASSERT_TRUE(fromFile);
  EXPECT_EQ(fromFile->width, 50000);
  EXPECT_EQ(fromFile->height, 100000);
  EXPECT_LE(fromFile->pixels->height, ImageDecoder::kMaxDecodedSide);
}

TEST(ImageLoading, SourcesThatAreNoImageGiveNone) {
  TempDir dir;
  writeFile(dir / "text.png", "this is not an image at all");
  writeFile(dir / "empty.png", "");
  // The first 60 bytes still contain the PNG signature and the size header, so the type is
  // recognisable but the pixel data is cut.
  writeFile(dir / "cut.png", encodedImage(40, 20, "png").substr(0, 60));
  writeFile(dir / "locked.png", encodedImage(4, 4, "png"));
  chmod((dir / "locked.png").c_str(), 0);
  // Opening a pipe without a writer normally blocks, so the loader has to return none without
  // waiting.
  mkfifo((dir / "fifo.png").c_str(), 0600);
  for (const std::string& path : {dir / "text.png", dir / "empty.png", dir / "cut.png", dir.path(),
                                  dir / "missing.png", std::string(), dir / "fifo.png"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(imageWithContentsOfFile(path).has_value());
    EXPECT_FALSE(imageWithPathOrURL(path).has_value());
  }
  // Root can read a file despite mode 0, so the check makes sense just for other users.
  if (geteuid() != 0) {
    EXPECT_FALSE(imageWithContentsOfFile(dir / "locked.png").has_value());
  }
}

TEST(ImageLoading, TildeAndFileUrlsAndPrefixes) {
  TempDir dir;
  ScopedEnv home("HOME", dir.path());
  writeFile(dir / "pics/a b.png", encodedImage(6, 3, "png"));

  auto fromHome = imageWithPathOrURL("~/pics/a b.png");
  ASSERT_TRUE(fromHome);
  EXPECT_EQ(fromHome->width, 6);
  EXPECT_EQ(fromHome->source, "~/pics/a b.png");

  // %20 stands for the space in the file name. An empty host or localhost means this machine;
  // another host or the incomplete escape %2 gives none.
  EXPECT_TRUE(imageWithPathOrURL("file://" + dir.path() + "/pics/a%20b.png"));
  EXPECT_TRUE(imageWithPathOrURL("file://localhost" + dir.path() + "/pics/a%20b.png"));
  EXPECT_TRUE(imageWithPathOrURL("file:" + dir.path() + "/pics/a%20b.png"));
  EXPECT_FALSE(imageWithPathOrURL("file://otherhost" + dir.path() + "/pics/a%20b.png"));
  EXPECT_FALSE(imageWithPathOrURL("file://" + dir.path() + "/pics/a%2"));
  // Upper-case prefixes are file paths, and no such file exists.
  EXPECT_FALSE(imageWithPathOrURL("FILE://" + dir.path() + "/pics/a%20b.png"));
  // "~" alone or "~user" is not expanded.
  EXPECT_EQ(expandTildeInPath("~"), "~");
  EXPECT_EQ(expandTildeInPath("~x/y"), "~x/y");
  EXPECT_EQ(expandTildeInPath("~/y"), dir.path() + "/y");
}

TEST(ImageLoading, FileUrlPaths) {
  // The query and fragment are cut off and %41 becomes A. A relative path, a missing path, an
  // encoded zero byte and a bad escape all give no path.
  EXPECT_EQ(pathFromFileUrl("file:///a/b%41?q=1#f"), std::optional<std::string>("/a/bA"));
  EXPECT_EQ(pathFromFileUrl("file:relative"), std::nullopt);
  EXPECT_EQ(pathFromFileUrl("file://host"), std::nullopt);
  EXPECT_EQ(pathFromFileUrl("file:///a%00b"), std::nullopt);
  EXPECT_EQ(pathFromFileUrl("file:///a%zzb"), std::nullopt);
}

// The limits are float while sizes are double, which is why the table writes 1e-30f where the
// expected width must equal the converted limit.
struct FitCase {
  double width, height;
  float maxWidth, maxHeight;
  double expectedWidth, expectedHeight;
};

TEST(ImageFitting, WidthFirstThenHeightUnrounded) {
  // Width is limited first: 64 by 32 with limits 16 and 4 becomes 16 by 8, then 8 by 4. A zero or
  // negative limit is ignored, and a small image is not enlarged.
  const FitCase cases[] = {
      {40, 20, 16, 22, 16, 8},
      {40, 20, 0, 10, 20, 10},
      {40, 20, 0, 0, 40, 20},
      {10, 10, 16, 22, 10, 10},
      {100, 300, 50, 22, 50.0 * 22 / 150, 22},
      {64, 32, 16, 4, 8, 4},
      {40, 20, -5, -1e30f, 40, 20},
      {40, 20, 1e30f, 1e30f, 40, 20},
      {40, 20, 1e-30f, 0, 1e-30f, 20 * 1e-30f / 40},
  };
  for (const auto& c : cases) {
    Image image;
    image.width = c.width;
    image.height = c.height;
    setSizeWithMaxWidth(image, c.maxWidth, c.maxHeight);
    EXPECT_DOUBLE_EQ(image.width, c.expectedWidth)
        << c.width << "x" << c.height << " to " << c.maxWidth;
    EXPECT_DOUBLE_EQ(image.height, c.expectedHeight)
        << c.width << "x" << c.height << " to " << c.maxWidth;
  }
  Image tall;
  tall.width = 100;
  tall.height = 300;
  setSizeWithMaxWidth(tall, 50, 22);
  EXPECT_NEAR(tall.width, 7.3333333, 1e-6);
}

}  // namespace
}  // namespace tarvel
