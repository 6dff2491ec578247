/*
 * Decodes images with GdkPixbuf into tightly packed RGBA, either from bytes fed in pieces or from
 * a whole file. For fed bytes the order is write as often as needed, then finish once; during this
 * the loader calls sizePrepared, which notes the declared size and asks for smaller pixels if that
 * is too large. Both ways end in rgbaPixels, which copies the pixels out, and imageOf, which pairs
 * them with the declared size. A reduced image therefore still displays at its original size.
 */
#include "menus/ImageDecoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

namespace tarvel {

namespace {

// The header holds the loader as a void pointer, so code that includes it needs no GdkPixbuf
// headers.
GdkPixbufLoader* asLoader(void* loader) {
  return static_cast<GdkPixbufLoader*>(loader);
}

void onSizePrepared(GdkPixbufLoader*, int width, int height, gpointer decoder) {
  static_cast<ImageDecoder*>(decoder)->sizePrepared(width, height);
}

// Copies the pixels, so the result does not depend on the pixbuf, which stays the caller's to
// release. Gives null for anything but 8-bit RGB with enough channels.
std::shared_ptr<const ImagePixels> rgbaPixels(GdkPixbuf* pixbuf) {
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
    return nullptr;
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (width <= 0 || height <= 0 || channels < (alpha ? 4 : 3)) return nullptr;
  const guint8* source = gdk_pixbuf_read_pixels(pixbuf);
  auto pixels = std::make_shared<ImagePixels>();
  pixels->width = width;
  pixels->height = height;
  // Widened before multiplying, so that the product is not computed in int.
  pixels->rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  std::uint8_t* out = pixels->rgba.data();
  for (int y = 0; y < height; ++y) {
    // Rows may be padded, so each one starts at a multiple of the stride and not at width *
    // channels.
    const guint8* row = source + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    for (int x = 0; x < width; ++x, out += 4) {
      const guint8* pixel = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
      out[0] = pixel[0];
      out[1] = pixel[1];
      out[2] = pixel[2];
      // Without an alpha channel there is no fourth byte to read; the pixel is opaque.
      out[3] = alpha ? pixel[3] : 255;
    }
  }
  return pixels;
}

// The image of decoded pixels, at the size the source declares when it declares one.
Image imageOf(std::shared_ptr<const ImagePixels> pixels, int declaredWidth, int declaredHeight,
              const std::string& source) {
  Image image;
  image.width = declaredWidth > 0 ? declaredWidth : pixels->width;
  image.height = declaredHeight > 0 ? declaredHeight : pixels->height;
  image.source = source;
  image.pixels = std::move(pixels);
  return image;
}

}  // namespace

ImageDecoder::ImageDecoder() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  loader_ = loader;
  // The loader keeps this raw pointer, so the decoder must stay at its address; the deleted copy
  // operations see to that.
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), this);
}

ImageDecoder::~ImageDecoder() {
  // GdkPixbuf wants a loader closed before its last reference goes. This covers a decoder dropped
  // without finish, as when decodeImage gives up after a failed write.
  if (!closed_) gdk_pixbuf_loader_close(asLoader(loader_), nullptr);
  g_object_unref(loader_);
}

// Runs inside the loader's size-prepared signal, the one moment at which
// gdk_pixbuf_loader_set_size takes effect. One factor for both sides keeps the proportions: 4096
// by 1024 gets min(0.5, 2) = 0.5 and is decoded at 2048 by 512.
void ImageDecoder::sizePrepared(int width, int height) {
  declaredWidth_ = width;
  declaredHeight_ = height;
  if (width <= kMaxDecodedSide && height <= kMaxDecodedSide) return;
  double factor = std::min(static_cast<double>(kMaxDecodedSide) / std::max(width, 1),
                           static_cast<double>(kMaxDecodedSide) / std::max(height, 1));
  // A very thin image would round down to 0 on its short side, so 1 is the least.
  int decodedWidth = std::max(1, static_cast<int>(width * factor));
  int decodedHeight = std::max(1, static_cast<int>(height * factor));
  gdk_pixbuf_loader_set_size(asLoader(loader_), decodedWidth, decodedHeight);
}

bool ImageDecoder::write(const void* bytes, std::size_t size) {
  if (failed_ || closed_) return false;
  // An empty piece is no error; if nothing else ever arrives, finish reports that there is no
  // image.
  if (size == 0) return true;
  GError* error = nullptr;
  if (!gdk_pixbuf_loader_write(asLoader(loader_), static_cast<const guchar*>(bytes), size,
                               &error)) {
    failed_ = true;
    if (error) g_error_free(error);
  }
  return !failed_;
}

std::optional<Image> ImageDecoder::finish(const std::string& source) {
  if (closed_) return std::nullopt;
  // Set before closing, so that neither the destructor nor a second finish closes the loader
  // again.
  closed_ = true;
  GError* error = nullptr;
  bool closedCleanly = gdk_pixbuf_loader_close(asLoader(loader_), &error);
  if (error) g_error_free(error);
  if (failed_ || !closedCleanly) return std::nullopt;
  // The loader owns this pixbuf, so it is not released here; the pixels are copied while the
  // loader still lives.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(asLoader(loader_));
  if (!pixbuf) return std::nullopt;
  auto pixels = rgbaPixels(pixbuf);
  if (!pixels) return std::nullopt;
  return imageOf(std::move(pixels), declaredWidth_, declaredHeight_, source);
}

std::optional<Image> decodeImage(const std::string& bytes, const std::string& source) {
  ImageDecoder decoder;
  if (!decoder.write(bytes.data(), bytes.size())) return std::nullopt;
  return decoder.finish(source);
}

std::optional<Image> decodeImageFile(const std::string& path, const std::string& source) {
  int declaredWidth = 0;
  int declaredHeight = 0;
  // Reads just enough of the file to learn its format and size, so the choice below is made before
  // any pixels are decoded.
  if (!gdk_pixbuf_get_file_info(path.c_str(), &declaredWidth, &declaredHeight)) return std::nullopt;
  constexpr int cap = ImageDecoder::kMaxDecodedSide;
  // The sized reader fits the image into the square with its proportions kept, which would also
  // enlarge small images; it is used only above the cap.
  GdkPixbuf* pixbuf = declaredWidth > cap || declaredHeight > cap
                          ? gdk_pixbuf_new_from_file_at_size(path.c_str(), cap, cap, nullptr)
                          : gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!pixbuf) return std::nullopt;
  auto pixels = rgbaPixels(pixbuf);
  // Unlike the loader's pixbuf, this one belongs to the caller. Releasing it before the null check
  // covers both outcomes.
  g_object_unref(pixbuf);
  if (!pixels) return std::nullopt;
  return imageOf(std::move(pixels), declaredWidth, declaredHeight, source);
}

}  // namespace tarvel
