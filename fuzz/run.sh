#!/bin/sh
# Builds the command fuzzer with clang and runs it for a bounded time.
#   fuzz/run.sh [seconds (default 60)] [build folder (default build-fuzz)]
# Exit status 0 when the fuzzer found nothing; a finding leaves crash-* files in the build
# folder and a non-zero status.
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$root/build-fuzz}
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTARVEL_FUZZ=ON -DTARVEL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target command_fuzzer -j"$(nproc)"
corpus=$build/fuzz-corpus
mkdir -p "$corpus"
cd "$build"
exec "$build/bin/command_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$corpus"
