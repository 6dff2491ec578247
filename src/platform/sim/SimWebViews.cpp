/*
 * Stands in for web-view windows by keeping a record for each one and drawing no page. Host calls
 * look a window up by id and write to its record; driver calls play the page or the user and pass
 * the event on through the callbacks. An unknown id changes nothing and gives an empty or false
 * answer. Callbacks run at once and may destroy windows, so code that goes on after one looks the
 * window up again instead of keeping a pointer. Exports are real files with blank content.
 */
#include "platform/sim/SimWebViews.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace tarvel::platform {

namespace {

std::string asciiLower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, and a plain char may be negative
  // for bytes above 127, hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A one-page PDF of the given size in points, with nothing drawn.
std::string blankPdf(double width, double height) {
  char box[96];
  std::snprintf(box, sizeof box, "[0 0 %.2f %.2f]", width, height);
  // The order matters: an object's number is its place here plus one, and references such as "2 0
  // R" rely on it.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + box +
          " /Contents 4 0 R /Resources << >> >>",
      "<< /Length 0 >>\nstream\n\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The xref table needs the byte offset at which each object starts. The header line is 9 bytes
    // long, so object 1 is listed at 0000000009.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[24];
    // The PDF format fixes an entry at 20 bytes, so the space before the newline belongs to it.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A white image of the given size in the format's file form.
std::optional<std::string> blankImage(double width, double height, ExportFormat format) {
  // Rounding comes before the limits: a width of 0.4 becomes 0 and gives no image. 30000 by 30000
  // passes the limit on each side but fails the one on the area.
  const double w = std::round(width), h = std::round(height);
  // Beyond this an image would take gigabytes; the page cannot be drawn that large.
  if (w < 1 || h < 1 || w > 32767 || h > 32767 || w * h > 1e8) return std::nullopt;
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(w), static_cast<int>(h));
  if (!pixbuf) return std::nullopt;
  // A new pixbuf's memory is not initialised, so the white has to be written.
  gdk_pixbuf_fill(pixbuf, 0xffffffff);
  const char* type = format == ExportFormat::Png    ? "png"
                     : format == ExportFormat::Jpeg ? "jpeg"
                                                    : "tiff";
  gchar* buffer = nullptr;
  gsize size = 0;
  gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved) return std::nullopt;
  // The bytes are copied out because the buffer belongs to GLib and must be released with g_free.
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

}  // namespace

// The pointer goes into the vector, so it holds only until a window is created or destroyed, which
// a callback may do.
SimWebViews::Window* SimWebViews::find(WebViewId id) {
  for (auto& window : windows_)
    if (window.id == id) return &window;
  return nullptr;
}

const SimWebViews::Window* SimWebViews::window(WebViewId id) const {
  for (const auto& window : windows_)
    if (window.id == id) return &window;
  return nullptr;
}

WebViewId SimWebViews::createWindow(const Rect& contentRect) {
  Window window;
  // Ids start at 1 and are not used again after a window is destroyed, which leaves 0 free to mean
  // "no window" in keyWindow_ and mainWindow_.
  window.id = nextId_++;
  window.frame = contentRect;
  windows_.push_back(std::move(window));
  return windows_.back().id;
}

void SimWebViews::destroyWindow(WebViewId id) {
  // Keeps the key and main ids from naming a window that no longer exists. No closing is reported
  // here; userClose() does that.
  resign(id);
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                [id](const Window& window) { return window.id == id; }),
                 windows_.end());
}

void SimWebViews::setStyleMask(WebViewId id, std::uint64_t mask) {
  if (Window* window = find(id)) window->styleMask = mask;
}

void SimWebViews::setLevel(WebViewId id, std::int64_t level) {
  if (Window* window = find(id)) window->level = level;
}

void SimWebViews::setFlag(WebViewId id, WindowFlag flag, bool on) {
  if (Window* window = find(id)) window->flags[flag] = on;
}

void SimWebViews::setAlphaValue(WebViewId id, float alpha) {
  if (Window* window = find(id)) window->alpha = alpha;
}

void SimWebViews::setDrawsBackground(WebViewId id, bool draws) {
  if (Window* window = find(id)) {
    window->drawsBackground = draws;
    // This is the same entry that setFlag() writes for Opaque, so the later of the two calls wins.
    window->flags[WindowFlag::Opaque] = draws;
  }
}

void SimWebViews::setPreference(WebViewId id, WebPreference preference, bool on) {
  if (Window* window = find(id)) window->preferences[preference] = on;
}

Rect SimWebViews::frame(WebViewId id) const {
  const Window* w = window(id);
  return w ? w->frame : Rect{};
}

double SimWebViews::contentHeight(WebViewId id) const {
  const Window* w = window(id);
  if (!w) return 0;
  // A titled window with a frame 300 high has 278 left for content.
  return w->frame.height - ((w->styleMask & 1) ? kTitleBarHeight : 0);
}

// Takes moves and resizes from the host and from the user alike. The frame is stored before either
// report, so a callback reads the new one, and a frame equal to the old one reports nothing.
void SimWebViews::changeFrame(Window& window, const Rect& frame) {
  // Copied because `window` may refer to a destroyed element once a callback has run.
  const WebViewId id = window.id;
  const bool moved = frame.x != window.frame.x || frame.y != window.frame.y;
  const bool resized = frame.width != window.frame.width || frame.height != window.frame.height;
  window.frame = frame;
  // The window may be gone after the first report.
  if (moved && callbacks_.windowDidMove) callbacks_.windowDidMove(id);
  if (resized && find(id) && callbacks_.windowDidResize) callbacks_.windowDidResize(id);
}

void SimWebViews::setFrame(WebViewId id, const Rect& frame) {
  if (Window* window = find(id)) changeFrame(*window, frame);
}

void SimWebViews::setTitle(WebViewId id, const std::string& title) {
  if (Window* window = find(id)) window->title = title;
}

void SimWebViews::setRepresentedFilename(WebViewId id, const std::string& path) {
  if (Window* window = find(id)) window->representedFilename = path;
}

void SimWebViews::setRepresentedURL(WebViewId id, const std::optional<std::string>& url) {
  if (Window* window = find(id)) window->representedURL = url;
}

void SimWebViews::loadURL(WebViewId id, const std::string& url) {
  // Only queued: the shown document changes when finishLoad() is called.
  if (Window* window = find(id)) window->loads.push_back({url, {}, {}});
}

void SimWebViews::loadHTML(WebViewId id, const std::string& html,
                           const std::optional<std::string>& baseURL) {
  if (Window* window = find(id)) window->loads.push_back({std::nullopt, html, baseURL});
}

void SimWebViews::resign(WebViewId id) {
  // Only a window that holds the role loses it, and no other window takes it over.
  if (keyWindow_ == id) keyWindow_ = 0;
  if (mainWindow_ == id) mainWindow_ = 0;
}

void SimWebViews::orderOut(WebViewId id) {
  if (Window* window = find(id)) {
    window->visible = false;
    resign(id);
  }
}

void SimWebViews::orderFront(WebViewId id) {
  if (Window* window = find(id)) window->visible = true;
}

void SimWebViews::makeKeyAndOrderFront(WebViewId id) {
  if (Window* window = find(id)) {
    window->visible = true;
    // Key and main are single ids, so the window that held them loses both without a report.
    keyWindow_ = id;
    mainWindow_ = id;
  }
}

std::optional<std::string> SimWebViews::evaluateJavaScript(WebViewId id,
                                                           const std::string& script) {
  Window* window = find(id);
  if (!window) return std::nullopt;
  // Nothing is run. The script is noted with the document shown at the time, and its result is
  // looked up by exact text. An empty string means no result was set, while no value means no such
  // window.
  window->javaScript.push_back({script, window->document});
  auto it = results_.find(script);
  return it == results_.end() ? std::string() : it->second;
}

bool SimWebViews::searchFor(WebViewId id, const std::string& text, FindOptions options) {
  Window* window = find(id);
  if (!window) return false;
  window->finds.push_back({text, options});
  // The attempt is recorded first. Without this check an empty text would match, since
  // std::string::find finds it at 0.
  if (text.empty()) return false;
  if (options.caseSensitive) return window->pageText.find(text) != std::string::npos;
  return asciiLower(window->pageText).find(asciiLower(text)) != std::string::npos;
}

void SimWebViews::setMediaStyle(WebViewId id, const std::string& media) {
  if (Window* window = find(id)) window->mediaStyle = media;
}

void SimWebViews::setPrintsBackgrounds(WebViewId id, bool prints) {
  if (Window* window = find(id)) window->printsBackgrounds = prints;
}

Rect SimWebViews::documentRect(WebViewId id) {
  const Window* w = window(id);
  if (!w) return {};
  if (w->documentSize) return {0, 0, w->documentSize->width, w->documentSize->height};
  // Until a size is set the document follows the window: a titled 800 by 600 frame gives 800 by
  // 578.
  return {0, 0, w->frame.width, contentHeight(id)};
}

std::optional<std::string> SimWebViews::exportPage(WebViewId id, const Rect& rect,
                                                   ExportFormat format) {
  // Written as !(x > 0) so that NaN is refused along with zero and negative sizes.
  if (!find(id) || !(rect.width > 0) || !(rect.height > 0)) return std::nullopt;
  if (format == ExportFormat::Pdf) {
    // Infinity passes the check above and would be printed into the page box. Images need no such
    // test, as their upper limits refuse it.
    if (!std::isfinite(rect.width) || !std::isfinite(rect.height)) return std::nullopt;
    return blankPdf(rect.width, rect.height);
  }
  return blankImage(rect.width, rect.height, format);
}

std::optional<std::string> SimWebViews::pageCall(WebViewId id, const std::string& name,
                                                 const std::string& valueJson) {
  if (!find(id)) return std::nullopt;
  // With no handler set, the page gets the JSON text "null". The handler may destroy the window,
  // yet the return is still reported under the same id.
  std::string answer = callbacks_.runHandler ? callbacks_.runHandler(id, name, valueJson) : "null";
  if (callbacks_.pageCallReturned) callbacks_.pageCallReturned(id);
  return answer;
}

std::optional<NavigationDecision> SimWebViews::navigate(WebViewId id, const std::string& url) {
  if (!find(id)) return std::nullopt;
  NavigationDecision decision =
      callbacks_.decideNavigation ? callbacks_.decideNavigation(id, url) : NavigationDecision::Load;
  if (decision == NavigationDecision::Load)
    if (Window* window = find(id)) window->loads.push_back({url, {}, {}});
  return decision;
}

std::optional<bool> SimWebViews::requestResource(WebViewId id, const std::string& url) {
  if (!find(id)) return std::nullopt;
  return callbacks_.sendResource ? callbacks_.sendResource(id, url) : true;
}

bool SimWebViews::finishLoad(WebViewId id) {
  Window* window = find(id);
  if (!window) return false;
  // Set before the callback, so scripts evaluated there are noted against the new document. After
  // three loads one finish gives 3, passing over the first two; with no loads it stays 0.
  window->document = static_cast<int>(window->loads.size());
  if (callbacks_.mainFrameLoaded) callbacks_.mainFrameLoaded(id);
  return true;
}

bool SimWebViews::setPageText(WebViewId id, const std::string& text) {
  Window* window = find(id);
  if (!window) return false;
  // Stays until it is set again; a new load does not clear it.
  window->pageText = text;
  return true;
}

bool SimWebViews::setDocumentSize(WebViewId id, Size size) {
  Window* window = find(id);
  if (!window) return false;
  window->documentSize = size;
  return true;
}

bool SimWebViews::userMove(WebViewId id, Point origin) {
  Window* window = find(id);
  if (!window) return false;
  // The size is passed back unchanged, so changeFrame() sees only a move; userResize() does the
  // same with the origin.
  changeFrame(*window, {origin.x, origin.y, window->frame.width, window->frame.height});
  return true;
}

bool SimWebViews::userResize(WebViewId id, Size size) {
  Window* window = find(id);
  if (!window) return false;
  changeFrame(*window, {window->frame.x, window->frame.y, size.width, size.height});
  return true;
}

bool SimWebViews::userClose(WebViewId id) {
  if (!find(id)) return false;
  // Called while the window is still visible and may still be key. If the callback destroys it,
  // orderOut() finds nothing and does nothing; otherwise the window is hidden but keeps its record
  // until destroyWindow().
  if (callbacks_.windowWillClose) callbacks_.windowWillClose(id);
  orderOut(id);
  return true;
}

}  // namespace tarvel::platform
