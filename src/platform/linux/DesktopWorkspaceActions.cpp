/*
 * Carries out click actions by handing them to GIO, the session bus or the X window manager.
 * openURL, openFile and the fallback of selectFile all end in launchUri, with paths first turned
 * into URIs by fileUri. The window and application lookups are done afresh on each call, so the
 * object keeps no state beyond the log function and the display.
 */
#include "platform/linux/DesktopWorkspaceActions.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

#include "platform/linux/DesktopEntries.h"
#include "platform/linux/X11Properties.h"

namespace tarvel::platform {

namespace {

void launchUri(const std::string& uri) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

std::string fileUri(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string out = uri ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return out;
}

}  // namespace

DesktopWorkspaceActions::DesktopWorkspaceActions(std::function<void(const std::string&)> log,
                                                 _XDisplay* display)
    : log_(std::move(log)), display_(display) {
  // A display passed in takes precedence. Under a GDK backend other than X11 it stays null, and
  // activateApplication then does nothing.
  if (!display_ && gdk_display_get_default() && GDK_IS_X11_DISPLAY(gdk_display_get_default()))
    display_ = gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

void DesktopWorkspaceActions::openURL(const std::string& url) {
  launchUri(url);
}

void DesktopWorkspaceActions::openFile(const std::string& path) {
  launchUri(fileUri(path));
}

void DesktopWorkspaceActions::selectFile(const std::string& path) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  std::string folder = path;
  auto slash = folder.rfind('/');
  // "/docs/a.txt" gives "/docs". A slash at position 0, as in "/a.txt", would leave an empty
  // string, so the root folder is named instead.
  folder = slash == std::string::npos || slash == 0 ? "/" : folder.substr(0, slash);
  if (!bus) {
    launchUri(fileUri(folder));
    return;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", fileUri(path).c_str());
  // Without a file manager on the bus, the folder is opened instead.
  auto* folderUri = new std::string(fileUri(folder));
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes the string back first, so it is freed on both the reply and the error path.
        std::unique_ptr<std::string> folder(static_cast<std::string*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply)
          g_variant_unref(reply);
        else
          launchUri(*folder);
      },
      folderUri);
  // Gives up just this method's reference; the pending call holds its own.
  g_object_unref(bus);
}

void DesktopWorkspaceActions::activateApplication(const RunningApplication& application) {
  if (!display_ || application.processIdentifier <= 0) return;
  Display* display = display_;
  Window root = DefaultRootWindow(display);
  Window target = 0;
  // A listed window can close before its property is read, and the X error from that must not end
  // the program.
  withXErrorsIgnored(display, [&] {
    for (unsigned long window : readCardinals(display, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
      auto pid = readCardinal(display, window, "_NET_WM_PID", XA_CARDINAL);
      // The loop runs on after a match, so the last listed window of the process wins. The list is
      // in mapping order, which makes it the newest one.
      if (pid && static_cast<int>(*pid) == application.processIdentifier) target = window;
    }
    return 0;
  });
  if (!target) return;
  // Source 2: a pager-like request, which window managers honour without focus stealing
  // prevention.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;
  event.xclient.data.l[1] = CurrentTime;
  // Sent to the root window with the substructure masks, because that is where a window manager
  // listens for such requests.
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

void DesktopWorkspaceActions::launchApplication(const std::string& name) {
  std::string wanted = name;
  // "Viewer.app" becomes "Viewer", while a bare ".app" is left as it is.
  if (wanted.size() > 4 && wanted.compare(wanted.size() - 4, 4, ".app") == 0)
    wanted.resize(wanted.size() - 4);
  GList* all = g_app_info_get_all();
  GAppInfo* chosen = nullptr;
  for (GList* item = all; item && !chosen; item = item->next) {
    GAppInfo* info = G_APP_INFO(item->data);
    const char* id = g_app_info_get_id(info);
    std::string bare = id ? id : "";
    if (bare.size() > 8 && bare.compare(bare.size() - 8, 8, ".desktop") == 0)
      bare.resize(bare.size() - 8);
    // The id is compared without regard to ASCII letter case, the display name exactly. "viewer"
    // therefore finds viewer.desktop, but would not match by the name "Viewer" alone.
    if (g_ascii_strcasecmp(bare.c_str(), wanted.c_str()) == 0 ||
        g_strcmp0(g_app_info_get_name(info), wanted.c_str()) == 0)
      chosen = G_APP_INFO(g_object_ref(info));
  }
  // Freeing the list releases its elements; the chosen one survives through the extra reference
  // taken above.
  g_list_free_full(all, g_object_unref);
  if (!chosen) return;
  g_app_info_launch(chosen, nullptr, nullptr, nullptr);
  g_object_unref(chosen);
}

void DesktopWorkspaceActions::showSearchResults(const std::string& text) {
  if (log_) log_("No desktop search: spotlight '" + text + "' not shown");
}

}  // namespace tarvel::platform
