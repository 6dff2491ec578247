#!/usr/bin/env bash
# Runs the desktop backend's tests on a private X server (Xvfb) with a window manager
# (openbox) and a private session bus (dbus-run-session). The tests start the tray hosts
# they need themselves (status-notifier-watcher, trayer) and drive them with gdbus and
# xdotool.
#   run-desktop-tests.sh BUILD_DIR [gtest arguments...]
set -euo pipefail
build=${1:?usage: run-desktop-tests.sh BUILD_DIR [gtest arguments]}
shift
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

if [ "${TARVEL_DESKTOP_INNER:-}" != 1 ]; then
  for tool in xvfb-run dbus-run-session openbox; do
    command -v "$tool" >/dev/null || { echo "run-desktop-tests: $tool missing" >&2; exit 1; }
  done
  export TARVEL_DESKTOP_INNER=1
  # GTK's accessibility bridge would start a bus of its own in every process: not needed.
  export NO_AT_BRIDGE=1
  exec timeout 280 xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$here/run-desktop-tests.sh" "$build" "$@"
fi

openbox >/dev/null 2>&1 &
openbox_pid=$!
trap 'kill $openbox_pid 2>/dev/null || true' EXIT
# The window manager is ready once it publishes its desktops.
for _ in $(seq 100); do
  xdotool get_num_desktops >/dev/null 2>&1 && break
  sleep 0.05
done

status=0
"$build/bin/test_platform_linux" "$@" || status=$?
if [ -x "$build/bin/test_app_desktop" ]; then
  "$build/bin/test_app_desktop" "$@" || status=$?
fi
exit $status
