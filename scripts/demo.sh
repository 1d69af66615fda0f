#!/usr/bin/env bash
# The main job: builds everything, packs the sample package with the packer,
# sets up a Wine prefix in which the sample product is installed with its
# Start-menu shortcut, and starts the sample installer there. On a display it
# opens in front of you; without one it runs under Xvfb and its window is
# written to build/demo/window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
demo=$root/build/demo

bash scripts/setup.sh
bash scripts/build.sh
mkdir -p "$demo"

packer=$root/build/native/tools/pack/pelkorpack
"$packer" -o "$demo/sample-patch.exe" resources/sample                    # the i686 one to ship
"$packer" --arch x86_64 -o "$demo/sample-patch-x64.exe" resources/sample  # the one this machine runs
echo "demo: packed $demo/sample-patch.exe (i686) and $demo/sample-patch-x64.exe (x86_64)"

# The prefix: the tests' template, primed for a Japanese system so that the
# product's Japanese folder name survives in its shortcut.
export E2E_SOURCE_DIR=$root E2E_BUILD_DIR=$root/build/win64 E2E_WINE_DIR=$demo/wine
source tests/e2e/wine-prefix.sh
e2e_wine_env
e2e_ensure_locale
headless=0
if ! e2e_display_alive "${DISPLAY:-}" && ! xset -q >/dev/null 2>&1; then
  headless=1
  e2e_xvfb_start
  trap e2e_xvfb_stop EXIT
fi
e2e_template
export WINEPREFIX=$E2E_WINE_DIR/prefix LC_ALL=ja_JP.UTF-8
e2e_prefix_from_template "$WINEPREFIX" 932

# The sample product, as its own set-up would have left it.
product_dir=$WINEPREFIX/drive_c/Program\ Files/サンプル
mkdir -p "$product_dir"
printf 'the sample product\r\n' >"$product_dir/サンプル製品.exe"
printf 'data 1.0\r\n' >"$product_dir/update.dat"
# Japanese texts reach the driver through UTF-8 files ("@Z:\\..."), intact
# whatever the locale.
text() {
  local f; f=$(mktemp "$demo/text.XXXXXX")
  printf '%s' "$1" >"$f"
  printf '@Z:%s\n' "${f//\//\\}"
}
wine "$root/build/win64/tests/e2e/driver.exe" --make-shortcut common-programs \
  "$(text 'サンプル\サンプル製品.lnk')" "$(text 'C:\Program Files\サンプル\サンプル製品.exe')" 2>/dev/null
rm -f "$demo"/text.*
echo "demo: the sample product is in C:\\Program Files\\サンプル, its shortcut in the all-users Programs menu"

installer=$demo/sample-patch-x64.exe
if [ $headless = 0 ]; then
  echo "demo: starting the installer on $DISPLAY"
  wine "$installer" 2>/dev/null
  exit 0
fi

echo "demo: no display: running under Xvfb on $DISPLAY"
wine "$installer" 2>/dev/null &
for _ in $(seq 100); do
  xdotool search --onlyvisible --name 'ver 1.1' >/dev/null 2>&1 && break
  sleep 0.2
done
sleep 1  # let it paint
window=$(xdotool search --onlyvisible --name 'ver 1.1' | head -n 1)
import -window "$window" -frame "$demo/window.png" 2>/dev/null || import -window root "$demo/window.png"
echo "demo: the installer's window: $demo/window.png"
wineserver -k 2>/dev/null || true
