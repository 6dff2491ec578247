#!/usr/bin/env bash
# The tarvel command as a whole process against its floors, 50 runs each with hyperfine, on a
# private session bus with one running headless applet:
#   - `tarvel --send` of NSLog against `gdbus call` of the same Send;
#   - a second run `tarvel --headless --bus Name.app FILE` (the hand-over: Open, doOpenFile
#     in the running applet) and a `tarvel --service Name.app FILE` round trip, against
#     `gapplication launch ID FILE` of a bare GApplication name owner
#     (bench/bare_application_owner.c), and of the running applet itself.
#   bench/bus_process_bench.sh BUILD_DIR [hyperfine options]
set -euo pipefail
build=$(cd "${1:?usage: bus_process_bench.sh BUILD_DIR [hyperfine options]}" && pwd)
shift
command -v hyperfine >/dev/null || { echo "hyperfine missing (apt-get install hyperfine)" >&2; exit 1; }
work=$(mktemp -d)
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p)
bus_pid=$(echo "$bus" | sed -n 2p)
mkdir -p "$work/Bench.app/Contents/Resources/Scripts"
cat > "$work/Bench.app/Contents/Resources/Scripts/main.scpt" <<'LUA'
function doinit() return {debuglog = 0} end
function doopenfile(paths) end
function dofileservice(paths) return {replacestring = "done"} end
LUA
mkfifo "$work/in"
XDG_CONFIG_HOME="$work/config" "$build/bin/tarvel" --headless --bus "$work/Bench.app" < "$work/in" > /dev/null 2>&1 &
applet=$!
exec 3> "$work/in"
"$build/bin/bare_application_owner" org.example.BareOwner &
owner=$!
trap 'exec 3>&-; kill $owner; wait $applet 2>/dev/null; kill $bus_pid; rm -rf "$work"' EXIT
for name in local.tarvel.Bench org.example.BareOwner; do
  for _ in $(seq 200); do
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
      -m org.freedesktop.DBus.NameHasOwner "$name" | grep -q true && break
    sleep 0.02
  done
done
# Calls get through once the applet has launched.
gdbus call --session -d local.tarvel.Bench -o /local/tarvel/Bench \
  -m org.freedesktop.DBus.Properties.Get org.tarvel.Applet Pid > /dev/null

uptime
hyperfine -N --warmup 5 --runs 50 "$@" \
  "gdbus call --session -d local.tarvel.Bench -o /local/tarvel/Bench -m org.tarvel.Applet.Send Debu gLog \"'\\\"x\\\"'\"" \
  "$build/bin/tarvel --send local.tarvel.Bench Debu gLog '\"x\"'" \
  "gapplication launch org.example.BareOwner /etc/hostname" \
  "gapplication launch local.tarvel.Bench /etc/hostname" \
  "$build/bin/tarvel --headless --bus $work/Bench.app /etc/hostname" \
  "$build/bin/tarvel --service $work/Bench.app /etc/hostname"
