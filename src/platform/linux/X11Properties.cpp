/*
 * Each public reader copies its result out of a RawProperty, which frees the Xlib buffer when it
 * goes out of scope. readRaw fetches under the error trap; readCardinals and readText then check
 * format and type before they touch the data. readCardinal and readWindowClass are built on those
 * two and so inherit the checks.
 */
#include "platform/linux/X11Properties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace tarvel::platform {

namespace detail {

// GDK's error trap, so that Xlib's default handler (which exits) never sees the errors
// of windows that vanish between listing and reading them.
void pushErrorTrap(Display* display) {
  // GDK knows only the displays it opened itself; for another one the lookup gives null and no
  // trap is set. popErrorTrap makes the same test, so pushes and pops stay paired.
  GdkDisplay* gdk = gdk_x11_lookup_xdisplay(display);
  if (gdk) gdk_x11_display_error_trap_push(gdk);
}

void popErrorTrap(Display* display) {
  GdkDisplay* gdk = gdk_x11_lookup_xdisplay(display);
  if (gdk) gdk_x11_display_error_trap_pop_ignored(gdk);
}

}  // namespace detail

namespace {

// Copying is deleted because two copies would free the same Xlib buffer.
struct RawProperty {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned char* data = nullptr;
  RawProperty() = default;
  RawProperty(const RawProperty&) = delete;
  RawProperty& operator=(const RawProperty&) = delete;
  ~RawProperty() {
    if (data) XFree(data);
  }
};

bool readRaw(Display* display, Window window, const char* property, Atom requestedType,
             RawProperty& raw) {
  Atom atom = XInternAtom(display, property, False);
  unsigned long remaining = 0;
  int status = withXErrorsIgnored(display, [&] {
    // The length counts 32-bit units, so 1 << 20 asks for at most 4 MiB.
    return XGetWindowProperty(display, window, atom, 0, 1 << 20, False, requestedType, &raw.type,
                              &raw.format, &raw.count, &remaining, &raw.data);
  });
  // A missing property still reports Success, with the type None, so the status alone does not
  // tell whether there is a value.
  return status == Success && raw.data != nullptr && raw.type != None;
}

}  // namespace

std::vector<unsigned long> readCardinals(Display* display, Window window, const char* property,
                                         Atom type) {
  RawProperty raw;
  // When the type differs from the requested one, Xlib reports Success with the actual type and no
  // items, hence the second comparison.
  if (!readRaw(display, window, property, type, raw) || raw.format != 32 || raw.type != type)
    return {};
  const auto* items = reinterpret_cast<const unsigned long*>(raw.data);
  return std::vector<unsigned long>(items, items + raw.count);
}

std::optional<unsigned long> readCardinal(Display* display, Window window, const char* property,
                                          Atom type) {
  std::vector<unsigned long> items = readCardinals(display, window, property, type);
  if (items.empty()) return std::nullopt;
  return items.front();
}

std::optional<std::string> readText(Display* display, Window window, const char* property) {
  RawProperty raw;
  if (!readRaw(display, window, property, AnyPropertyType, raw) || raw.format != 8)
    return std::nullopt;
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  if (raw.type != utf8 && raw.type != XA_STRING) return std::nullopt;
  // Only NULs at the end are dropped. "xterm\0XTerm\0" becomes "xterm\0XTerm", and readWindowClass
  // splits it at the NUL that remains.
  std::string text(reinterpret_cast<const char*>(raw.data), raw.count);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::optional<WindowClass> readWindowClass(Display* display, Window window) {
  std::optional<std::string> raw = readText(display, window, "WM_CLASS");
  if (!raw) return std::nullopt;
  WindowClass result;
  std::size_t split = raw->find('\0');
  result.instance = raw->substr(0, split);
  // Without a separator the whole text is the instance name and the class name stays empty.
  if (split != std::string::npos) result.className = raw->substr(split + 1);
  return result;
}

}  // namespace tarvel::platform
