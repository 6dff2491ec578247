#!/usr/bin/env bash
# Builds Tarvel and runs every test. Installs the Debian packages it needs when run as
# root (or through sudo when available).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
