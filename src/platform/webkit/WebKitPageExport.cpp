// Evaluating page script and exporting pages: the print operation to a temporary PDF,
// redrawn by poppler onto one page of the chosen region, or a snapshot for images.
#include <cairo-pdf.h>
#include <gdk/gdk.h>
#include <glib/gstdio.h>
#include <poppler.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "platform/webkit/MainContextWait.h"
#include "platform/webkit/WebKitView.h"

namespace tarvel::platform {

namespace {

// State shared by a wait and the callback that ends it; whichever finishes last frees it.
template <typename Result>
struct Pending {
  // One reference belongs to the function that waits and one to the callback, so after a timeout
  // the callback can still write here. The count is plain, so both must run on the thread of the
  // main context.
  int references = 2;
  bool done = false;
  Result result{};
  void release() {
    if (--references == 0) delete this;
  }
};

// Turns the script's completion value into text: the number 42 gives "42" and true gives "true",
// while null, undefined, objects and errors give the empty text. An empty optional is therefore
// left to mean that no answer came in time.
void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending<std::optional<std::string>>*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) {
    // A script that fails gives the empty text.
    pending->result = std::string();
    g_error_free(error);
  } else if (value) {
    if (jsc_value_is_string(value) || jsc_value_is_number(value) || jsc_value_is_boolean(value)) {
      gchar* text = jsc_value_to_string(value);
      pending->result = std::string(text ? text : "");
      g_free(text);
    } else {
      pending->result = std::string();
    }
    g_object_unref(value);
  } else {
    pending->result = std::string();
  }
  pending->done = true;
  pending->release();
}

// Collects cairo's output piece by piece in the string passed as the closure, which has to outlive
// the surface or the write call that uses it.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Removes the page breaks of the document while it is printed.
constexpr const char* kNoPageBreaks =
    "* { break-before: auto !important; break-after: auto !important;"
    " break-inside: auto !important; page-break-before: auto !important;"
    " page-break-after: auto !important; page-break-inside: auto !important; }";

// Returns the URI of a temporary PDF that the caller must read and remove; if printing fails or
// takes over 30 seconds, the file is removed here.
std::optional<std::string> printedPdf(const CallbackHold& hold, WebKitWebView* view,
                                      const Rect& page) {
  gchar* path = nullptr;
  int fd = g_file_open_tmp("tarvel-print-XXXXXX.pdf", &path, nullptr);
  if (fd < 0) return std::nullopt;
  close(fd);
  gchar* uri = g_filename_to_uri(path, nullptr, nullptr);

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  WebKitUserStyleSheet* breaks =
      webkit_user_style_sheet_new(kNoPageBreaks, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  // The sheet acts on the live page, not just on the printed copy, so it has to come off again
  // once printing has ended.
  webkit_user_content_manager_add_style_sheet(content, breaks);

  GtkPrintSettings* settings = gtk_print_settings_new();
  // The printer's name is translated: the English one is not found in another locale.
  gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  // WebKit prints 1.25 CSS pixels per point; at 125 % a pixel is a point, so that paper of
  // the page's own size holds it whole and the printed page is the page.
  gtk_print_settings_set_scale(settings, 125);
  // The page holds the whole document; WebKit still counts pages at the unscaled size and
  // adds blank ones after it. Only the first is printed (it is the one drawn from).
  GtkPageRange first{0, 0};
  gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_RANGES);
  gtk_print_settings_set_page_ranges(settings, &first, 1);
  GtkPaperSize* paper =
      gtk_paper_size_new_custom("tarvel-page", "Page", page.width, page.height, GTK_UNIT_POINTS);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  // With margins, the printable area would be smaller than the paper and the page would no longer
  // fit on one sheet.
  for (auto margin : {&gtk_page_setup_set_top_margin, &gtk_page_setup_set_bottom_margin,
                      &gtk_page_setup_set_left_margin, &gtk_page_setup_set_right_margin})
    margin(setup, 0, GTK_UNIT_POINTS);

  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  webkit_print_operation_set_print_settings(operation, settings);
  webkit_print_operation_set_page_setup(operation, setup);
  auto* pending = new Pending<bool>();
  auto finished = +[](WebKitPrintOperation*, gpointer data) {
    auto* p = static_cast<Pending<bool>*>(data);
    // WebKit emits "finished" after "failed" as well; the failure already recorded must stay.
    if (p->done) return;
    p->done = true;
    p->result = true;
  };
  auto failed = +[](WebKitPrintOperation*, GError*, gpointer data) {
    auto* p = static_cast<Pending<bool>*>(data);
    p->done = true;
    p->result = false;
  };
  gulong finishedId = g_signal_connect(operation, "finished", G_CALLBACK(finished), pending);
  gulong failedId = g_signal_connect(operation, "failed", G_CALLBACK(failed), pending);
  // Returns before the file is written; one of the two signals ends the wait.
  webkit_print_operation_print(operation);
  waitOnMainContext(
      hold, [pending] { return pending->done; }, 30);
  const bool printed = pending->done && pending->result;
  g_signal_handler_disconnect(operation, finishedId);
  g_signal_handler_disconnect(operation, failedId);
  // With both handlers disconnected no callback will give back its reference, so the count is set
  // to the one held here and the release frees the state, after a timeout too.
  pending->references = 1;
  pending->release();

  webkit_user_content_manager_remove_style_sheet(content, breaks);
  webkit_user_style_sheet_unref(breaks);
  g_object_unref(operation);
  g_object_unref(setup);
  gtk_paper_size_free(paper);
  g_object_unref(settings);

  std::optional<std::string> result;
  if (printed) result = std::string(uri);
  g_free(uri);
  if (!printed) g_unlink(path);
  g_free(path);
  return result;
}

// Whether the printed document already is one page of R (R is the whole page): then the
// printed file is kept as it is, since drawing it again would only cost (most of an
// export's time).
bool isOnePageOf(PopplerDocument* document, const Rect& rect) {
  // Half a point of difference is let through: for a region of 800 by 600, a printed page of 800.4
  // by 600 is kept and one of 801 by 600 is drawn again.
  if (rect.x != 0 || rect.y != 0 || poppler_document_get_n_pages(document) != 1) return false;
  PopplerPage* page = poppler_document_get_page(document, 0);
  if (!page) return false;
  double width = 0, height = 0;
  poppler_page_get_size(page, &width, &height);
  g_object_unref(page);
  return std::fabs(width - rect.width) <= 0.5 && std::fabs(height - rect.height) <= 0.5;
}

// One page of R from the printed PDF, its text kept. The printed file is read once and
// removed; the document is read from those bytes.
std::optional<std::string> redrawnPdf(const std::string& uri, const Rect& rect) {
  gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  if (!path) return std::nullopt;
  gchar* contents = nullptr;
  gsize length = 0;
  const bool read = g_file_get_contents(path, &contents, &length, nullptr);
  g_unlink(path);
  g_free(path);
  if (!read) return std::nullopt;
  // The bytes take over the buffer, so it is freed with their last reference and not by g_free
  // here.
  GBytes* printed = g_bytes_new_take(contents, length);
  PopplerDocument* document = poppler_document_new_from_bytes(printed, nullptr, nullptr);
  if (!document) {
    g_bytes_unref(printed);
    return std::nullopt;
  }
  if (isOnePageOf(document, rect)) {
    g_object_unref(document);
    std::string kept(static_cast<const char*>(g_bytes_get_data(printed, nullptr)),
                     g_bytes_get_size(printed));
    g_bytes_unref(printed);
    return kept;
  }
  std::optional<std::string> result;
  if (PopplerPage* page = poppler_document_get_page(document, 0)) {
    std::string bytes;
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(appendBytes, &bytes, rect.width, rect.height);
    cairo_t* cr = cairo_create(surface);
    // Moves the region's top left corner to the origin; the surface's size cuts off the rest. For
    // a region at 100, 200 of 300 by 400, page point 100, 200 lands on 0, 0 and point 400, 600 on
    // the far corner.
    cairo_translate(cr, -rect.x, -rect.y);
    poppler_page_render_for_printing(page, cr);
    cairo_show_page(cr);
    cairo_destroy(cr);
    // Finishing writes the end of the PDF into the string, so the status is checked and the bytes
    // are taken only afterwards.
    cairo_surface_finish(surface);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) result = std::move(bytes);
    cairo_surface_destroy(surface);
    g_object_unref(page);
  }
  g_object_unref(document);
  g_bytes_unref(printed);
  return result;
}

// A failed snapshot leaves a null surface. If the waiting side has already given up, nobody else
// will take the surface, so it is destroyed here.
void snapshotTaken(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending<cairo_surface_t*>*>(data);
  pending->result = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  pending->done = true;
  if (pending->references == 1 && pending->result) cairo_surface_destroy(pending->result);
  pending->release();
}

std::optional<std::string> snapshotImage(const CallbackHold& hold, WebKitWebView* view,
                                         const Rect& rect, ExportFormat format) {
  const double w = std::round(rect.width), h = std::round(rect.height);
  // Each side must fit a cairo image surface, and the area is limited too: at four bytes a pixel,
  // 1e8 pixels are 400 MB. A region of 20000 by 10000 passes the first test and fails the second
  // with 2e8.
  if (w < 1 || h < 1 || w > 32767 || h > 32767 || w * h > 1e8) return std::nullopt;
  auto* pending = new Pending<cairo_surface_t*>();
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT,
                               WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, snapshotTaken, pending);
  waitOnMainContext(
      hold, [pending] { return pending->done; }, 30);
  // Read before the release, which may free the state. A snapshot that comes later is destroyed by
  // its callback.
  cairo_surface_t* snapshot = pending->done ? pending->result : nullptr;
  pending->release();
  if (!snapshot) return std::nullopt;

  cairo_surface_t* image =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
  cairo_t* cr = cairo_create(image);
  // White goes under the snapshot, so that transparent parts of the page, and parts of the region
  // beyond it, do not come out black in a format without alpha.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_surface(cr, snapshot, -rect.x, -rect.y);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(snapshot);

  std::optional<std::string> result;
  if (format == ExportFormat::Png) {
    std::string bytes;
    if (cairo_surface_write_to_png_stream(image, appendBytes, &bytes) == CAIRO_STATUS_SUCCESS)
      result = std::move(bytes);
  } else if (GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(image, 0, 0, static_cast<int>(w),
                                                             static_cast<int>(h))) {
    gchar* buffer = nullptr;
    gsize size = 0;
    // A format other than PNG and JPEG ends up as TIFF here.
    const char* type = format == ExportFormat::Jpeg ? "jpeg" : "tiff";
    if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr))
      result = std::string(buffer, size);
    g_free(buffer);
    g_object_unref(pixbuf);
  }
  cairo_surface_destroy(image);
  return result;
}

}  // namespace

// Starts the script and waits up to the given seconds, iterating the main context. Handlers of
// other events can run meanwhile, so the caller has to keep the view alive with a reference of its
// own.
std::optional<std::string> evaluateInView(const CallbackHold& hold, WebKitWebView* view,
                                          const std::string& script, double seconds) {
  auto* pending = new Pending<std::optional<std::string>>();
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, evaluated, pending);
  waitOnMainContext(
      hold, [pending] { return pending->done; }, seconds);
  std::optional<std::string> result = pending->done ? pending->result : std::nullopt;
  pending->release();
  return result;
}

std::string mediaRewriteScript(const std::string& media) {
  std::string quoted;
  // Only letters, digits and hyphens are kept, so the text cannot end the JavaScript string it is
  // placed in: a quote or bracket is dropped.
  for (char c : media)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') quoted += c;
  // A media list is split at its commas and one matching entry is enough: for the medium print,
  // "screen, print" becomes "all" and "not print" becomes "not all". The first text of each list
  // is kept on its owner, so that a second run for another medium starts from it and not from the
  // rewritten value. Reading the rules of a style sheet from another origin throws, hence the
  // catch.
  return R"JS((function (medium) {
  function applies(text) {
    if (!text) return true;
    return text.split(",").some(function (query) {
      var words = query.trim().toLowerCase().split(/\s+/);
      if (words[0] === "only") words.shift();
      if (words[0] === "not") return words[1] !== medium && words[1] !== "all";
      return words[0] === medium || words[0] === "all" || words[0] === "" || words[0][0] === "(";
    });
  }
  function rewrite(list, owner) {
    if (!list) return;
    if (owner.__tarvelMedia === undefined) owner.__tarvelMedia = list.mediaText;
    list.mediaText = applies(owner.__tarvelMedia) ? "all" : "not all";
  }
  function walk(rules) {
    for (var i = 0; rules && i < rules.length; ++i) {
      var rule = rules[i];
      if (rule.media && rule.cssRules) { rewrite(rule.media, rule); walk(rule.cssRules); }
      else if (rule.styleSheet) { walk(rule.styleSheet.cssRules); }
    }
  }
  for (var i = 0; i < document.styleSheets.length; ++i) {
    var sheet = document.styleSheets[i];
    if (sheet.media && sheet.media.mediaText) rewrite(sheet.media, sheet);
    try { walk(sheet.cssRules); } catch (e) {}
  }
  return "ok";
})(")JS" +
         quoted + R"JS(");)JS";
}

// Images come from a snapshot. For a PDF the document's size is asked first, then the page is
// printed and the region taken from it. A failed print ends the export, while a missing size only
// leaves the page at the region's own extent.
std::optional<std::string> exportViewPage(const CallbackHold& hold, WebKitWebView* view,
                                          const Rect& rect, ExportFormat format) {
  if (format != ExportFormat::Pdf) return snapshotImage(hold, view, rect, format);
  // The whole page is printed; the region is cut from it when it is drawn again.
  auto size = evaluateInView(hold, view,
                             "var e = document.documentElement, b = document.body;"
                             "Math.max(e.scrollWidth, b ? b.scrollWidth : 0) + ' ' + "
                             "Math.max(e.scrollHeight, b ? b.scrollHeight : 0)",
                             10);
  // The page must at least reach the region's far corner. For a region at 100, 200 of 300 by 400
  // and the size text "1024 500", it grows from 400 by 600 to 1024 by 600.
  Rect page{0, 0, rect.x + rect.width, rect.y + rect.height};
  double width = 0, height = 0;
  if (size && std::sscanf(size->c_str(), "%lf %lf", &width, &height) == 2) {
    page.width = std::max(page.width, width);
    page.height = std::max(page.height, height);
  }
  // Written as a negation so that NaN, for which these comparisons are false, is refused as well.
  if (!(page.width >= 1 && page.height >= 1 && page.width < 1e6 && page.height < 1e7))
    return std::nullopt;
  std::optional<std::string> printed = printedPdf(hold, view, page);
  if (!printed) return std::nullopt;
  return redrawnPdf(*printed, rect);
}

}  // namespace tarvel::platform
