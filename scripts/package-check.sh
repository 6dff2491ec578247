#!/usr/bin/env bash
# Builds the Debian package in BUILD_DIR, installs it with apt-get (again when the same
# version is installed already), runs the installed tarvel headless on a copy of an
# installed example until it quits, opens an HTML window with it on a virtual display,
# and runs lintian on the package (errors fail, warnings are printed).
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

DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --reinstall --no-install-recommends "$deb"
test "$(command -v tarvel)" = /usr/bin/tarvel
test -f /usr/share/man/man1/tarvel.1.gz
# The command in /usr/bin is the small front; the program that runs applets, its web-view
# module and its helper are in /usr/lib/tarvel, and the front loads none of the desktop's
# libraries.
test -x /usr/lib/tarvel/tarvel
test -f /usr/lib/tarvel/libtarvel-webkit.so
test -f /usr/lib/tarvel/libtarvel-media.so
test -x /usr/lib/tarvel/tarvel-atspi-helper
if readelf -d /usr/bin/tarvel | grep -E 'NEEDED.*(gtk|webkit|lua|gst|icu)'; then
  echo "package-check: /usr/bin/tarvel links a library of the full program" >&2
  exit 1
fi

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

# The installed program finds its web-view module: on a display of its own, an applet opens
# an HTML window whose page calls the applet back, and the handler ends the program.
if command -v xvfb-run > /dev/null && command -v dbus-run-session > /dev/null; then
  mkdir -p "$work/Shown.app/Contents/Resources/Scripts"
  cat > "$work/Shown.app/Contents/Resources/Scripts/main.scpt" <<'LUA'
function doinit()
  return {webviewwindow = {name = "check", visible = 1, width = 320, height = 200,
          html = [[<script>onload = function () { Tarvel.runHandler('Shown', 'page'); };</script>]]}}
end
function dohandlerfromjavascriptshown(from)
  io.stdout:write("shown by the ", tostring(from), "\n") io.stdout:flush() os.exit(0)
end
LUA
  # WebKit under Xvfb: no GPU and no compositing; no sandbox, since CI runs as root.
  WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1 \
    WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 XDG_CONFIG_HOME="$work/config" \
    timeout 60 xvfb-run -a dbus-run-session -- /usr/bin/tarvel "$work/Shown.app" \
    > "$work/window" 2> "$work/window.log" || { cat "$work/window.log"; false; }
  cat "$work/window"
  grep -qx 'shown by the page' "$work/window"

  # ... and its sound module: a WAV of its own (half a second of silence) plays.
  mkdir -p "$work/Sounding.app/Contents/Resources/Scripts"
  { printf 'RIFF\x64\x1f\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00'
    printf '\x80\x3e\x00\x00\x02\x00\x10\x00data\x40\x1f\x00\x00'
    head -c 8000 /dev/zero; } > "$work/Sounding.app/Contents/Resources/tone.wav"
  cat > "$work/Sounding.app/Contents/Resources/Scripts/main.scpt" <<'LUA'
function doinit()
  io.stdout:write("played ", tostring(tarvel.playSound{sound = "tone"}), "\n") io.stdout:flush()
  os.exit(0)
end
LUA
  XDG_CONFIG_HOME="$work/config" timeout 60 xvfb-run -a dbus-run-session -- \
    /usr/bin/tarvel "$work/Sounding.app" > "$work/sound" 2> "$work/sound.log" ||
    { cat "$work/sound.log"; false; }
  cat "$work/sound"
  grep -qx 'played true' "$work/sound"
else
  echo "== no xvfb-run or dbus-run-session: the HTML window of the installed program is not checked"
fi

echo "== lintian"
lintian --fail-on error "$deb"
