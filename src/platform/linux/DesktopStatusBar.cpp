/*
 * Forwards status item calls to one of two backends and swaps that backend as the watcher's bus
 * name comes and goes. Setters record their value in state_ first and then pass it to current(),
 * so they also work while no backend exists. The watcher callbacks and the grace timer decide when
 * to move, and switchTo does the move: it destroys the old backend, builds the new one and replays
 * callbacks and item onto it.
 */
#include "platform/linux/DesktopStatusBar.h"

namespace tarvel::platform {

namespace {
// How long the watcher may be away before the item moves to the XEmbed tray.
constexpr guint kWatcherGraceMs = 500;
}  // namespace

// With a session bus, backend_ stays None until the main loop delivers the first watcher report,
// which comes whether or not the name has an owner.
DesktopStatusBar::DesktopStatusBar(std::string applicationName)
    : applicationName_(std::move(applicationName)) {
  connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (connection_)
    watch_ = g_bus_watch_name_on_connection(connection_, "org.kde.StatusNotifierWatcher",
                                            G_BUS_NAME_WATCHER_FLAGS_NONE, onWatcherAppeared,
                                            onWatcherVanished, this, nullptr);
  else
    switchTo(Backend::Xembed);  // no session bus: no watcher can come
}

DesktopStatusBar::~DesktopStatusBar() {
  // The name watch and the timer both carry this pointer, so they go first. The backends go before
  // the connection, since the Sni one was built with it.
  if (watch_) g_bus_unwatch_name(watch_);
  if (fallbackTimer_) g_source_remove(fallbackTimer_);
  sni_.reset();
  xembed_.reset();
  if (connection_) g_object_unref(connection_);
}

void DesktopStatusBar::onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*,
                                         gpointer data) {
  auto* self = static_cast<DesktopStatusBar*>(data);
  // A watcher back after 300 ms cancels the 500 ms timer, and switchTo then returns at once
  // because the backend is still Sni. After 700 ms the item has already moved to XEmbed and moves
  // back here.
  if (self->fallbackTimer_) g_source_remove(self->fallbackTimer_);
  self->fallbackTimer_ = 0;
  self->switchTo(Backend::Sni);
}

void DesktopStatusBar::onWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<DesktopStatusBar*>(data);
  if (self->backend_ == Backend::None) {
    self->switchTo(Backend::Xembed);  // none at start
    return;
  }
  // On XEmbed there is nothing to fall back from, and a timer already running keeps its original
  // deadline.
  if (self->backend_ != Backend::Sni || self->fallbackTimer_) return;
  self->fallbackTimer_ = g_timeout_add(
      kWatcherGraceMs,
      [](gpointer data) {
        auto* bar = static_cast<DesktopStatusBar*>(data);
        // Returning G_SOURCE_REMOVE ends this source, so its id must be forgotten, or a later
        // g_source_remove would be given a dead one.
        bar->fallbackTimer_ = 0;
        bar->switchTo(Backend::Xembed);
        return G_SOURCE_REMOVE;
      },
      self);
}

void DesktopStatusBar::switchTo(Backend backend) {
  if (backend == backend_) return;
  // Both are dropped before the new one is built, so two backends never exist together.
  sni_.reset();
  xembed_.reset();
  backend_ = backend;
  if (backend == Backend::Sni) sni_ = std::make_unique<SniStatusBar>(applicationName_, connection_);
  if (backend == Backend::Xembed) xembed_ = std::make_unique<XembedStatusBar>();
  if (StatusBar* bar = current()) {
    // Callbacks go in before the item is created, so the new backend has them from the item's
    // start.
    bar->setCallbacks(callbacks_);
    if (hasItem_) {
      bar->createItem(state_.length);
      applyTrayItemState(*bar, state_);
    }
  }
  if (backendListener_) backendListener_(backend_);
}

StatusBar* DesktopStatusBar::current() const {
  if (sni_) return sni_.get();
  if (xembed_) return xembed_.get();
  return nullptr;
}

void DesktopStatusBar::setCallbacks(StatusBarCallbacks callbacks) {
  callbacks_ = std::move(callbacks);
  if (StatusBar* bar = current()) bar->setCallbacks(callbacks_);
}

void DesktopStatusBar::createItem(double length) {
  hasItem_ = true;
  // Creating again starts from default state: titles, images and menu set on an earlier item are
  // not carried over.
  state_ = TrayItemState{};
  state_.length = length;
  if (StatusBar* bar = current()) bar->createItem(length);
}

void DesktopStatusBar::removeItem() {
  if (!hasItem_) return;
  hasItem_ = false;
  state_ = TrayItemState{};
  if (StatusBar* bar = current()) bar->removeItem();
}

void DesktopStatusBar::setLength(double length) {
  if (!hasItem_) return;
  state_.length = length;
  if (StatusBar* bar = current()) bar->setLength(length);
}

void DesktopStatusBar::setSendActionOn(std::uint64_t mask) {
  if (!hasItem_) return;
  state_.sendActionOn = mask;
  if (StatusBar* bar = current()) bar->setSendActionOn(mask);
}

void DesktopStatusBar::setTitle(const std::string& title) {
  if (!hasItem_) return;
  state_.title = title;
  // Clears an earlier attributed title from the kept state, so the later plain one is not replayed
  // alongside it.
  state_.html.reset();
  if (StatusBar* bar = current()) bar->setTitle(title);
}

void DesktopStatusBar::setAttributedTitle(const std::string& html,
                                          const std::optional<std::string>& baseURL,
                                          const std::string& plainText) {
  if (!hasItem_) return;
  state_.html = html;
  state_.htmlBaseURL = baseURL;
  state_.htmlPlainText = plainText;
  if (StatusBar* bar = current()) bar->setAttributedTitle(html, baseURL, plainText);
}

void DesktopStatusBar::setToolTip(const std::string& toolTip) {
  if (!hasItem_) return;
  state_.toolTip = toolTip;
  if (StatusBar* bar = current()) bar->setToolTip(toolTip);
}

void DesktopStatusBar::setImage(const std::optional<ImageModel>& image) {
  if (!hasItem_) return;
  state_.image = image;
  if (StatusBar* bar = current()) bar->setImage(image);
}

void DesktopStatusBar::setAlternateImage(const std::optional<ImageModel>& image) {
  if (!hasItem_) return;
  state_.alternateImage = image;
  if (StatusBar* bar = current()) bar->setAlternateImage(image);
}

void DesktopStatusBar::setMenu(std::shared_ptr<const MenuModel> menu) {
  if (!hasItem_) return;
  state_.menu = menu;
  if (StatusBar* bar = current()) bar->setMenu(std::move(menu));
}

// A popup is a momentary request: it is not kept in state_, so a backend switch does not replay
// it, and without a backend it is dropped.
void DesktopStatusBar::popUpMenu(std::shared_ptr<const MenuModel> menu) {
  if (StatusBar* bar = current()) bar->popUpMenu(std::move(menu));
}

void DesktopStatusBar::showContextMenu(std::shared_ptr<const MenuModel> menu, Point topLeft) {
  if (StatusBar* bar = current()) bar->showContextMenu(std::move(menu), topLeft);
}

}  // namespace tarvel::platform
