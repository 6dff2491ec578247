/* The lean client of the in-process bus benchmarks (bench/applet_bus_bench.cpp): the same
 * load as bus_call_client.c, made with sd-bus on one thread, so that the client's own
 * library costs as little as a bus client can. It keeps exactly INFLIGHT calls going until
 * COUNT have been answered, after WARMUP untimed ones, and prints "SECONDS FAILED". The
 * method's in-arguments are the strings given after WARMUP.
 *   bus_call_client_sdbus ADDRESS NAME PATH INTERFACE METHOD COUNT INFLIGHT WARMUP [STRING...] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <systemd/sd-bus.h>
#include <time.h>

typedef struct {
  sd_bus* bus;
  const char *name, *path, *interface_name, *method;
  char** strings;
  int string_count;
  long total, sent, answered, failed;
  int broken;
} Caller;

static void send_one(Caller* caller);

static int done(sd_bus_message* reply, void* data, sd_bus_error* error) {
  (void)error;
  Caller* caller = data;
  if (sd_bus_message_is_method_error(reply, NULL)) ++caller->failed;
  ++caller->answered;
  if (caller->sent < caller->total) send_one(caller);
  return 0;
}

static void send_one(Caller* caller) {
  sd_bus_message* call = NULL;
  int r = sd_bus_message_new_method_call(caller->bus, &call, caller->name, caller->path,
                                         caller->interface_name, caller->method);
  for (int i = 0; r >= 0 && i < caller->string_count; ++i)
    r = sd_bus_message_append_basic(call, 's', caller->strings[i]);
  if (r >= 0) r = sd_bus_call_async(caller->bus, NULL, call, done, caller, 0);
  sd_bus_message_unref(call);
  if (r < 0) {
    fprintf(stderr, "bus_call_client_sdbus: the call could not be sent: %s\n", strerror(-r));
    caller->broken = 1;
    return;
  }
  ++caller->sent;
}

static int run(Caller* caller, long count, long in_flight) {
  caller->total = count;
  caller->sent = caller->answered = 0;
  for (long i = 0; i < in_flight && caller->sent < caller->total && !caller->broken; ++i)
    send_one(caller);
  while (caller->answered < caller->sent && !caller->broken) {
    int r = sd_bus_process(caller->bus, NULL);
    if (r < 0) {
      fprintf(stderr, "bus_call_client_sdbus: %s\n", strerror(-r));
      return -1;
    }
    if (r == 0 && sd_bus_wait(caller->bus, (uint64_t)-1) < 0) return -1;
  }
  return caller->broken ? -1 : 0;
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 9) {
    fprintf(stderr,
            "usage: bus_call_client_sdbus ADDRESS NAME PATH INTERFACE METHOD COUNT INFLIGHT "
            "WARMUP [STRING...]\n");
    return 2;
  }
  Caller caller = {0};
  int r = sd_bus_new(&caller.bus);
  if (r >= 0) r = sd_bus_set_address(caller.bus, argv[1]);
  if (r >= 0) r = sd_bus_set_bus_client(caller.bus, 1);
  if (r >= 0) r = sd_bus_start(caller.bus);
  if (r < 0) {
    fprintf(stderr, "bus_call_client_sdbus: cannot connect to %s: %s\n", argv[1], strerror(-r));
    return 1;
  }
  caller.name = argv[2];
  caller.path = argv[3];
  caller.interface_name = argv[4];
  caller.method = argv[5];
  caller.strings = argv + 9;
  caller.string_count = argc - 9;
  const long count = atol(argv[6]), in_flight = atol(argv[7]), warm_up = atol(argv[8]);
  if (run(&caller, warm_up, in_flight) < 0) return 1;
  caller.failed = 0;
  const double start = now();
  if (run(&caller, count, in_flight) < 0) return 1;
  printf("%.6f %ld\n", now() - start, caller.failed);
  sd_bus_flush_close_unref(caller.bus);
  return 0;
}
