#!/usr/bin/env bash
# An idle headless applet with no timers: voluntary context switches over 10 s and
# resident memory. Usage: bench/idle_applet.sh [build/bin/tarvel] [seconds]
set -euo pipefail
tarvel=${1:-build/bin/tarvel}
seconds=${2:-10}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/Idle.app/Contents/Resources/Scripts"
echo 'function dorun() end' > "$folder/Idle.app/Contents/Resources/Scripts/main.scpt"
export XDG_CONFIG_HOME="$folder/config"
mkfifo "$folder/input"
"$tarvel" --headless "$folder/Idle.app" < "$folder/input" > "$folder/output" 2>&1 &
pid=$!
exec 3> "$folder/input"
sleep 1
before=$(awk '/^voluntary_ctxt_switches/{print $2}' /proc/$pid/status)
sleep "$seconds"
after=$(awk '/^voluntary_ctxt_switches/{print $2}' /proc/$pid/status)
rss=$(awk '/^VmRSS/{print $2}' /proc/$pid/status)
echo "quit" >&3
exec 3>&-
wait $pid
echo "voluntary context switches in ${seconds} s: $((after - before))"
echo "resident memory: ${rss} kB"
