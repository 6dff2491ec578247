#!/usr/bin/env bash
# Builds Tarvel (installing what it needs) and runs an example applet: on the desktop when
# there is a display, headless otherwise (type driver commands such as `state` or `quit`).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tarvel
# The applet saves its properties into its script when it quits, so it runs from a copy
# in the build folder (kept from run to run) and the example in the repository stays as it is.
example=${1:-examples/Counter.app}
mkdir -p build/examples
[ -d "build/examples/$(basename "$example")" ] || cp -r "$example" build/examples/
exec build/bin/tarvel "build/examples/$(basename "$example")"
