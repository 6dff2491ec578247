// The floor of the unchanged-item benchmark: a bare GTK process whose only work is a timer
// that fires every second, as an idle applet's host wakes. With the argument "pointer"
// each wake-up also asks the X server for the pointer (XIQueryPointer, one round trip),
// the least a host that reports the cursor to its handlers must ask.
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <string.h>

static int askPointer;
static int pointer = -1;

static gboolean tick(gpointer unused) {
  (void)unused;
  if (askPointer && pointer >= 0) {
    Display* display = gdk_x11_get_default_xdisplay();
    Window root = 0, child = 0;
    double rootX, rootY, winX, winY;
    XIButtonState buttons;
    XIModifierState modifiers;
    XIGroupState group;
    if (XIQueryPointer(display, pointer, DefaultRootWindow(display), &root, &child, &rootX, &rootY,
                       &winX, &winY, &buttons, &modifiers, &group))
      XFree(buttons.mask);
  }
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  askPointer = argc > 1 && strcmp(argv[1], "pointer") == 0;
  if (askPointer) XIGetClientPointer(gdk_x11_get_default_xdisplay(), None, &pointer);
  g_timeout_add(1000, tick, NULL);
  gtk_main();
  return 0;
}
