#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "menus/Images.h"

namespace tarvel {

// Decodes image bytes fed in pieces (PNG, JPEG, GIF, SVG, ICO and the other formats
// GdkPixbuf knows). The display size is the image's own; the decoded pixels are kept
// below kMaxDecodedSide on each side so that an absurd declared size cannot exhaust memory.
class ImageDecoder {
 public:
  static constexpr int kMaxDecodedSide = 2048;

  ImageDecoder();
  ~ImageDecoder();
  ImageDecoder(const ImageDecoder&) = delete;
  ImageDecoder& operator=(const ImageDecoder&) = delete;

  // False as soon as the bytes cannot be an image; later writes are ignored then.
  bool write(const void* bytes, std::size_t size);
  // Ends the input; the image, or none when the bytes were no complete image.
  std::optional<Image> finish(const std::string& source);

  // Called by the decoder when it knows the image's size.
  void sizePrepared(int width, int height);

 private:
  void* loader_ = nullptr;  // GdkPixbufLoader
  bool failed_ = false;
  bool closed_ = false;
  int declaredWidth_ = 0;
  int declaredHeight_ = 0;
};

// The whole of a byte string decoded at once.
std::optional<Image> decodeImage(const std::string& bytes, const std::string& source);

// A regular file decoded by the format's whole-file reader, which also rejects files that
// end too early; pixels bounded as above.
std::optional<Image> decodeImageFile(const std::string& path, const std::string& source);

}  // namespace tarvel
