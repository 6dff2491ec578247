/*
 * Keeps the item's properties in state_ and mirrors them into a GtkStatusIcon. Setters change the
 * state and, where the look may differ, call redraw, which hands the tray a new picture only if
 * the source or size changed. The mouse handlers either open the menu through popper_ or run the
 * click callbacks, and popper_ reports back when a menu opens or closes so that the alternate
 * image can be shown. createItem has to come before the setters, as they ignore calls made without
 * an icon.
 */
#include "platform/linux/XembedStatusBar.h"

#include <utility>

#include "platform/linux/DesktopGeometry.h"
#include "platform/linux/GdkScreens.h"
#include "platform/linux/TitleImages.h"

// GtkStatusIcon is deprecated, but it is GTK's one XEmbed tray client.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace tarvel::platform {

namespace {

// g_bytes_new copies the pixels and the pixbuf holds its own reference to that copy, so the image
// may go away afterwards. Rows are tightly packed, 4 bytes a pixel. The caller owns the pixbuf.
GdkPixbuf* pixbufOf(const RgbaImage& image) {
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                image.height, image.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

XembedStatusBar::XembedStatusBar() {
  popper_.setCallbacks({
      [this](MenuItemRef ref) {
        if (callbacks_.menuItemChosen) callbacks_.menuItemChosen(ref);
      },
      [this](std::int64_t id) {
        // The flag changes before redraw, which reads it to choose between the two images.
        highlighted_ = false;
        redraw();
        if (callbacks_.menuClosed) callbacks_.menuClosed(id);
      },
      [this] {
        highlighted_ = true;
        redraw();
      },
  });
}

XembedStatusBar::~XembedStatusBar() {
  // The queued idle function holds a bare pointer to this object and must not run after it is
  // gone.
  if (pendingClick_) g_source_remove(pendingClick_);
  // Both sets of callbacks are emptied before the popper closes, so that closing a menu cannot
  // call out of, or back into, an object being destroyed.
  callbacks_ = {};
  popper_.setCallbacks({});
  popper_.close();
  if (icon_) {
    g_signal_handlers_disconnect_by_data(icon_, this);
    g_object_unref(icon_);
  }
}

void XembedStatusBar::createItem(double length) {
  if (icon_) removeItem();
  // A new item starts from default state; title, images and menu of an earlier one do not carry
  // over.
  state_ = TrayItemState{};
  state_.length = length;
  icon_ = gtk_status_icon_new();
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(onPress), this);
  g_signal_connect(icon_, "button-release-event", G_CALLBACK(onRelease), this);
  g_signal_connect(icon_, "size-changed", G_CALLBACK(onSizeChanged), this);
  redraw();
  gtk_status_icon_set_visible(icon_, TRUE);
}

void XembedStatusBar::removeItem() {
  if (!icon_) return;
  if (pendingClick_) g_source_remove(pendingClick_);
  // Zero means that nothing is queued. A stale id would keep onPress from queuing an action and
  // would be removed a second time later.
  pendingClick_ = 0;
  drawn_.reset();
  popper_.close();
  g_signal_handlers_disconnect_by_data(icon_, this);
  gtk_status_icon_set_visible(icon_, FALSE);
  g_object_unref(icon_);
  icon_ = nullptr;
  state_ = TrayItemState{};
}

void XembedStatusBar::setLength(double length) {
  if (!icon_) return;
  state_.length = length;
  redraw();
}

void XembedStatusBar::setSendActionOn(std::uint64_t mask) {
  if (icon_) state_.sendActionOn = mask;
}

void XembedStatusBar::setTitle(const std::string& title) {
  if (!icon_) return;
  // Compared before the state changes, since afterwards the old title is lost.
  bool changed = state_.shownTitle() != title;
  state_.title = title;
  // A plain title replaces an earlier attributed one.
  state_.html.reset();
  if (changed) gtk_status_icon_set_title(icon_, title.c_str());
  redraw();
}

void XembedStatusBar::setAttributedTitle(const std::string& html,
                                         const std::optional<std::string>& baseURL,
                                         const std::string& plainText) {
  if (!icon_) return;
  bool changed = state_.shownTitle() != plainText;
  state_.html = html;
  state_.htmlBaseURL = baseURL;
  state_.htmlPlainText = plainText;
  if (changed) gtk_status_icon_set_title(icon_, plainText.c_str());
  redraw();
}

void XembedStatusBar::setToolTip(const std::string& toolTip) {
  if (!icon_ || state_.toolTip == toolTip) return;
  state_.toolTip = toolTip;
  // GTK takes null as no tooltip at all.
  gtk_status_icon_set_tooltip_text(icon_, toolTip.empty() ? nullptr : toolTip.c_str());
}

void XembedStatusBar::setImage(const std::optional<ImageModel>& image) {
  if (!icon_) return;
  state_.image = image;
  redraw();
}

void XembedStatusBar::setAlternateImage(const std::optional<ImageModel>& image) {
  if (!icon_) return;
  state_.alternateImage = image;
  redraw();
}

void XembedStatusBar::setMenu(std::shared_ptr<const MenuModel> menu) {
  if (icon_) state_.menu = std::move(menu);
}

void XembedStatusBar::popUpMenu(std::shared_ptr<const MenuModel> menu) {
  if (!icon_ || !menu) return;
  popUpBelowIcon(std::move(menu));
}

void XembedStatusBar::showContextMenu(std::shared_ptr<const MenuModel> menu, Point topLeft) {
  if (!menu) return;
  popper_.popUp(std::move(menu), globalFromTopLeft(topLeft, firstMonitorOrigin(nullptr)));
}

bool XembedStatusBar::isEmbedded() const {
  return icon_ && gtk_status_icon_is_embedded(icon_);
}

std::optional<GdkRectangle> XembedStatusBar::iconGeometry() const {
  GdkRectangle area{};
  if (!isEmbedded() || !gtk_status_icon_get_geometry(icon_, nullptr, &area, nullptr))
    return std::nullopt;
  return area;
}

void XembedStatusBar::popUpBelowIcon(std::shared_ptr<const MenuModel> menu) {
  if (std::optional<GdkRectangle> area = iconGeometry()) {
    // The menu's corner is the icon's lower left one: an icon at 1800,0 that is 24 high gives the
    // point 1800,24.
    popper_.popUp(std::move(menu), Point{double(area->x), double(area->y + area->height)},
                  area->height);
    return;
  }
  // Not in a tray (yet): at the pointer.
  gint x = 0, y = 0;
  gdk_device_get_position(
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())), nullptr, &x,
      &y);
  popper_.popUp(std::move(menu), Point{double(x), double(y)});
}

void XembedStatusBar::sendActions(int count) {
  // A callback may remove the item, so icon_ is tested before each round.
  for (int i = 0; i < count && icon_; ++i)
    if (callbacks_.clicked) callbacks_.clicked();
}

gboolean XembedStatusBar::onPress(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<XembedStatusBar*>(data);
  if (event->button == 3) {
    if (event->type == GDK_BUTTON_PRESS && self->callbacks_.rightMouseDown)
      self->callbacks_.rightMouseDown();
    return TRUE;
  }
  if (event->button != 1) return TRUE;
  // With a menu set, the left button does nothing but open it. The test for a plain press keeps
  // the extra GDK_2BUTTON_PRESS from opening it twice.
  if (self->state_.menu) {
    if (event->type == GDK_BUTTON_PRESS) self->popUpBelowIcon(self->state_.menu);
    return TRUE;
  }
  // A double click comes as press, release, press, GDK_2BUTTON_PRESS, release. The
  // second click sends only the double action: the action of a press waits until GDK
  // has queued what follows it (the double press comes right behind), and the release
  // after a double press sends nothing.
  if (event->type == GDK_2BUTTON_PRESS) {
    // Takes back the action that the second press queued. With a mask of both down and up, a
    // double click sends two actions for its first click, then the double action, and nothing
    // more.
    if (self->pendingClick_) g_source_remove(self->pendingClick_);
    self->pendingClick_ = 0;
    self->releaseEndsDoubleClick_ = true;
    if (self->callbacks_.doubleClicked) self->callbacks_.doubleClicked();
  } else if (event->type == GDK_BUTTON_PRESS) {
    self->releaseEndsDoubleClick_ = false;
    if ((self->state_.sendActionOn & mouseEventMask::kLeftMouseDown) && !self->pendingClick_)
      self->pendingClick_ = g_idle_add(
          [](gpointer data) {
            auto* bar = static_cast<XembedStatusBar*>(data);
            // Cleared before the action runs, because the callback may remove the item, and
            // removeItem would then try to remove the source that is running.
            bar->pendingClick_ = 0;
            bar->sendActions(1);
            return G_SOURCE_REMOVE;
          },
          self);
  }
  return TRUE;
}

gboolean XembedStatusBar::onRelease(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<XembedStatusBar*>(data);
  if (event->button != 1 || self->state_.menu) return TRUE;
  // The exchange also resets the flag, so one double press swallows one release.
  if (std::exchange(self->releaseEndsDoubleClick_, false)) return TRUE;
  std::uint64_t mask = self->state_.sendActionOn;
  // A mask of 0 counts as an action on release.
  if (mask == 0 || (mask & mouseEventMask::kLeftMouseUp)) self->sendActions(1);
  return TRUE;
}

gboolean XembedStatusBar::onSizeChanged(GtkStatusIcon*, gint size, gpointer data) {
  auto* self = static_cast<XembedStatusBar*>(data);
  // Sizes of 0 or less are ignored, as the drawing functions get iconSize_ as the size to fill.
  if (size > 0 && size != self->iconSize_) {
    self->iconSize_ = size;
    self->redraw();
  }
  return TRUE;
}

void XembedStatusBar::redraw() {
  if (!icon_) return;
  // The alternate image needs both an open menu and an image that was set; otherwise the normal
  // one stays.
  const std::optional<ImageModel>& image =
      highlighted_ && state_.alternateImage ? state_.alternateImage : state_.image;
  // An unchanged icon is not drawn and sent to the tray again.
  TrayIconSource source{image, image ? std::string() : state_.shownTitle(), state_.length};
  // The size is part of the comparison because the same source must be drawn anew when the tray
  // changes its icon size.
  if (drawn_ && drawn_->first == source && drawn_->second == iconSize_) return;
  drawn_.emplace(source, iconSize_);
  ++iconUpdates_;
  RgbaImage drawn;
  // An image that yields no pixels falls through to the title, and an empty title to a transparent
  // square.
  std::optional<RgbaImage> pixels = image ? rgbaOfImage(*image) : std::nullopt;
  if (pixels)
    drawn = fitIntoSquare(*pixels, iconSize_);
  else if (!state_.shownTitle().empty())
    drawn = renderTitleImage(state_.shownTitle(), state_.length, iconSize_);
  else
    drawn = fitIntoSquare(RgbaImage{}, iconSize_);  // transparent: the tray keeps a place
  GdkPixbuf* pixbuf = pixbufOf(drawn);
  gtk_status_icon_set_from_pixbuf(icon_, pixbuf);
  // The status icon holds its own reference, so the one from pixbufOf is given up here.
  g_object_unref(pixbuf);
}

}  // namespace tarvel::platform

G_GNUC_END_IGNORE_DEPRECATIONS
