#!/usr/bin/env bash
# `tarvel --send` as a whole process against its floor, `gdbus call` of the same method
# (Send of NSLog), both against one running headless applet on a private session bus;
# 50 runs each with hyperfine.
#   bench/send_process_bench.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: send_process_bench.sh BUILD_DIR}" && pwd)
command -v hyperfine >/dev/null || { echo "hyperfine missing (apt-get install hyperfine)" >&2; exit 1; }
work=$(mktemp -d)
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p)
bus_pid=$(echo "$bus" | sed -n 2p)
mkdir -p "$work/Bench.app/Contents/Resources/Scripts"
echo 'function doinit() return {debuglog = 0} end' > "$work/Bench.app/Contents/Resources/Scripts/main.scpt"
mkfifo "$work/in"
XDG_CONFIG_HOME="$work/config" "$build/bin/tarvel" --headless --bus "$work/Bench.app" < "$work/in" > /dev/null 2>&1 &
applet=$!
exec 3> "$work/in"
trap 'exec 3>&-; wait $applet 2>/dev/null; kill $bus_pid; rm -rf "$work"' EXIT
for _ in $(seq 200); do
  gdbus call --session -d local.tarvel.Bench -o /local/tarvel/Bench \
    -m org.freedesktop.DBus.Properties.Get org.tarvel.Applet Pid >/dev/null 2>&1 && break
  sleep 0.02
done
hyperfine -N --warmup 5 --runs 50 \
  "gdbus call --session -d local.tarvel.Bench -o /local/tarvel/Bench -m org.tarvel.Applet.Send Debu gLog \"'\\\"x\\\"'\"" \
  "$build/bin/tarvel --send local.tarvel.Bench Debu gLog '\"x\"'"
