#pragma once

#include <glib.h>

#include <string>

#include "platform/linux/TrayItemState.h"

namespace tarvel::platform {

// The StatusNotifierItem interface as this item offers it, with the Ayatana label
// extension that label-showing hosts read.
extern const char* const kStatusNotifierItemXml;

// Icon sizes sent in pixmaps, the heights panels draw tray icons at; hosts pick the
// nearest and scale it.
inline constexpr int kIconPixmapSizes[] = {16, 22, 24, 32};

struct SniPropertyInputs {
  const std::string& applicationName;
  const TrayItemState& state;
  bool highlighted;      // a menu of the item is open
  const char* menuPath;  // null: the item advertises no menu
};

// A property's value (a floating reference), or null for an unknown name and for "Menu"
// without a menu path.
GVariant* sniProperty(const char* name, const SniPropertyInputs& inputs);

// The icon as a(iiay): the image when there is one, else the drawn title, else no
// pixmap at all.
GVariant* iconPixmapOf(const TrayItemState& state);
// An image as a(iiay), fitted into squares of the pixmap sizes; empty for none.
GVariant* pixmapOfImage(const std::optional<ImageModel>& image);

}  // namespace tarvel::platform
