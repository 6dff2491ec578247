#!/usr/bin/env bash
# Builds the Debian package in BUILD_DIR, installs it with apt-get, runs the installed
# tarvel headless on a copy of an installed example until it quits, and runs lintian on
# the package (errors fail, warnings are printed).
#   package-check.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: package-check.sh BUILD_DIR}" && pwd)
sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"

rm -f "$build"/tarvel_*.deb
cmake --build "$build" --target package
deb=$(ls "$build"/tarvel_*_amd64.deb)
echo "== package $deb"
dpkg-deb --field "$deb" Package Version Depends

DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "$deb"
test "$(command -v tarvel)" = /usr/bin/tarvel
test -f /usr/share/man/man1/tarvel.1.gz

# The applet writes its properties back into its script at quit, so it runs on a copy:
# files under /usr/share belong to the package.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r /usr/share/doc/tarvel/examples/Counter.app "$work/"
/usr/bin/tarvel --check "$work/Counter.app"
echo quit | XDG_CONFIG_HOME="$work/config" timeout 20 /usr/bin/tarvel --headless "$work/Counter.app" \
  > "$work/out"
cat "$work/out"
grep -q '"Counter launched 1 time(s)' "$work/out"
test "$(tail -n 1 "$work/out")" = '{"terminated":true}'

echo "== lintian"
lintian --fail-on error "$deb"
