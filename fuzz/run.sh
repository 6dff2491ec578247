#!/bin/sh
# Builds the fuzz targets with clang and runs each for a bounded time: the command
# families directly, and the whole command table through the host's dispatcher.
#   fuzz/run.sh [seconds (default 60)] [build folder (default build-fuzz)]
# Exit status 0 when the fuzzer found nothing; a finding leaves crash-* files in the build
# folder and a non-zero status.
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$root/build-fuzz}
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTARVEL_FUZZ=ON -DTARVEL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target command_fuzzer dispatcher_fuzzer -j"$(nproc)"
cd "$build"
# Each target runs for the given time, with a corpus of its own.
for target in command_fuzzer dispatcher_fuzzer; do
  corpus=$build/fuzz-corpus-$target
  mkdir -p "$corpus"
  "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus"
done
