#!/usr/bin/env bash
# Start to first draw of a window opened by doInit, against a bare C GTK3 + WebKitGTK
# program that shows the same page in the same window: both end when the page's first
# animation frame after its load has run (the page then calls its host). Medians of N runs.
# Run it on a display, e.g. under xvfb-run with WEBKIT_DISABLE_COMPOSITING_MODE=1:
#   bench/webview_first_draw.sh [build/bin/tarvel] [runs]
set -euo pipefail
tarvel=$(cd "$(dirname "${1:-build/bin/tarvel}")" && pwd)/$(basename "${1:-build/bin/tarvel}")
runs=${2:-7}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
page='<p>first draw</p><script>onload = function () { requestAnimationFrame(function () { DONE }); };</script>'

call="Tarvel.runHandler('Drawn')"
mkdir -p "$folder/Draw.app/Contents/Resources/Scripts"
cat > "$folder/Draw.app/Contents/Resources/Scripts/main.scpt" <<LUA
function doinit()
  return {webviewwindow = {name = "w", visible = 1, width = 640, height = 480,
          html = [[${page//DONE/$call}]]}}
end
function dohandlerfromjavascriptdrawn() io.stdout:write("drawn\n") io.stdout:flush() os.exit(0) end
LUA

cat > "$folder/bare.c" <<C
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdio.h>
#include <stdlib.h>
static void drawn(WebKitURISchemeRequest *request, gpointer data) {
  puts("drawn"); fflush(stdout); exit(0);
}
int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", drawn, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(
      webkit_web_context_get_security_manager(context), "bare");
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), argv[1], NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
C
cc -O2 -o "$folder/bare" "$folder/bare.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
barePage=${page//DONE/var x = new XMLHttpRequest(); x.open(\'POST\', \'bare://d\', false); x.send(\'1\')}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
time_ms() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
export XDG_CONFIG_HOME="$folder/config"
for _ in $(seq "$runs"); do time_ms "$tarvel" "$folder/Draw.app"; done | median > "$folder/tarvel.ms"
for _ in $(seq "$runs"); do time_ms "$folder/bare" "$barePage"; done | median > "$folder/bare.ms"
echo "start to first draw, median of $runs: tarvel $(cat "$folder/tarvel.ms") ms, bare C program $(cat "$folder/bare.ms") ms"
