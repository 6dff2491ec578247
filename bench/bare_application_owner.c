/* The floor of the hand-over benchmarks: a bare GApplication that owns its name on the
 * session bus and takes Open and Activate without doing anything.
 *   bare_application_owner ID */
#include <gio/gio.h>

static void opened(GApplication* application, GFile** files, gint count, const gchar* hint,
                   gpointer data) {
  (void)application, (void)files, (void)count, (void)hint, (void)data;
}

static void activated(GApplication* application, gpointer data) {
  (void)application, (void)data;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  GApplication* application = g_application_new(argv[1], G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(application, "open", G_CALLBACK(opened), NULL);
  g_signal_connect(application, "activate", G_CALLBACK(activated), NULL);
  g_application_hold(application);
  char* arguments[] = {argv[0], NULL};
  int status = g_application_run(application, 1, arguments);
  g_object_unref(application);
  return status;
}
