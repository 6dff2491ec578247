/*
 * Describes the tray item's D-Bus interface and builds the values of its properties. sniProperty
 * picks a value by name from the inputs it is given; icon properties go on to iconPixmapOf or
 * pixmapOfImage, which render the picture once for each offered size. No value is kept between
 * calls, so a result reflects the state at the moment of asking. Results are new floating
 * references that the receiver has to take over.
 */
#include "platform/linux/SniProperties.h"

#include <cstring>
#include <functional>

#include "platform/linux/TitleImages.h"

namespace tarvel::platform {

// The types declared here must match the values sniProperty builds, since GDBus expects a property
// getter to return the declared type. The status bar takes the first interface of this node, so
// the item's interface has to stay first.
const char* const kStatusNotifierItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <property name="XAyatanaOrderingIndex" type="u" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="XAyatanaSecondaryActivate"><arg name="timestamp" type="u" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)xml";

namespace {

// The element type is given explicitly because an empty array has no element to derive it from.
GVariant* emptyPixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

GVariant* pixmapEntry(const RgbaImage& image) {
  std::vector<std::uint8_t> argb = argbNetworkOrder(image);
  // The bytes are copied into the variant, so the local vector may go away afterwards.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  // The @ in the format inserts the finished byte array as it is, and the tuple takes over its
  // floating reference.
  return g_variant_new("(ii@ay)", image.width, image.height, bytes);
}

// Calls draw once for each entry of kIconPixmapSizes, in that order, so the array has four entries
// with sizes 16, 22, 24 and 32 requested.
GVariant* pixmapsOf(const std::function<RgbaImage(int)>& draw) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (int size : kIconPixmapSizes) g_variant_builder_add_value(&builder, pixmapEntry(draw(size)));
  return g_variant_builder_end(&builder);
}

}  // namespace

GVariant* pixmapOfImage(const std::optional<ImageModel>& model) {
  if (!model) return emptyPixmaps();
  std::optional<RgbaImage> image = rgbaOfImage(*model);
  // An image that gives no pixels is sent like a missing one, as an empty array.
  if (!image) return emptyPixmaps();
  return pixmapsOf([&](int size) { return fitIntoSquare(*image, size); });
}

GVariant* iconPixmapOf(const TrayItemState& state) {
  // An image takes precedence over the title even if it yields no pixels; the title is then not
  // drawn instead.
  if (state.image) return pixmapOfImage(state.image);
  const std::string& title = state.shownTitle();
  if (title.empty()) return emptyPixmaps();
  return pixmapsOf([&](int size) { return renderTitleImage(title, state.length, size); });
}

GVariant* sniProperty(const char* name, const SniPropertyInputs& in) {
  auto is = [name](const char* candidate) { return std::strcmp(name, candidate) == 0; };
  const TrayItemState& state = in.state;
  if (is("Category")) return g_variant_new_string("ApplicationStatus");
  if (is("Id") || is("Title")) return g_variant_new_string(in.applicationName.c_str());
  // Highlighting alone does not change the status; an alternate image is needed too.
  // SniStatusBar::current applies the same rule to decide when to signal, so the two must be
  // changed together.
  if (is("Status"))
    return g_variant_new_string(in.highlighted && state.alternateImage ? "NeedsAttention"
                                                                       : "Active");
  if (is("WindowId")) return g_variant_new_int32(0);
  if (is("IconName") || is("IconThemePath") || is("OverlayIconName") || is("AttentionIconName") ||
      is("AttentionMovieName"))
    return g_variant_new_string("");
  if (is("IconPixmap")) return iconPixmapOf(state);
  if (is("OverlayIconPixmap")) return emptyPixmaps();
  if (is("AttentionIconPixmap")) return pixmapOfImage(state.alternateImage);
  // The fields are icon name, icon pixmaps, title and body text. The tool tip goes out as the
  // title, and the body stays empty.
  if (is("ToolTip"))
    return g_variant_new("(s@a(iiay)ss)", "", emptyPixmaps(), state.toolTip.c_str(), "");
  // This depends on a real menu, while "Menu" depends on the path passed in, so a path can be
  // advertised while this is still false.
  if (is("ItemIsMenu")) return g_variant_new_boolean(state.menu != nullptr);
  if (is("Menu")) return in.menuPath ? g_variant_new_object_path(in.menuPath) : nullptr;
  // The guide tells hosts how much width to reserve; sending the label itself reserves just what
  // the present text needs.
  if (is("XAyatanaLabel") || is("XAyatanaLabelGuide"))
    return g_variant_new_string(state.shownTitle().c_str());
  if (is("XAyatanaOrderingIndex")) return g_variant_new_uint32(0);
  return nullptr;
}

}  // namespace tarvel::platform
