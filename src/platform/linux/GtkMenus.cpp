/*
 * Builds GTK menus from menu models and runs the life of one pop-up. popUp closes what is open,
 * builds the menu and an anchor window, and tries to show the menu, with a timer repeating the
 * attempt if it stays hidden. A menu ends either through GTK's deactivate signal, which reports at
 * once and releases on idle, or through close, which releases directly. The reportedClosed_ flag
 * keeps these two ways from reporting the same menu twice, and release is the one place where
 * sources and widgets are given up.
 */
#include "platform/linux/GtkMenus.h"

#include "platform/linux/TitleImages.h"

namespace tarvel::platform {

namespace {

constexpr int kPopUpRetries = 20;  // at 25 ms: half a second
constexpr int kMenuImageSize = 16;

// One is allocated for each item that can be chosen; the signal connection owns it and deletes it
// when the handler goes away with the item.
struct ChoiceTarget {
  std::function<void(MenuItemRef)> chosen;
  MenuItemRef ref;
};

void onItemActivate(GtkMenuItem*, gpointer data) {
  auto* target = static_cast<ChoiceTarget*>(data);
  if (target->chosen) target->chosen(target->ref);
}

// Gives null when the model yields no pixels; the item then gets its label alone.
GtkWidget* imageWidget(const ImageModel& model) {
  std::optional<RgbaImage> image = rgbaOfImage(model);
  if (!image) return nullptr;
  // Only the height decides: an image 40 wide and 16 high stays as it is, one 32 high is fitted
  // into the 16-pixel square.
  RgbaImage fitted =
      image->height > kMenuImageSize ? fitIntoSquare(*image, kMenuImageSize) : *image;
  // g_bytes_new copies the pixels and the pixbuf holds its own reference to the bytes, so both the
  // local image and this reference may go.
  GBytes* bytes = g_bytes_new(fitted.rgba.data(), fitted.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, fitted.width,
                                                fitted.height, fitted.width * 4);
  g_bytes_unref(bytes);
  GtkWidget* widget = gtk_image_new_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  return widget;
}

GtkWidget* buildItem(const MenuModel& menu, std::size_t index,
                     const std::function<void(MenuItemRef)>& chosen) {
  const MenuItemModel& model = menu.items[index];
  if (model.isSeparator) return gtk_separator_menu_item_new();
  const std::string& title = model.html ? model.htmlPlainText : model.title;
  GtkWidget* item = nullptr;
  if (model.state == MenuItemCheck::Off) {
    item = gtk_menu_item_new();
  } else {
    item = gtk_check_menu_item_new();
    // Setting a check item active emits "activate" in GTK, so the state is set before the handler
    // below is connected; otherwise building the menu would report a choice.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), model.state == MenuItemCheck::On);
    gtk_check_menu_item_set_inconsistent(GTK_CHECK_MENU_ITEM(item),
                                         model.state == MenuItemCheck::Mixed);
  }
  GtkWidget* label = gtk_accel_label_new(title.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  GtkWidget* image = model.image ? imageWidget(*model.image) : nullptr;
  if (image) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_add(GTK_CONTAINER(box), image);
    gtk_box_pack_end(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
  } else {
    gtk_container_add(GTK_CONTAINER(item), label);
  }
  gtk_widget_set_sensitive(item, model.enabled);
  if (model.submenu) {
    // An item with a submenu gets no handler of its own. The items inside it report the submenu's
    // id with their index there, not the id of the outer menu.
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), buildGtkMenu(*model.submenu, chosen));
  } else {
    auto* target = new ChoiceTarget{chosen, MenuItemRef{menu.id, index}};
    g_signal_connect_data(
        item, "activate", G_CALLBACK(onItemActivate), target,
        [](gpointer data, GClosure*) { delete static_cast<ChoiceTarget*>(data); },
        GConnectFlags(0));
  }
  return item;
}

// A button press as the trigger of a pop-up that no input event started.
GdkEvent* syntheticTrigger(GdkWindow* window) {
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free drops a reference to the window, so the event is given one of its own.
  event->button.window = GDK_WINDOW(g_object_ref(window));
  event->button.send_event = TRUE;
  event->button.time = gtk_get_current_event_time();
  event->button.button = 1;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  gdk_event_set_device(event, gdk_seat_get_pointer(seat));
  return event;
}

}  // namespace

GtkWidget* buildGtkMenu(const MenuModel& model, const std::function<void(MenuItemRef)>& chosen) {
  GtkWidget* menu = gtk_menu_new();
  for (std::size_t i = 0; i < model.items.size(); ++i)
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), buildItem(model, i, chosen));
  gtk_widget_show_all(menu);
  return menu;
}

GtkMenuPopper::~GtkMenuPopper() {
  // Emptied first, so that nothing the teardown sets off calls back into the owner.
  callbacks_ = {};
  release();
}

void GtkMenuPopper::popUp(std::shared_ptr<const MenuModel> model, Point global, int anchorHeight) {
  if (!model) return;
  // Also needed after a menu was deactivated but its idle release has not run: the old widgets go
  // now without a second report, and the idle source is removed before it could release the new
  // menu.
  close();
  model_ = std::move(model);
  anchorHeight_ = anchorHeight;
  reportedClosed_ = false;
  menu_ = buildGtkMenu(*model_, [this](MenuItemRef ref) {
    if (callbacks_.chosen) callbacks_.chosen(ref);
  });
  // Takes over the floating reference, which keeps the menu valid until release gives it up.
  g_object_ref_sink(menu_);
  g_signal_connect(menu_, "deactivate", G_CALLBACK(onDeactivate), this);

  anchor_ = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_type_hint(GTK_WINDOW(anchor_), GDK_WINDOW_TYPE_HINT_POPUP_MENU);
  gtk_widget_set_app_paintable(anchor_, TRUE);
  gtk_window_set_default_size(GTK_WINDOW(anchor_), 1, 1);
  // For a point at y 24 and an anchor height of 24 the window goes to y 0, and tryPopUp's
  // rectangle reaches from there down to 24, where the menu's top edge is placed.
  gtk_window_move(GTK_WINDOW(anchor_), static_cast<int>(global.x),
                  static_cast<int>(global.y) - anchorHeight);
  gtk_widget_show(anchor_);
  retries_ = 0;
  if (!tryPopUp()) retrySource_ = g_timeout_add(25, retryPopUp, this);
  // Runs even if the first attempt failed; should the retries fail too, close sends the matching
  // closed report.
  if (callbacks_.opened) callbacks_.opened();
}

// Whether the menu became visible is the only sign of success, as the GTK call returns nothing.
// Both kinds of trigger belong to this method: gtk_get_current_event returns a copy, so either is
// freed here.
bool GtkMenuPopper::tryPopUp() {
  GdkWindow* window = gtk_widget_get_window(anchor_);
  GdkEvent* current = gtk_get_current_event();
  GdkEvent* trigger = current ? current : syntheticTrigger(window);
  GdkRectangle rect{0, 0, 1, anchorHeight_ > 0 ? anchorHeight_ : 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu_), window, &rect, GDK_GRAVITY_SOUTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  return gtk_widget_get_visible(menu_);
}

gboolean GtkMenuPopper::retryPopUp(gpointer data) {
  auto* self = static_cast<GtkMenuPopper*>(data);
  if (!self->menu_) {
    self->retrySource_ = 0;
    return G_SOURCE_REMOVE;
  }
  // The counter rises only after a failed attempt, so the timer tries up to 20 times after the one
  // in popUp.
  if (self->tryPopUp() || ++self->retries_ >= kPopUpRetries) {
    // Cleared before close, whose release would otherwise remove the source that is running now
    // and ends by its return value.
    self->retrySource_ = 0;
    // A menu that never showed counts as closed at once.
    if (!gtk_widget_get_visible(self->menu_)) self->close();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void GtkMenuPopper::close() {
  if (!menu_) return;
  if (gtk_widget_get_visible(menu_))
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu_));  // reports through onDeactivate
  // The deactivate signal runs the closed callback, which may itself have led to a release.
  if (!menu_) return;
  // Both are read before release, which resets the model.
  std::int64_t id = model_ ? model_->id : 0;
  bool report = !reportedClosed_;
  release();
  if (report && callbacks_.closed) callbacks_.closed(id);
}

void GtkMenuPopper::onDeactivate(GtkMenuShell*, gpointer data) {
  auto* self = static_cast<GtkMenuPopper*>(data);
  if (self->reportedClosed_) return;
  self->reportedClosed_ = true;
  std::int64_t id = self->model_ ? self->model_->id : 0;
  // The chosen item (if any) is activated right after this; the widgets stay until
  // then and are released on the next idle.
  if (!self->releaseSource_)
    self->releaseSource_ = g_idle_add(
        [](gpointer data) {
          auto* popper = static_cast<GtkMenuPopper*>(data);
          popper->releaseSource_ = 0;
          if (popper->reportedClosed_) popper->release();
          return G_SOURCE_REMOVE;
        },
        self);
  if (self->callbacks_.closed) self->callbacks_.closed(id);
}

void GtkMenuPopper::release() {
  if (retrySource_) g_source_remove(retrySource_);
  retrySource_ = 0;
  if (releaseSource_) g_source_remove(releaseSource_);
  releaseSource_ = 0;
  if (menu_) {
    // Disconnected before the destroy, so that tearing down a visible menu is not taken for the
    // user closing it.
    g_signal_handlers_disconnect_by_data(menu_, this);
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
    menu_ = nullptr;
  }
  if (anchor_) gtk_widget_destroy(anchor_);
  anchor_ = nullptr;
  model_.reset();
}

}  // namespace tarvel::platform
