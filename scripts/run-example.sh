#!/usr/bin/env bash
# Builds Tarvel (installing what it needs) and runs an example applet: on the desktop when
# there is a display, headless otherwise (type driver commands such as `state` or `quit`).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tarvel
exec build/bin/tarvel "${1:-examples/Counter.app}"
