// The export command: a page of a window written as PDF or as an image.
#include "webview/PageExport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "commands/CommandParameters.h"
#include "commands/text/PathOperations.h"
#include "platform/Files.h"
#include "values/NumberReading.h"
#include "values/RecordHelpers.h"
#include "webview/WebViewWindows.h"

namespace tarvel {

namespace {

// An item read as text: texts as they are, numbers in their decimal form; other kinds
// count as the empty text.
std::string itemText(const ScriptValue& value) {
  if (value.isText()) return value.text();
  // A boolean reads as "1" or "0", not as a word.
  if (value.isInteger() || value.isBoolean()) return std::to_string(value.integerValue());
  if (value.isReal() && std::isfinite(value.realValue())) {
    char text[40];
    // Seventeen significant digits are enough to read back the same double, at the price of forms
    // such as "0.10000000000000001" for 0.1.
    std::snprintf(text, sizeof text, "%.17g", value.realValue());
    // Decimal point whatever the locale says.
    for (char* c = text; *c; ++c)
      if (*c == ',') *c = '.';
    return text;
  }
  return {};
}

}  // namespace

// Items count by position, and a short list leaves the remaining fields at their defaults. To give
// a later item, the earlier ones must be present, if only as empty texts.
ExportRequest exportRequestFromList(const ScriptList& items) {
  ExportRequest request;
  if (items.size() > 0) request.path = itemText(items[0]);
  if (items.size() > 1) request.media = itemText(items[1]);
  if (items.size() > 2)
    request.printBackgrounds = lowercaseText(itemText(items[2])) == "printbackgrounds";
  if (items.size() > 3) request.windowName = itemText(items[3]);
  if (items.size() > 4) {
    const std::string item = itemText(items[4]);
    // The fifth item has two forms: with a brace it is a whole rectangle, otherwise a width limit.
    if (item.find('{') != std::string::npos)
      request.rect = rectFromString(item);
    else
      request.widthLimit = integerFromText(item);
  }
  if (items.size() > 5) request.heightRatio = static_cast<float>(realFromText(itemText(items[5])));
  return request;
}

platform::ExportFormat exportFormatForPath(const std::string& path) {
  // Letter case does not matter, so "Page.JPG" gives a JPEG. An extension not listed here, or
  // none, gives a PDF.
  const std::string extension = lowercaseText(pathExtension(path));
  if (extension == "jpg") return platform::ExportFormat::Jpeg;
  if (extension == "png") return platform::ExportFormat::Png;
  if (extension == "tiff") return platform::ExportFormat::Tiff;
  return platform::ExportFormat::Pdf;
}

// Only the numbers count, in the order x, y, width, height; braces and commas are skipped. "{{10,
// 20}, {300, 400}}" gives 10, 20, 300, 400. Missing numbers stay 0, and those after the fourth are
// ignored.
platform::Rect rectFromString(const std::string& text) {
  double numbers[4] = {0, 0, 0, 0};
  int found = 0;
  const char* p = text.c_str();
  while (*p && found < 4) {
    if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+' || *p == '.') {
      double value = realFromText(p);
      // Skip the number's characters.
      const char* q = p;
      if (*q == '-' || *q == '+') ++q;
      bool digits = false;
      // A sign inside a number is taken only right after an exponent letter: "1e-3" is one number,
      // while "10-20" ends at the minus and a second number starts there.
      while (std::isdigit(static_cast<unsigned char>(*q)) || *q == '.' || *q == 'e' || *q == 'E' ||
             ((*q == '-' || *q == '+') && (q[-1] == 'e' || q[-1] == 'E'))) {
        digits = digits || std::isdigit(static_cast<unsigned char>(*q));
        ++q;
      }
      // A lone sign or dot is passed over without using up one of the four places.
      if (digits) numbers[found++] = value;
      p = q > p ? q : p + 1;
    } else {
      ++p;
    }
  }
  return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

platform::Rect exportRect(const platform::Rect& document, const ExportRequest& request) {
  // A given rectangle is used as it is, neither cut to the document nor affected by the other two
  // limits.
  if (request.rect) return *request.rect;
  platform::Rect r = document;
  // Width comes first because the height is worked out from the limited width. A 1000 by 5000
  // document with limit 600 and ratio 1.5 gives 600 by 900. Limits only shrink, and zero or
  // negative ones are ignored.
  if (request.widthLimit > 0) r.width = std::min(static_cast<double>(request.widthLimit), r.width);
  if (request.heightRatio > 0)
    r.height =
        std::min(static_cast<double>(static_cast<float>(r.width) * request.heightRatio), r.height);
  return r;
}

std::optional<ScriptValue> WebViewWindows::handleAppleEvent_savePdf(
    const std::optional<Descriptor>& direct) {
  static const char* kNotFound = "Error : WebView not found";
  const ExportRequest request = exportRequestFromList(listParameter(direct));
  if (!c_.webViews) return ScriptValue(kNotFound);
  std::optional<WebViewId> id;
  if (!request.windowName.empty()) {
    id = getWebViewWithURL(request.windowName);
  } else {
    // Without a name the key window is taken, and failing that the first in the list.
    for (const auto& window : windows_)
      if (c_.webViews->isKeyWindow(window.id)) id = window.id;
    if (!id && !windows_.empty()) id = windows_.front().id;
  }
  if (!id) return ScriptValue(kNotFound);
  // The page of a view that waits for a handler cannot be drawn until it runs again.
  if (isBusy(*id)) return ScriptValue("Error : WebView busy");
  // Without a parameter there is no path: nothing is written.
  if (!direct) return ScriptValue("");

  // Media style and backgrounds are set before the document is measured, since a media style can
  // change the layout and with it the size. Neither setting is put back afterwards.
  if (!request.media.empty()) c_.webViews->setMediaStyle(*id, request.media);
  c_.webViews->setPrintsBackgrounds(*id, request.printBackgrounds);
  // The size tests that follow are written as "not above zero" so that a NaN fails them as well.
  const platform::Rect r = exportRect(c_.webViews->documentRect(*id), request);
  // An empty (or absurd) region has nothing to draw.
  if (!(r.width > 0) || !(r.height > 0) || !std::isfinite(r.x) || !std::isfinite(r.y) ||
      !std::isfinite(r.width) || !std::isfinite(r.height))
    return ScriptValue("");
  const std::string path = stringByExpandingTildeInPath(request.path);
  if (path.empty()) return ScriptValue("");
  std::optional<std::string> bytes = c_.webViews->exportPage(*id, r, exportFormatForPath(path));
  // If the page yields no bytes, no file is touched; the reply is the empty text in both cases.
  if (bytes) platform::writeFileAtomically(path, *bytes);
  return ScriptValue("");
}

}  // namespace tarvel
