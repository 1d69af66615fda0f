#!/usr/bin/env bash
# Wine for the end-to-end tests: a template prefix made once, Xvfb on a free display,
# a persistent wineserver, and throw-away copies of the template.
#
# Sourced by lib.sh; also a command:
#   wine-prefix.sh template          make the template if it is missing
#   wine-prefix.sh up                template + Xvfb + persistent servers of the shared prefixes
#   wine-prefix.sh down              stop what `up` started
#   wine-prefix.sh env               print the exports a shell needs to use what `up` started
#
# Layout under $E2E_WINE_DIR (default <build dir>/wine):
#   template/          wineboot'ed prefix with our registry settings, primed for both code pages
#   shared-1252/       copy of the template used by tests that change nothing in the prefix,
#   shared-932/        one per code page (see e2e_prime_codepage for why)
#   prefixes/<name>/   private copies for tests that change the prefix
#   xvfb.pid, xvfb.display, template.lock

E2E_SOURCE_DIR=${E2E_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
E2E_BUILD_DIR=${E2E_BUILD_DIR:-$E2E_SOURCE_DIR/build/win64}
E2E_WINE_DIR=${E2E_WINE_DIR:-$E2E_BUILD_DIR/wine}

e2e_log() { printf '[e2e] %s\n' "$*" >&2; }
e2e_die() { printf '[e2e] error: %s\n' "$*" >&2; exit 1; }

# Quiet, no Mono/Gecko installers, and no menu entries written into the Linux home
# when a test creates shortcuts under the Start Menu.
e2e_wine_env() {
  export WINEDEBUG=${E2E_WINEDEBUG:--all}
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset WINEARCH
}

# Wine only takes code page 932 seriously (command lines, file names) when the glibc
# locale exists; the test for the Japanese code page runs under LC_ALL=ja_JP.UTF-8.
e2e_ensure_locale() {
  if locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then return 0; fi
  [ -f /etc/locale.gen ] || e2e_die "no /etc/locale.gen: install the 'locales' package"
  command -v locale-gen >/dev/null || e2e_die "no locale-gen: install the 'locales' package"
  [ "$(id -u)" = 0 ] || e2e_die "ja_JP.UTF-8 is missing and generating it needs root"
  e2e_log "generating the ja_JP.UTF-8 locale"
  if grep -q '^# *ja_JP.UTF-8 UTF-8' /etc/locale.gen; then
    sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen; then
    echo 'ja_JP.UTF-8 UTF-8' >>/etc/locale.gen
  fi
  locale-gen >/dev/null || e2e_die "locale-gen failed"
}

# ---------------------------------------------------------------- Xvfb

e2e_display_alive() { [ -n "${1:-}" ] && [ -S "/tmp/.X11-unix/X${1#:}" ]; }

# Starts Xvfb on a display it picks itself (-displayfd), records it, exports DISPLAY.
# Reuses a running one started by an earlier call.
e2e_xvfb_start() {
  mkdir -p "$E2E_WINE_DIR"
  local pidf=$E2E_WINE_DIR/xvfb.pid dispf=$E2E_WINE_DIR/xvfb.display
  if [ -f "$pidf" ] && kill -0 "$(cat "$pidf")" 2>/dev/null && e2e_display_alive "$(cat "$dispf")"; then
    export DISPLAY=$(cat "$dispf")
    return 0
  fi
  command -v Xvfb >/dev/null || e2e_die "Xvfb is not installed"
  local fifo; fifo=$(mktemp -u "$E2E_WINE_DIR/xvfb-fd.XXXXXX")
  mkfifo "$fifo"
  # A session of its own: no signal meant for the caller's process group (ctest ends
  # a test by killing its group) reaches a display that outlives the caller.
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" \
    </dev/null >"$E2E_WINE_DIR/xvfb.log" 2>&1 &
  local pid=$! n=""
  read -r -t 20 n <"$fifo" || true
  rm -f "$fifo"
  [ -n "$n" ] || { kill "$pid" 2>/dev/null; e2e_die "Xvfb did not start (see $E2E_WINE_DIR/xvfb.log)"; }
  echo "$pid" >"$pidf"
  echo ":$n" >"$dispf"
  export DISPLAY=:$n
  e2e_log "Xvfb on $DISPLAY (pid $pid)"
}

e2e_xvfb_stop() {
  local pidf=$E2E_WINE_DIR/xvfb.pid
  [ -f "$pidf" ] || return 0
  kill "$(cat "$pidf")" 2>/dev/null || true
  rm -f "$pidf" "$E2E_WINE_DIR/xvfb.display"
}

# ---------------------------------------------------------------- wineserver

# A persistent server for $WINEPREFIX, warmed by one process so that system processes
# (services, explorer) are up and every later start costs ~0.1 s instead of ~1 s.
e2e_server_start() {
  [ -n "${WINEPREFIX:-}" ] || e2e_die "e2e_server_start: WINEPREFIX is not set"
  # A server left from set-up would keep lingering only 3 s; replace it.
  e2e_server_stop
  setsid wineserver -p </dev/null >/dev/null 2>&1 || e2e_die "wineserver -p failed for $WINEPREFIX"
  e2e_retry wine cmd /c exit 0 </dev/null >/dev/null 2>&1
}

e2e_server_stop() {
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] || return 0
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
}

# Set-up commands under Wine fail very rarely at launch ("ShellExecuteEx failed").
e2e_retry() {
  local i
  for i in 1 2 3; do
    "$@" && return 0
    sleep 0.5
  done
  return 1
}

# ---------------------------------------------------------------- registry

# The settings every prefix needs, as one UTF-16LE .reg file: `wine reg add` mangles
# the non-ASCII value names of the font substitutes under a C locale.
#  - X11 Driver\Managed=N: Wine draws the frames itself, no 2 s wait on every window destroy.
#  - WineDbg\ShowCrashDialog=0: a crash ends the process instead of waiting on a dialog.
#  - FontLink\SystemLink: the dialog fonts (Tahoma under 1252, "MS UI Gothic" under 932)
#    fall back on the Japanese font, so captions and message boxes show Japanese.
#  - FontSubstitutes: the window's own font name maps onto the Japanese font that is installed.
e2e_write_settings_reg() { # out-file codepage
  local out=$1 cp=$2 link shelldlg=""
  link=$(printf 'ipagp.ttf,IPAPGothic\0ipag.ttf,IPAGothic\0\0' | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 |
    tr -s ' \n' ',' | sed 's/^,//; s/,$//')
  # Under 932 Wine points the dialog font at "MS UI Gothic", which a Japanese Windows has
  # and this machine has not; Wine substitutes only one level deep, so the dialog font
  # goes straight to the Japanese font.
  [ "$cp" = 932 ] && shelldlg='"MS Shell Dlg"="IPAPGothic"'
  {
    printf '\xff\xfe'
    sed 's/$/\r/' <<EOF | iconv -f UTF-8 -t UTF-16LE
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\\Software\\Wine\\DllOverrides]
"winemenubuilder.exe"=""

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]
"Tahoma"=hex(7):$link
"MS UI Gothic"=hex(7):$link

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]
"ＭＳ Ｐゴシック"="IPAPGothic"
"MS PGothic"="IPAPGothic"
"ＭＳ ゴシック"="IPAGothic"
"MS Gothic"="IPAGothic"
"MS UI Gothic"="IPAPGothic"
$shelldlg

EOF
  } >"$out"
}

e2e_apply_settings() { # codepage
  local reg=$WINEPREFIX/drive_c/e2e-settings.reg
  e2e_write_settings_reg "$reg" "$1"
  e2e_retry wine regedit /S 'C:\e2e-settings.reg' </dev/null >/dev/null 2>&1 ||
    e2e_die "regedit failed in $WINEPREFIX"
}

# ---------------------------------------------------------------- prefixes

# The first process under a code page rewrites FontLink\SystemLink with Wine's own
# defaults (fonts that are not installed here); it happens again whenever the code page
# changes from the one the prefix last saw. So every prefix a test uses has seen the
# code page it will run under, and has had the settings written again after that.
e2e_prime_codepage() { # codepage: 1252 | 932
  local locale=C.UTF-8
  [ "$1" = 932 ] && locale=ja_JP.UTF-8
  # Both processes under the same code page: regedit under another one would switch
  # the prefix back and forth, and the last switch would win.
  LC_ALL=$locale e2e_retry wine cmd /c exit 0 </dev/null >/dev/null 2>&1
  LC_ALL=$locale e2e_apply_settings "$1"
}

e2e_make_template() {
  local dir=$E2E_WINE_DIR/template tmp=$E2E_WINE_DIR/template.partial
  e2e_log "creating the Wine template prefix in $dir (about 20 s)"
  rm -rf "$tmp"
  mkdir -p "$tmp"
  (
    export WINEPREFIX=$tmp
    e2e_wine_env
    e2e_retry wineboot -i </dev/null >/dev/null 2>&1 || e2e_die "wineboot failed"
    e2e_prime_codepage 1252
    wineserver -w
  ) || exit 1
  # Wine writes the registry files only once the server has gone.
  grep -q 'ShowCrashDialog' "$tmp/user.reg" || e2e_die "template settings did not reach user.reg"
  mv "$tmp" "$dir"
}

# Makes the template if it is missing; safe when several tests ask at once.
e2e_template() {
  mkdir -p "$E2E_WINE_DIR"
  [ -f "$E2E_WINE_DIR/template/system.reg" ] && return 0
  e2e_ensure_locale
  command -v wine >/dev/null || e2e_die "wine is not installed"
  e2e_wine_env
  # The lock's descriptor must not leak into the servers started on the way (the
  # wineserver outlives us and would hold the lock for ever).
  (
    flock 9
    [ -f "$E2E_WINE_DIR/template/system.reg" ] && exit 0
    if ! e2e_display_alive "${DISPLAY:-}"; then
      e2e_xvfb_start 9>&-
      trap e2e_xvfb_stop EXIT
    fi
    e2e_make_template 9>&-
  ) 9>"$E2E_WINE_DIR/template.lock" || exit 1
}

# Wine draws the buttons of a title bar with Marlett, which fonts-wine installs in
# /usr/share/wine/fonts; but Debian's Wine 8 looks for its own fonts in
# /usr/share/fonts and never finds it, and every title bar shows the letters
# "0 1 r" instead. Linked into the prefix's Fonts folder it is found. Only Marlett:
# Wine's Tahoma, found the same way, would take the captions from the Japanese
# font that Tahoma falls back on here.
E2E_MARLETT=${E2E_MARLETT:-/usr/share/wine/fonts/marlett.ttf}
e2e_link_marlett() { # prefix
  [ -f "$E2E_MARLETT" ] || e2e_die "no $E2E_MARLETT: install fonts-wine"
  mkdir -p "$1/drive_c/windows/Fonts"
  ln -sfn "$E2E_MARLETT" "$1/drive_c/windows/Fonts/marlett.ttf"
}

# Copies the template to <dest> (replacing it) and primes it for a code page.
e2e_prefix_from_template() { # dest codepage
  local dest=$1 cp=${2:-1252}
  if [ -d "$dest" ]; then WINEPREFIX=$dest e2e_server_stop; rm -rf "$dest"; fi
  mkdir -p "$(dirname "$dest")"
  cp -a "$E2E_WINE_DIR/template" "$dest"
  e2e_link_marlett "$dest"
  WINEPREFIX=$dest e2e_prime_codepage "$cp"
}

# The shared prefix of a code page: made by `up` with a persistent server; tests that
# change nothing in the prefix run there. Prints its path.
e2e_codepage_prefix() { # codepage
  printf '%s\n' "$E2E_WINE_DIR/shared-$1"
}

e2e_up() {
  e2e_ensure_locale
  e2e_wine_env
  e2e_xvfb_start
  e2e_template
  local cp
  for cp in 1252 932; do
    local p; p=$(e2e_codepage_prefix $cp)
    e2e_prefix_from_template "$p" $cp
    if [ $cp = 932 ]; then
      WINEPREFIX=$p LC_ALL=ja_JP.UTF-8 e2e_server_start
    else
      WINEPREFIX=$p LC_ALL=C.UTF-8 e2e_server_start
    fi
  done
}

e2e_down() {
  e2e_wine_env
  local cp
  for cp in 1252 932; do
    WINEPREFIX=$(e2e_codepage_prefix $cp) e2e_server_stop
  done
  e2e_xvfb_stop
}

e2e_print_env() {
  printf 'export E2E_BUILD_DIR=%q E2E_WINE_DIR=%q DISPLAY=%q\n' \
    "$E2E_BUILD_DIR" "$E2E_WINE_DIR" "$(cat "$E2E_WINE_DIR/xvfb.display" 2>/dev/null)"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case ${1:-} in
    template) e2e_wine_env; e2e_template ;;
    up) e2e_up ;;
    down) e2e_down ;;
    env) e2e_print_env ;;
    *) echo "usage: $0 template|up|down|env" >&2; exit 2 ;;
  esac
fi
