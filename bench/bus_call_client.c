/* A client of the in-process bus benchmarks (bench/applet_bus_bench.cpp) in a process of its
 * own, as another program calling an applet would be: it keeps INFLIGHT calls going on its
 * own connection until COUNT have been answered, after WARMUP untimed ones, and prints
 * "SECONDS FAILED".
 *   bus_call_client ADDRESS NAME PATH INTERFACE METHOD ARGUMENTS COUNT INFLIGHT WARMUP
 * ARGUMENTS is GVariant text, for example "('Dict', 'GetV', '[\"d\", \"k\"]')". */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>

typedef struct {
  GDBusConnection* connection;
  const char *name, *path, *interface_name, *method;
  GVariant* arguments;
  long total, sent, answered, failed;
} Caller;

static void send_one(Caller* caller);

static void done(GObject* source, GAsyncResult* result, gpointer data) {
  Caller* caller = data;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, NULL);
  if (reply)
    g_variant_unref(reply);
  else
    ++caller->failed;
  ++caller->answered;
  if (caller->sent < caller->total) send_one(caller);
}

static void send_one(Caller* caller) {
  ++caller->sent;
  g_dbus_connection_call(caller->connection, caller->name, caller->path, caller->interface_name,
                         caller->method, g_variant_ref(caller->arguments), NULL,
                         G_DBUS_CALL_FLAGS_NONE, -1, NULL, done, caller);
}

static void run(Caller* caller, long count, long in_flight) {
  caller->total = count;
  caller->sent = caller->answered = 0;
  for (long i = 0; i < in_flight && caller->sent < caller->total; ++i) send_one(caller);
  while (caller->answered < caller->total) g_main_context_iteration(NULL, TRUE);
}

int main(int argc, char** argv) {
  if (argc != 10) {
    fprintf(stderr,
            "usage: bus_call_client ADDRESS NAME PATH INTERFACE METHOD ARGUMENTS COUNT "
            "INFLIGHT WARMUP\n");
    return 2;
  }
  GError* error = NULL;
  Caller caller = {0};
  caller.connection =
      g_dbus_connection_new_for_address_sync(argv[1],
                                             G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION,
                                             NULL, NULL, &error);
  if (!caller.connection) {
    fprintf(stderr, "bus_call_client: %s\n", error->message);
    return 1;
  }
  caller.name = argv[2];
  caller.path = argv[3];
  caller.interface_name = argv[4];
  caller.method = argv[5];
  caller.arguments = g_variant_parse(NULL, argv[6], NULL, NULL, &error);
  if (!caller.arguments) {
    fprintf(stderr, "bus_call_client: %s\n", error->message);
    return 2;
  }
  g_variant_ref_sink(caller.arguments);
  const long count = atol(argv[7]), in_flight = atol(argv[8]), warm_up = atol(argv[9]);
  run(&caller, warm_up, in_flight);
  caller.failed = 0;
  const gint64 start = g_get_monotonic_time();
  run(&caller, count, in_flight);
  const double seconds = (double)(g_get_monotonic_time() - start) / 1e6;
  printf("%.6f %ld\n", seconds, caller.failed);
  g_variant_unref(caller.arguments);
  g_object_unref(caller.connection);
  return 0;
}
