#pragma once

#include <optional>
#include <string>

#include "platform/Geometry.h"
#include "platform/WebViews.h"
#include "values/ScriptValue.h"

namespace tarvel {

// What the export command's parameter asks for: a path alone, or a list of up to six
// items read as texts.
struct ExportRequest {
  std::string path = "~/Desktop/Vespine.pdf";
  std::string media = "screen";  // empty: keep the view's media type
  bool printBackgrounds = true;
  std::string windowName;  // empty: the key window, else any window
  std::int64_t widthLimit = 0;
  float heightRatio = 0;
  std::optional<platform::Rect> rect;  // item 5 in the text form of a rectangle
};

ExportRequest exportRequestFromList(const ScriptList& items);

// The file type of a path by its extension: "jpg", "png" and "tiff" (any case) are images,
// anything else is PDF.
platform::ExportFormat exportFormatForPath(const std::string& path);

// A rectangle in its text form "{{x, y}, {w, h}}": the first four numbers in the text, in
// that order; missing numbers are 0.
platform::Rect rectFromString(const std::string& text);

// The part of a page of this size that the request exports.
platform::Rect exportRect(const platform::Rect& document, const ExportRequest& request);

}  // namespace tarvel
