#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly and without a display: in the prefix
# $WINEPREFIX (made on first use), with Wine's own messages off and without the
# Mono and Gecko add-ons (whose absence would otherwise ask to download them).
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix to use (for example build-windows/wineprefix)}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# Wine names files on the Linux side in the locale's character set. Under the plain
# C locale (a fresh system, a bare `su -`) names beyond ASCII cannot be made at all,
# so Windows programs always run here with UTF-8 names, whatever the caller's locale.
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # One maker at a time when tests start in parallel.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  flock -u 9
fi
# The 64-bit loader itself where Debian keeps it (its "wine" wrapper picks it too, when no 32-bit Wine is installed).
loader=wine
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)"; do
  if [[ -n $candidate && -x $candidate ]]; then
    loader=$candidate
    export WINELOADER=$candidate
    break
  fi
done
exec "$loader" "$@"
