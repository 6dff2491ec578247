#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvel {

// Decoded pixels: rows of non-premultiplied RGBA bytes, top row first, no padding.
struct ImagePixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// An image as menus and the menu-bar item show it: a display size in points (which
// scaling changes without touching the pixels), the text it was loaded from, and its
// pixels, shared between copies.
struct Image {
  double width = 0;
  double height = 0;
  std::string source;
  std::shared_ptr<const ImagePixels> pixels;
};

// "~/" at the start becomes the user's home directory; anything else is kept.
std::string expandTildeInPath(const std::string& source);

// Reads an image from a source that begins with "http:", "https:" or "file:" as a URL,
// from a file path otherwise, "~/" expanded first. None on any failure.
std::optional<Image> imageWithPathOrURL(const std::string& source);

// The image at a URL (http, https or file); none when it cannot be read or decoded.
std::optional<Image> imageWithURL(const std::string& url);
// The image in a file; none for a missing, unreadable or non-image file or a directory.
std::optional<Image> imageWithContentsOfFile(const std::string& path);

// The icon of the named application: its desktop entry's icon, looked up in the icon
// theme. None when no application answers to the name or it has no icon file.
std::optional<Image> iconImageWithPath(const std::string& name);

// Shrinks the display size to at most maxWidth by maxHeight, keeping the aspect ratio:
// the width limit first, then the height limit on the result; unrounded. A limit of 0
// or less is no limit, and an image is never enlarged.
void setSizeWithMaxWidth(Image& image, float maxWidth, float maxHeight);
// The same fit with limits of double precision (menu lines give 32-bit integer limits).
void fitImageSize(Image& image, double maxWidth, double maxHeight);

}  // namespace tarvel
