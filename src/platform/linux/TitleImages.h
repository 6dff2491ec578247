#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/MenuModel.h"

namespace tarvel::platform {

// Non-premultiplied RGBA pixels, top row first, no padding.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// The pixels of an image model at its display size (rounded, at least 1 x 1), scaled
// when the pixel size differs. Nothing for an image without pixels.
std::optional<RgbaImage> rgbaOfImage(const ImageModel& image);

// A status-item title drawn as an icon for tray hosts that show only icons. The text is
// drawn in one line at a font fitting `height` pixels on a canvas as wide as the text
// (variable length, a negative `length` other than square), as high (square), or
// `length` pixels (a fixed length; longer text is cut at the right). That canvas is then
// fitted into a `height` x `height` square, centred, since hosts scale icons to squares.
// Light text with a dark outline, readable on light and dark panels.
RgbaImage renderTitleImage(const std::string& title, double length, int height);

// An image fitted into a square of `size` pixels (aspect kept, centred).
RgbaImage fitIntoSquare(const RgbaImage& image, int size);

// ARGB32 in network byte order (A, R, G, B per pixel), as tray icon pixmaps carry it.
std::vector<std::uint8_t> argbNetworkOrder(const RgbaImage& image);

// PNG file bytes of an image (empty when it cannot be encoded).
std::string pngBytes(const RgbaImage& image);

}  // namespace tarvel::platform
