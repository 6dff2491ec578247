/*
 * Converts pixels between plain RGBA buffers, GdkPixbuf and Cairo surfaces to produce tray icons.
 * An image model is checked and scaled to its display size, while a title is drawn with Pango on a
 * Cairo canvas and then centred in a square. The buffers passed between the steps hold straight
 * alpha without row padding, so each conversion drops padding, and the Cairo one also undoes
 * premultiplication. The last two functions turn a finished buffer into tray byte order or a PNG.
 */
#include "platform/linux/TitleImages.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/StatusBar.h"

namespace tarvel::platform {

namespace {

// A pixbuf over (a copy of) the pixels; the pixbuf owns its copy.
GdkPixbuf* pixbufOf(const RgbaImage& image) {
  // The pixbuf reads width * 4 bytes for each of height rows, so rgba must hold at least that
  // many.
  auto* copy = static_cast<guchar*>(g_memdup2(image.rgba.data(), image.rgba.size()));
  return gdk_pixbuf_new_from_data(
      copy, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4,
      [](guchar* pixels, gpointer) { g_free(pixels); }, nullptr);
}

RgbaImage imageOfPixbuf(GdkPixbuf* pixbuf) {
  // Both branches yield a reference owned here, which is why the single unref at the end fits
  // either case.
  GdkPixbuf* withAlpha = gdk_pixbuf_get_has_alpha(pixbuf)
                             ? g_object_ref(pixbuf)
                             : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  RgbaImage image;
  image.width = gdk_pixbuf_get_width(withAlpha);
  image.height = gdk_pixbuf_get_height(withAlpha);
  // A pixbuf may pad its rows, so they are copied one by one, stepping by stride in the source and
  // by width * 4 in the result.
  int stride = gdk_pixbuf_get_rowstride(withAlpha);
  const guchar* pixels = gdk_pixbuf_read_pixels(withAlpha);
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y)
    std::copy_n(pixels + static_cast<std::size_t>(y) * stride, image.width * 4,
                image.rgba.begin() + static_cast<std::ptrdiff_t>(y) * image.width * 4);
  g_object_unref(withAlpha);
  return image;
}

RgbaImage imageOfSurface(cairo_surface_t* surface) {
  // Pending drawing has to reach the surface's memory before its bytes are read directly.
  cairo_surface_flush(surface);
  RgbaImage image;
  image.width = cairo_image_surface_get_width(surface);
  image.height = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < image.width; ++x) {
      // Cairo's ARGB32 is a native-endian word with premultiplied colour.
      std::uint32_t pixel = row[x];
      unsigned alpha = pixel >> 24;
      auto channel = [&](int shift) -> std::uint8_t {
        unsigned value = (pixel >> shift) & 0xff;
        // Divides the alpha back out, rounding to nearest: value 64 at alpha 128 gives (16320 +
        // 64) / 128 = 128. Alpha 0 holds no colour and must not be divided by.
        return alpha ? static_cast<std::uint8_t>(std::min(255u, (value * 255 + alpha / 2) / alpha))
                     : 0;
      };
      std::uint8_t* out = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
      out[0] = channel(16);
      out[1] = channel(8);
      out[2] = channel(0);
      out[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return image;
}

}  // namespace

std::optional<RgbaImage> rgbaOfImage(const ImageModel& model) {
  // The buffer may be larger than the dimensions need but not smaller; the resize below cuts the
  // surplus.
  if (!model.rgba || model.pixelWidth <= 0 || model.pixelHeight <= 0 ||
      model.rgba->size() < static_cast<std::size_t>(model.pixelWidth) * model.pixelHeight * 4)
    return std::nullopt;
  RgbaImage image{model.pixelWidth, model.pixelHeight, *model.rgba};
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  // A display size of zero or less falls back to the pixel size. A 44-pixel-wide image with
  // display width 22 is halved; one with display width 0 stays at 44.
  int width =
      std::max(1, static_cast<int>(std::lround(model.width > 0 ? model.width : model.pixelWidth)));
  int height = std::max(
      1, static_cast<int>(std::lround(model.height > 0 ? model.height : model.pixelHeight)));
  if (width == image.width && height == image.height) return image;
  GdkPixbuf* source = pixbufOf(image);
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, width, height, GDK_INTERP_BILINEAR);
  g_object_unref(source);
  if (!scaled) return std::nullopt;
  RgbaImage result = imageOfPixbuf(scaled);
  g_object_unref(scaled);
  return result;
}

RgbaImage renderTitleImage(const std::string& title, double length, int height) {
  height = std::max(1, height);
  // Measure the text at a font filling about three quarters of the height.
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  // The canvas width depends on the text, so a 1 x 1 surface supplies the context for measuring it
  // first.
  cairo_t* probeContext = cairo_create(probe);
  PangoLayout* layout = pango_cairo_create_layout(probeContext);
  PangoFontDescription* font = pango_font_description_from_string("Sans Bold");
  // An absolute size is in pixels times PANGO_SCALE and so does not vary with the font resolution:
  // height 22 gives 15.84 pixels.
  pango_font_description_set_absolute_size(font, height * 0.72 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, title.c_str(), -1);
  int textWidth = 0, textHeight = 0;
  pango_layout_get_pixel_size(layout, &textWidth, &textHeight);

  // The 2 extra pixels leave one on each side for the outline.
  int canvasWidth = std::max(1, textWidth + 2);
  if (length == kSquareStatusItemLength)
    canvasWidth = height;
  else if (length >= 0)
    canvasWidth = std::max(1, static_cast<int>(std::lround(length)));

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, canvasWidth, height);
  cairo_t* cr = cairo_create(surface);
  // Text wider than a square or fixed canvas is shrunk to fit a square, cut at a fixed one.
  double scale = 1.0;
  if (length == kSquareStatusItemLength && textWidth + 2 > canvasWidth)
    scale = canvasWidth / double(textWidth + 2);
  // Centres the text but starts it no further left than pixel 1. On a fixed canvas of 30, text 50
  // wide would start at -10; starting at 1 instead keeps its beginning and cuts its end.
  double x = std::max(1.0, (canvasWidth - textWidth * scale) / 2);
  double y = (height - textHeight * scale) / 2;
  cairo_translate(cr, x, y);
  cairo_scale(cr, scale, scale);
  // The layout was made for the probe context, so it must be adapted to this one's transformation
  // before its path is taken.
  pango_cairo_update_layout(cr, layout);
  pango_cairo_layout_path(cr, layout);
  cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, 0.9);
  cairo_set_line_width(cr, std::max(1.0, height / 11.0));
  // The stroke straddles the glyph edge and the fill then covers its inner half, so the outline
  // must come first and keep the path. At height 22 the line is 2 wide and about 1 pixel stays
  // visible.
  cairo_stroke_preserve(cr);
  cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
  cairo_fill(cr);
  RgbaImage canvas = imageOfSurface(surface);

  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(layout);
  cairo_destroy(probeContext);
  cairo_surface_destroy(probe);
  return fitIntoSquare(canvas, height);
}

RgbaImage fitIntoSquare(const RgbaImage& image, int size) {
  size = std::max(1, size);
  // All zero bytes are transparent pixels, which remain around the fitted image and are the whole
  // result for an empty one.
  RgbaImage square{size, size,
                   std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4, 0)};
  if (image.width <= 0 || image.height <= 0) return square;
  // The tighter side decides, and small images are enlarged too. A 60 x 22 canvas in size 22 gets
  // scale 0.367, becoming 22 x 8 with 7 rows free above and below.
  double scale = std::min(1.0 * size / image.width, 1.0 * size / image.height);
  int width = std::max(1, static_cast<int>(std::lround(image.width * scale)));
  int height = std::max(1, static_cast<int>(std::lround(image.height * scale)));
  GdkPixbuf* source = pixbufOf(image);
  GdkPixbuf* target = pixbufOf(square);
  // The offsets are given twice, once for the area to write and once to shift the scaled source
  // onto it. The drawing lands in the pixbuf's own copy, so the result is read from target, not
  // from square.
  gdk_pixbuf_scale(source, target, (size - width) / 2, (size - height) / 2, width, height,
                   (size - width) / 2, (size - height) / 2, scale, scale, GDK_INTERP_BILINEAR);
  RgbaImage result = imageOfPixbuf(target);
  g_object_unref(source);
  g_object_unref(target);
  return result;
}

std::vector<std::uint8_t> argbNetworkOrder(const RgbaImage& image) {
  std::vector<std::uint8_t> argb(image.rgba.size());
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    argb[i] = image.rgba[i + 3];
    argb[i + 1] = image.rgba[i];
    argb[i + 2] = image.rgba[i + 1];
    argb[i + 3] = image.rgba[i + 2];
  }
  return argb;
}

std::string pngBytes(const RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0) return {};
  GdkPixbuf* pixbuf = pixbufOf(image);
  gchar* buffer = nullptr;
  gsize size = 0;
  std::string bytes;
  // When encoding fails, bytes stays empty and buffer null, which g_free accepts.
  if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr))
    bytes.assign(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

}  // namespace tarvel::platform
