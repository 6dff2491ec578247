#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvel::platform {

// Readers of X11 window properties. Each answers nothing (or an empty list) when the
// window lacks the property or has it in another format; X errors of windows that went
// away meanwhile are caught and ignored.

// 32-bit CARDINAL or WINDOW items of a property (as unsigned longs, which is how Xlib
// hands out format-32 data).
std::vector<unsigned long> readCardinals(Display* display, Window window, const char* property,
                                         Atom type);
std::optional<unsigned long> readCardinal(Display* display, Window window, const char* property,
                                          Atom type);
// A UTF8_STRING or STRING property as text (the items of a list joined with NUL bytes).
std::optional<std::string> readText(Display* display, Window window, const char* property);

// WM_CLASS: instance name and class name.
struct WindowClass {
  std::string instance;
  std::string className;
};
std::optional<WindowClass> readWindowClass(Display* display, Window window);

namespace detail {
void pushErrorTrap(Display* display);
void popErrorTrap(Display* display);
}  // namespace detail

// Runs `body` with X errors trapped (they are synchronised and dropped).
template <typename Body>
auto withXErrorsIgnored(Display* display, Body body) {
  detail::pushErrorTrap(display);
  struct Pop {
    Display* display;
    ~Pop() { detail::popErrorTrap(display); }
  } pop{display};
  return body();
}

}  // namespace tarvel::platform
