#!/usr/bin/env bash
# Installs the Debian packages listed in .ci/packages that are not installed yet.
set -euo pipefail
cd "$(dirname "$0")/.."
wanted=$(grep -v '^\s*#' .ci/packages | tr '\n' ' ')
missing=""
for package in $wanted; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends $missing
